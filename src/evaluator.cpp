#include "evaluator.h"

#include "egbb.h"
#include "egevaluator.h"
#include "hash.h"
#include "hashslot.h"
#include "init.h"
#include "piece.h"
#include "square.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace {

// Material.
constexpr int PawnValueOpening = 70;
constexpr int PawnValueEndgame = 90;
constexpr int KnightValueOpening = 325;
constexpr int KnightValueEndgame = 325;
constexpr int BishopValueOpening = 325;
constexpr int BishopValueEndgame = 325;
constexpr int RookValueOpening = 500;
constexpr int RookValueEndgame = 500;
constexpr int QueenValueOpening = 975;
constexpr int QueenValueEndgame = 975;
constexpr int BishopPairOpening = 50;
constexpr int BishopPairEndgame = 50;
// pieceMaterial serves both phases.
static_assert(KnightValueOpening == KnightValueEndgame && BishopValueOpening == BishopValueEndgame &&
              RookValueOpening == RookValueEndgame && QueenValueOpening == QueenValueEndgame);

// Side to move.
constexpr int TempoOpening = 20;
constexpr int TempoEndgame = 10;

// Fixed-square patterns.
constexpr int BlockedCenterPawn = 10;
constexpr int BlockedBishop = 50;
constexpr int BlockedRook = 50;
constexpr int TrappedBishop = 100;
constexpr int TrappedBishop6th = 50;

// Piece activity: mobility counts moves above the piece's unit.
constexpr int KnightUnit = 4;
constexpr int BishopUnit = 6;
constexpr int RookUnit = 7;
constexpr int KnightMobOpening = 4;
constexpr int KnightMobEndgame = 4;
constexpr int BishopMobOpening = 5;
constexpr int BishopMobEndgame = 5;
constexpr int RookMobOpening = 2;
constexpr int RookMobEndgame = 4;
// Rook files, above a closed file: semi-open and open.
constexpr int RookSemiOpenFileOpening = 10;
constexpr int RookSemiOpenFileEndgame = 10;
constexpr int RookOpenFileOpening = 20;
constexpr int RookOpenFileEndgame = 20;
constexpr int RookKingFileOpening = 20;
constexpr int RookSemiKingFileOpening = 10;
constexpr int Rook7thOpening = 20;
constexpr int Rook7thEndgame = 40;
constexpr int Queen7thOpening = 10;
constexpr int Queen7thEndgame = 20;
// A queen gains this less its rank plus file distance to the enemy king.
constexpr int QueenProximity = 10;
// Weight of a piece bearing on the enemy king's zone, by piece code.
constexpr int KingAttackUnit[14] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 4, 4, 0, 0};

// Pawn structure.
constexpr int DoubledOpening = 10;
constexpr int DoubledEndgame = 20;
constexpr int IsolatedOpening = 10;
constexpr int IsolatedEndgame = 20;
constexpr int IsolatedOpeningOpen = 20;
constexpr int BackwardOpening = 8;
constexpr int BackwardEndgame = 10;
constexpr int BackwardOpeningOpen = 16;
constexpr int CandidateOpeningMin = 5;
constexpr int CandidateOpeningMax = 55;
constexpr int CandidateEndgameMin = 10;
constexpr int CandidateEndgameMax = 110;
// Share of the max - min swing a pawn earns, in 1/256, by relative rank.
constexpr int Bonus[8] = {0, 0, 0, 26, 77, 154, 256, 0};
constexpr int BonusScale = 256;

// King safety, opening only.
constexpr int ShelterOpening = 256;  // in 1/256 of the shelter penalty
constexpr int ShelterScale = 256;
constexpr int StormOpening = 10;     // per rank a storming pawn has advanced
constexpr int KingAttackOpening = 20;
// Share of the attack units that counts, in 1/256, by number of attackers.
constexpr int KingAttackWeight[16] = {0, 0, 128, 192, 224, 240, 248, 252, 254, 255, 256, 256, 256, 256, 256, 256};
constexpr int KingAttackScale = 256;
constexpr int MaxKingAttackers = 15;
constexpr int ShelterMissingPawn = 36;  // a file without a shield pawn; a pawn on relative rank q costs 36 - (7 - q)^2
constexpr int ShelterFullShield = 11;   // replaces 0 when every shield pawn is still at home
constexpr int ShelterOwnFile = 2;       // the king's own file counts double
constexpr int StormFirstRank = 3;       // relative ranks of a storming pawn that cost StormOpening steps
constexpr int StormLastRank = 5;

// Passed pawns.
constexpr int PassedOpeningMin = 10;
constexpr int PassedOpeningMax = 70;
constexpr int PassedEndgameMin = 20;
constexpr int PassedEndgameMax = 140;
constexpr int UnstoppablePasser = 800;
constexpr int AttackerDistance = 5;
constexpr int DefenderDistance = 20;

// The driver.
constexpr int lazyEvalMargin = 200;
constexpr int LazyEvalWeight = 6;   // no lazy exit up to this endgame weight (all phase units on the board)
constexpr int FullPhase = 24;       // phase units of the full set of pieces
constexpr int EndgameWeightScale = 256;
constexpr int BitbaseMen = 5;       // most men an exact endgame answer is sought for
constexpr int RecogniserMen = 4;    // most men the endgame recogniser knows
constexpr int KingAttackPieces = 2;  // pieces, a queen among them, that make a king attackable

// Relative ranks (0 is the owner's first rank) and board edges.
constexpr int FirstRank = 0;
constexpr int SecondRank = 1;
constexpr int ThirdRank = 2;
constexpr int FourthRank = 3;
constexpr int FifthRank = 4;
constexpr int SeventhRank = 6;
constexpr int LastRank = 7;
constexpr int FirstFile = 0;
constexpr int LastFile = 7;

constexpr Bitboard FileASquares = 0x0101010101010101;
constexpr Bitboard Rank1Squares = 0xff;

// Squares of each file a..h and of each rank 1..8.
constexpr Bitboard BFILE[8] = {FileASquares,      FileASquares << 1, FileASquares << 2, FileASquares << 3,
                               FileASquares << 4, FileASquares << 5, FileASquares << 6, FileASquares << 7};
constexpr Bitboard BRANK[8] = {Rank1Squares,      Rank1Squares << 8,  Rank1Squares << 16, Rank1Squares << 24,
                               Rank1Squares << 32, Rank1Squares << 40, Rank1Squares << 48, Rank1Squares << 56};

// By colour: the rank index of its seventh and eighth rank, and the seventh rank's squares.
constexpr int Get_Rank_7[2] = {6, 1};
constexpr Bitboard GET_RANK_7[2] = {BRANK[6], BRANK[1]};
constexpr int Get_Rank_8[2] = {7, 0};

// By colour: its castling rights and the king's squares after castling.
constexpr int KingSideRight[2] = {CASTLE_WK, CASTLE_BK};
constexpr int QueenSideRight[2] = {CASTLE_WQ, CASTLE_BQ};
constexpr int KingSideSquare[2] = {G1, G8};
constexpr int QueenSideSquare[2] = {B1, B8};

// By colour: the step from a pawn's square to the square in front of it.
constexpr int PawnPush[2] = {8, -8};

// By file: the squares of the neighbouring files.
constexpr std::array<Bitboard, 8> AdjacentFiles = [] {
    std::array<Bitboard, 8> files{};
    for (int f = FirstFile; f <= LastFile; f++)
        files[f] = (f > FirstFile ? BFILE[f - 1] : 0) | (f < LastFile ? BFILE[f + 1] : 0);
    return files;
}();

// Knight outpost bonus (opening), by colour and square; White's rows from rank 1 up, Black's the
// same rows mirrored.
constexpr int WhiteKnightOutpost[64] = {
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 2, 5, 10, 10, 5, 2, 0,  //
    0, 2, 5, 10, 10, 5, 2, 0,  //
    0, 0, 4, 5,  5,  4, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
    0, 0, 0, 0,  0,  0, 0, 0,  //
};
constexpr std::array<std::array<int, 64>, 2> KnightOutpostMatrix = [] {
    std::array<std::array<int, 64>, 2> matrix{};
    for (int s = 0; s < 64; s++) {
        matrix[WHITE][s] = WhiteKnightOutpost[s];
        matrix[BLACK][squareFlip(s)] = WhiteKnightOutpost[s];
    }
    return matrix;
}();

// An opening and an endgame score.
struct PhaseScore {
    int opening;
    int endgame;

    void add(int openingTerm, int endgameTerm)
    {
        opening += openingTerm;
        endgame += endgameTerm;
    }
};

int relativeRank(int colour, int rank)
{
    return colour == WHITE ? rank : LastRank - rank;
}

// A set of squares as the colour sees the board: White's as it is, Black's mirrored rank by rank
// (the byte of each rank swapped with the byte of the rank opposite).
Bitboard seenBy(int colour, Bitboard squares)
{
    return colour == WHITE ? squares : __builtin_bswap64(squares);
}

// The squares of the colour's relative ranks first..last; ranks off the board add nothing.
Bitboard relativeRanks(int colour, int first, int last)
{
    first = std::max(first, FirstRank);
    last = std::min(last, LastRank);
    if (first > last)
        return 0;
    return seenBy(colour, ~Bitboard(0) << 8 * first & ~Bitboard(0) >> 8 * (LastRank - last));
}

// The member of a non-empty set nearest to the colour's first rank.
int rearmostSquare(Bitboard set, int colour)
{
    return colour == WHITE ? bitFirst(set) : std::bit_width(set) - 1;
}

// The pieces of a code given as White sees them (WHITE_PAWN the colour's own pawns, BLACK_PAWN its
// opponent's), seen from the colour's side.
Bitboard piecesSeenBy(const Position *position, int colour, int code)
{
    return seenBy(colour, position->pieces[code ^ colour]);
}

bool onSquare(Bitboard set, int square)
{
    return (set >> square & 1) != 0;
}

// Blends the two scores by the endgame weight (the division truncates toward zero) and turns the
// result to the side to move's point of view.
int blend(const Position *position, const EvalInfo &info)
{
    int w = info.endgameWeight;
    int score = ((EndgameWeightScale - w) * info.opening + w * info.endgame) / EndgameWeightScale;
    return position->player == WHITE ? score : -score;
}

// With few men on the board an exact answer may end the evaluation: true with the final score.
// A bitbase value that is not a draw replaces the material scores and the evaluation goes on
// adding its terms to it, so the search still sees progress inside a won ending.
bool evalFewMen(const Position *position, EvalInfo *info, int *score)
{
    int men = bitCount(position->rotatedL90);
    if (men > BitbaseMen)
        return false;
    int value;
    if (egbbIsLoaded() && egbbProbe(position, &value)) {
        if (value == 0) {
            *score = 0;
            return true;
        }
        info->opening = info->endgame = position->player == WHITE ? value : -value;
        return false;
    }
    return men <= RecogniserMen && egEvaluate(position, score);
}

// Gives the trace what the running scores gained since the component traced before.
inline void traceComponent(EvalTrace *trace, const EvalInfo &info, EvalComponent component)
{
    if (!trace)
        return;
    trace->opening[component] += info.opening - trace->tracedOpening;
    trace->endgame[component] += info.endgame - trace->tracedEndgame;
    trace->tracedOpening = info.opening;
    trace->tracedEndgame = info.endgame;
    trace->endgameWeight = info.endgameWeight;
}

// Penalties of one colour's fixed-square weaknesses, with the squares as White sees them.
template <int colour>
PhaseScore patternPenalty(const Position *position)
{
    const Bitboard pawns = piecesSeenBy(position, colour, WHITE_PAWN);
    const Bitboard enemyPawns = piecesSeenBy(position, colour, BLACK_PAWN);
    const Bitboard bishops = piecesSeenBy(position, colour, WHITE_BISHOP);
    const Bitboard rooks = piecesSeenBy(position, colour, WHITE_ROOK);
    const Bitboard kings = piecesSeenBy(position, colour, WHITE_KING);
    const Bitboard occupied = seenBy(colour, position->pieces[WHITE] | position->pieces[BLACK]);
    auto blockedPawn = [&](int pawn, int front) { return onSquare(pawns, pawn) && onSquare(occupied, front); };
    auto trappedBishop = [&](int bishop, int pawn) { return onSquare(bishops, bishop) && onSquare(enemyPawns, pawn); };
    auto king = [&](int a, int b) { return (kings & (bitOf(a) | bitOf(b))) != 0; };
    auto rook = [&](int a, int b, int c) { return (rooks & (bitOf(a) | bitOf(b) | bitOf(c))) != 0; };
    // Most positions have none of the pieces the patterns look for on their squares.
    constexpr Bitboard TrapSquares = bitOf(A7) | bitOf(B8) | bitOf(H7) | bitOf(G8) | bitOf(A6) | bitOf(H6);
    constexpr Bitboard CastledSquares = bitOf(B1) | bitOf(C1) | bitOf(F1) | bitOf(G1);
    if (!(pawns & (bitOf(D2) | bitOf(E2))) && !(bishops & TrapSquares) && !(kings & CastledSquares))
        return {0, 0};
    bool dBlocked = blockedPawn(D2, D3), eBlocked = blockedPawn(E2, E3);
    int trapped7th = 0, trapped6th = 0, blockedRooks = 0;
    if (bishops & TrapSquares) {
        trapped7th =
            (trappedBishop(A7, B6) || trappedBishop(B8, C7)) + (trappedBishop(H7, G6) || trappedBishop(G8, F7));
        trapped6th = trappedBishop(A6, B5) + trappedBishop(H6, G5);
    }
    int blockedBishops = (dBlocked && onSquare(bishops, C1)) + (eBlocked && onSquare(bishops, F1));
    if (kings & CastledSquares)
        blockedRooks = (king(C1, B1) && rook(A1, A2, B1)) + (king(F1, G1) && rook(H1, H2, G1));
    int trapped = trapped7th * TrappedBishop + trapped6th * TrappedBishop6th;
    int blocked =
        (dBlocked + eBlocked) * BlockedCenterPawn + blockedBishops * BlockedBishop + blockedRooks * BlockedRook;
    return {blocked + trapped, trapped};
}

// What one colour's piece terms need: the targets its pieces may move to, the enemy king's zones
// (king distance exactly 1, and at most 2), and the colour's running scores.
struct PieceContext {
    const Position *position;
    EvalInfo *info;
    int colour;
    int enemy;
    Bitboard targets;  // empty squares and enemy pieces, the enemy king's square included
    int enemyKing;
    Bitboard zone1;
    Bitboard zone2;
    PhaseScore score;
};

void countAttacker(PieceContext &context, int code)
{
    context.info->kingAttackers[context.enemy]++;
    context.info->kingAttackUnits[context.enemy] += KingAttackUnit[code];
}

// Mobility above the piece's unit, and a count of the piece when it bears on the enemy king's zone.
void activityTerms(PieceContext &context, int code, Bitboard attacks, bool bearsOnKing, int unit, int mobOpening,
                   int mobEndgame)
{
    if (bearsOnKing)
        countAttacker(context, code);
    int moves = bitCount(attacks & context.targets) - unit;
    context.score.add(moves * mobOpening, moves * mobEndgame);
}

// A slider bears on the king when a line through it meets the zone next to the king and its attacks
// reach the wider zone.
bool sliderBearsOnKing(const PieceContext &context, Bitboard lines, Bitboard attacks)
{
    return (lines & context.zone1) && (attacks & context.zone2);
}

// A rook or queen on the seventh rank that holds enemy pawns or cuts the enemy king off.
bool onSeventh(const PieceContext &context, int square)
{
    int colour = context.colour;
    return squareRank(square) == Get_Rank_7[colour] &&
           ((context.position->pieces[WHITE_PAWN + context.enemy] & GET_RANK_7[colour]) ||
            squareRank(context.enemyKing) == Get_Rank_8[colour]);
}

void knightTerms(PieceContext &context, int square)
{
    Bitboard attacks = attackKnight[square];
    activityTerms(context, WHITE_KNIGHT + context.colour, attacks, attacks & context.zone1, KnightUnit,
                  KnightMobOpening, KnightMobEndgame);
    // Each own pawn diagonally behind the knight guards the outpost and earns the bonus.
    Bitboard guards = attackPawn[context.enemy][square] & context.position->pieces[WHITE_PAWN + context.colour];
    context.score.opening += bitCount(guards) * KnightOutpostMatrix[context.colour][square];
}

void bishopTerms(PieceContext &context, int square)
{
    Bitboard attacks = positionBishopAttacks(context.position, square);
    activityTerms(context, WHITE_BISHOP + context.colour, attacks,
                  sliderBearsOnKing(context, maskBishop[square], attacks), BishopUnit, BishopMobOpening,
                  BishopMobEndgame);
}

// A closed file costs the semi-open bonus; a file without own pawns earns it back, or the open-file
// bonus when it has no pawn at all, and near an attackable enemy king the king-file bonuses.
void rookFileTerms(PieceContext &context, int square)
{
    const Bitboard *pieces = context.position->pieces;
    Bitboard file = BFILE[squareFile(square)];
    context.score.add(-RookSemiOpenFileOpening, -RookSemiOpenFileEndgame);
    if (pieces[WHITE_PAWN + context.colour] & file)
        return;
    if (pieces[WHITE_PAWN + context.enemy] & file)
        context.score.add(RookSemiOpenFileOpening, RookSemiOpenFileEndgame);
    else
        context.score.add(RookOpenFileOpening, RookOpenFileEndgame);
    if (!context.info->kingAttackable[context.enemy])
        return;
    int files = std::abs(squareFile(square) - squareFile(context.enemyKing));
    if (files == 0)
        context.score.opening += RookKingFileOpening;
    else if (files == 1)
        context.score.opening += RookSemiKingFileOpening;
}

void rookTerms(PieceContext &context, int square)
{
    Bitboard attacks = positionRookAttacks(context.position, square);
    activityTerms(context, WHITE_ROOK + context.colour, attacks, sliderBearsOnKing(context, maskRook[square], attacks),
                  RookUnit, RookMobOpening, RookMobEndgame);
    rookFileTerms(context, square);
    if (onSeventh(context, square))
        context.score.add(Rook7thOpening, Rook7thEndgame);
}

// Queens have no mobility term: they count near the enemy king instead.
void queenTerms(PieceContext &context, int square)
{
    if (maskQueen[square] & context.zone1) {
        const Position *position = context.position;
        Bitboard attacks = positionRookAttacks(position, square) | positionBishopAttacks(position, square);
        if (attacks & context.zone2)
            countAttacker(context, WHITE_QUEEN + context.colour);
    }
    int distance = std::abs(squareRank(square) - squareRank(context.enemyKing)) +
                   std::abs(squareFile(square) - squareFile(context.enemyKing));
    context.score.add(QueenProximity - distance, QueenProximity - distance);
    if (onSeventh(context, square))
        context.score.add(Queen7thOpening, Queen7thEndgame);
}

// One colour's piece terms; counts its pieces bearing on the enemy king's zone.
PhaseScore piecesOfColour(const Position *position, EvalInfo *info, int colour)
{
    const int enemy = colour ^ 1;
    const Bitboard *pieces = position->pieces;
    const int enemyKing = bitFirst(pieces[WHITE_KING + enemy]);
    PieceContext context{position, info, colour, enemy, ~(pieces[WHITE] | pieces[BLACK]) | pieces[enemy],
                         enemyKing, kingSafeDistance1[enemyKing], kingSafeDistance2[enemyKing], {}};
    info->kingAttackers[enemy] = 0;
    info->kingAttackUnits[enemy] = 0;
    for (Bitboard b = pieces[WHITE_KNIGHT + colour]; b;)
        knightTerms(context, bitPopFirst(b));
    for (Bitboard b = pieces[WHITE_BISHOP + colour]; b;)
        bishopTerms(context, bitPopFirst(b));
    for (Bitboard b = pieces[WHITE_ROOK + colour]; b;)
        rookTerms(context, bitPopFirst(b));
    for (Bitboard b = pieces[WHITE_QUEEN + colour]; b;)
        queenTerms(context, bitPopFirst(b));
    return context.score;
}

// A pawn whose neighbours have all gone ahead and that cannot catch up with them.
bool pawnIsBackward(int colour, int square, Bitboard allPawns, Bitboard ownNeighbours, Bitboard enemyNeighbours)
{
    int rank = relativeRank(colour, squareRank(square));
    Bitboard file = BFILE[squareFile(square)];
    if (ownNeighbours & relativeRanks(colour, FirstRank, rank))
        return false;
    if (ownNeighbours & relativeRanks(colour, rank + 1, rank + 1))
        return (allPawns & file & relativeRanks(colour, rank + 1, rank + 1)) ||
               (enemyNeighbours & relativeRanks(colour, rank + 1, rank + 2));
    // From its second rank the pawn may reach a neighbour on the fourth with its double step.
    if (rank == SecondRank && (ownNeighbours & relativeRanks(colour, FourthRank, FourthRank)))
        return (allPawns & file & relativeRanks(colour, ThirdRank, FourthRank)) ||
               (enemyNeighbours & relativeRanks(colour, ThirdRank, FifthRank));
    return true;
}

// An open pawn that is not passed but has at least as many supporters as it has opponents.
bool pawnIsCandidate(int colour, int square, Bitboard ownNeighbours, Bitboard enemyNeighbours)
{
    int rank = relativeRank(colour, squareRank(square));
    int supporters = bitCount(ownNeighbours & relativeRanks(colour, FirstRank, rank));
    int opponents = bitCount(enemyNeighbours & relativeRanks(colour, rank + 1, LastRank));
    if (supporters < opponents)
        return false;
    int defenders = bitCount(ownNeighbours & relativeRanks(colour, rank - 1, rank - 1));
    int attackers = bitCount(enemyNeighbours & relativeRanks(colour, rank + 1, rank + 1));
    return defenders >= attackers;
}

// One colour's pawn-structure score; collects its passed pawns.
PhaseScore pawnsOfColour(const Position *position, int colour, Bitboard *passed)
{
    const Bitboard own = position->pieces[WHITE_PAWN + colour];
    const Bitboard enemy = position->pieces[WHITE_PAWN + (colour ^ 1)];
    PhaseScore score{};
    *passed = 0;
    for (Bitboard b = own; b;) {
        int square = bitPopFirst(b), f = squareFile(square), rank = relativeRank(colour, squareRank(square));
        Bitboard ownNeighbours = own & AdjacentFiles[f], enemyNeighbours = enemy & AdjacentFiles[f];
        Bitboard ahead = relativeRanks(colour, rank + 1, LastRank);
        bool open = !((own | enemy) & BFILE[f] & ahead);
        if (own & BFILE[f] & (bitOf(square) - 1))  // an own pawn on a lower square of the file
            score.add(-DoubledOpening, -DoubledEndgame);
        if (!ownNeighbours)
            score.add(-(open ? IsolatedOpeningOpen : IsolatedOpening), -IsolatedEndgame);
        else if (pawnIsBackward(colour, square, own | enemy, ownNeighbours, enemyNeighbours))
            score.add(-(open ? BackwardOpeningOpen : BackwardOpening), -BackwardEndgame);
        if (open && !(enemyNeighbours & ahead))
            *passed |= bitOf(square);
        else if (open && pawnIsCandidate(colour, square, ownNeighbours, enemyNeighbours))
            score.add(quad(CandidateOpeningMin, CandidateOpeningMax, rank),
                      quad(CandidateEndgameMin, CandidateEndgameMax, rank));
    }
    return score;
}

// Storm penalties of the king's file and its neighbours.
int stormFiles(const Position *position, int file, int colour)
{
    int storm = stormFile(position, file, colour);
    if (file > FirstFile)
        storm += stormFile(position, file - 1, colour);
    if (file < LastFile)
        storm += stormFile(position, file + 1, colour);
    return storm;
}

// A castled king behind an unmoved (or barely moved) pawn shield.
bool shieldIsIntact(const Position *position, int colour)
{
    const Bitboard pawns = piecesSeenBy(position, colour, WHITE_PAWN);
    const Bitboard kings = piecesSeenBy(position, colour, WHITE_KING);
    auto pawn = [&](int square) { return onSquare(pawns, square); };
    auto king = [&](int square) { return onSquare(kings, square); };
    if (king(G1) || king(H1))
        return (pawn(G2) && (pawn(H2) || pawn(H3))) || (pawn(F2) && pawn(G3) && pawn(H2));
    if (king(B1) || king(A1))
        return (pawn(B2) && (pawn(A2) || pawn(A3))) || (pawn(C2) && pawn(B3) && pawn(A2));
    return false;
}

// The colour's pawns that can shield a king of the colour on the rank: those on it or ahead of it.
Bitboard shieldPawns(const Position *position, int rank, int colour)
{
    return position->pieces[WHITE_PAWN + colour] & relativeRanks(colour, relativeRank(colour, rank), LastRank);
}

// The shelter penalty of one file, from the shield pawns: the one nearest to the king counts.
int shieldFile(Bitboard shield, int file, int colour)
{
    Bitboard pawns = shield & BFILE[file];
    if (!pawns)
        return ShelterMissingPawn;
    int distance = LastRank - relativeRank(colour, squareRank(rearmostSquare(pawns, colour)));
    return ShelterMissingPawn - distance * distance;
}

// The pawn shelter of a king of the colour on the square, storms aside.
int shelterPawns(const Position *position, int square, int colour)
{
    int file = squareFile(square);
    Bitboard shield = shieldPawns(position, squareRank(square), colour);
    int penalty = ShelterOwnFile * shieldFile(shield, file, colour);
    if (file > FirstFile)
        penalty += shieldFile(shield, file - 1, colour);
    if (file < LastFile)
        penalty += shieldFile(shield, file + 1, colour);
    return penalty ? penalty : ShelterFullShield;
}

// The shelter of the king's square averaged with the best of it and the squares it can still
// castle to; storm is the storm penalty of the king's square.
int kingShelter(const Position *position, int king, int colour, int storm)
{
    int current = shelterPawns(position, king, colour) + storm, best = current;
    if (position->castling & KingSideRight[colour])
        best = std::min(best, shelterSquare(position, KingSideSquare[colour], colour));
    if (position->castling & QueenSideRight[colour])
        best = std::min(best, shelterSquare(position, QueenSideSquare[colour], colour));
    return (current + best) / 2 * ShelterOpening / ShelterScale;
}

// One colour's passed-pawn scores.
PhaseScore passersOfColour(const Position *position, const EvalInfo *info, int colour)
{
    const int enemy = colour ^ 1;
    const int ownKing = bitFirst(position->pieces[WHITE_KING + colour]);
    const int enemyKing = bitFirst(position->pieces[WHITE_KING + enemy]);
    PhaseScore score{};
    for (Bitboard b = info->passedPawns[colour]; b;) {
        int square = bitPopFirst(b), rank = relativeRank(colour, squareRank(square));
        score.opening += quad(PassedOpeningMin, PassedOpeningMax, rank);
        int swing = PassedEndgameMax - PassedEndgameMin;
        if (!info->pieceMaterial[enemy] &&
            (unstoppablePasser(position, square, colour) || kingPasser(position, square, colour)))
            swing += UnstoppablePasser;
        int stop = square + PawnPush[colour];
        swing -= AttackerDistance * squareDistance(ownKing, stop);
        swing += DefenderDistance * squareDistance(enemyKing, stop);
        score.endgame += swing <= 0 ? PassedEndgameMin : quad(PassedEndgameMin, PassedEndgameMin + swing, rank);
    }
    return score;
}

}  // namespace

namespace {

// What one evaluation found, for the cache: the score the lazy exit tests, when the exit is open to
// the position, and the final score, unless the exit was taken.
struct EvalScores {
    int partial;
    int full;
    bool lazy;
    bool complete;
};

// Whether a score that leaves out the expensive terms is far enough outside the window to stand.
inline bool lazyExitTaken(int score, int alpha, int beta)
{
    return score - lazyEvalMargin >= beta || score + lazyEvalMargin <= alpha;
}

int evaluateTerms(const Position *position, int alpha, int beta, EvalTrace *trace, EvalScores *scores)
{
    EvalInfo info;
    if (trace)
        *trace = {};
    evalMaterial(position, &info);
    int score;
    bool answered = evalFewMen(position, &info, &score);
    traceComponent(trace, info, TRACE_MATERIAL);
    if (answered)
        return score;

    info.opening += position->pvtOpening;
    info.endgame += position->pvtEndgame;
    traceComponent(trace, info, TRACE_PSQT);
    evalPawns(position, &info);
    traceComponent(trace, info, TRACE_PAWNS);
    info.opening += position->player == WHITE ? TempoOpening : -TempoOpening;
    info.endgame += position->player == WHITE ? TempoEndgame : -TempoEndgame;
    traceComponent(trace, info, TRACE_TEMPO);
    evalPatterns(position, &info);
    traceComponent(trace, info, TRACE_PATTERNS);

    // The expensive terms are skipped when the score is already far outside the window; with all
    // pieces on the board the window is never trusted that far.
    scores->lazy = info.endgameWeight > LazyEvalWeight;
    if (scores->lazy) {
        score = blend(position, info);
        scores->partial = score;
        scores->complete = false;
        if (lazyExitTaken(score, alpha, beta))
            return score;
    }

    evalPieces(position, &info);
    traceComponent(trace, info, TRACE_PIECES);
    evalKing(position, &info);
    traceComponent(trace, info, TRACE_KING);
    evalPasser(position, &info);
    traceComponent(trace, info, TRACE_PASSERS);
    scores->full = blend(position, info);
    scores->complete = true;
    return scores->full;
}

// The slot's data word packs, from bit 0: the partial score (16 bits, signed), the full score
// (16, signed), and the flags below; a slot whose flags are clear answers nothing.
constexpr int EvalFullShift = 16;
constexpr uint64_t EvalLazyFlag = uint64_t(1) << 32;
constexpr uint64_t EvalCompleteFlag = uint64_t(1) << 33;
constexpr auto relaxed = std::memory_order_relaxed;

bool fitsScoreField(int score)
{
    return score == int16_t(score);
}

uint64_t scoreField(int score)
{
    return uint16_t(score);
}

}  // namespace

constinit EvalCacheEntry evalCache[EvalCacheEntries];

int evaluate(const Position *position, int alpha, int beta, EvalTrace *trace)
{
    EvalScores scores;
    return evaluateTerms(position, alpha, beta, trace, &scores);
}

int evaluateCached(const Position *position, int alpha, int beta)
{
    EvalScores scores;
    // With few men the bitbases may answer, and they can be loaded or unloaded between searches.
    if (bitCount(position->rotatedL90) <= BitbaseMen)
        return evaluateTerms(position, alpha, beta, nullptr, &scores);
    const uint64_t key = position->key;
    EvalCacheEntry &entry = evalCache[key % EvalCacheEntries];
    uint64_t check = entry.check.load(relaxed), word = entry.data.load(relaxed);
    if ((check ^ word) == key) {
        int partial = int16_t(word);
        if ((word & EvalLazyFlag) && lazyExitTaken(partial, alpha, beta))
            return partial;
        if (word & EvalCompleteFlag)
            return int16_t(word >> EvalFullShift);
    }
    int score = evaluateTerms(position, alpha, beta, nullptr, &scores);
    word = 0;
    if (scores.lazy) {
        if (!fitsScoreField(scores.partial))
            return score;
        word |= EvalLazyFlag | scoreField(scores.partial);
    }
    if (scores.complete) {
        if (!fitsScoreField(scores.full))
            return score;
        word |= EvalCompleteFlag | scoreField(scores.full) << EvalFullShift;
    }
    entry.check.store(key ^ word, relaxed);
    entry.data.store(word, relaxed);
    return score;
}

void evalMaterial(const Position *position, EvalInfo *info)
{
    const Bitboard *pieces = position->pieces;
    int pawns[2], bishopPairs[2], units = 0;
    for (int colour = WHITE; colour <= BLACK; colour++) {
        int knights = bitCount(pieces[WHITE_KNIGHT + colour]), bishops = bitCount(pieces[WHITE_BISHOP + colour]);
        int rooks = bitCount(pieces[WHITE_ROOK + colour]), queens = bitCount(pieces[WHITE_QUEEN + colour]);
        pawns[colour] = bitCount(pieces[WHITE_PAWN + colour]);
        bishopPairs[colour] = bishops >= 2;
        units += knights * piecePhase[WHITE_KNIGHT] + bishops * piecePhase[WHITE_BISHOP] +
                 rooks * piecePhase[WHITE_ROOK] + queens * piecePhase[WHITE_QUEEN];
        info->pieceMaterial[colour] = knights * KnightValueOpening + bishops * BishopValueOpening +
                                      rooks * RookValueOpening + queens * QueenValueOpening;
        // This colour's pieces can attack the other king: a queen and at least one more piece.
        info->kingAttackable[colour ^ 1] = queens > 0 && knights + bishops + rooks + queens >= KingAttackPieces;
    }
    info->endgameWeight = (std::max(0, FullPhase - units) * EndgameWeightScale + FullPhase / 2) / FullPhase;
    int pieceBalance = info->pieceMaterial[WHITE] - info->pieceMaterial[BLACK];
    int pairs = bishopPairs[WHITE] - bishopPairs[BLACK];
    info->opening = (pawns[WHITE] - pawns[BLACK]) * PawnValueOpening + pieceBalance + pairs * BishopPairOpening;
    info->endgame = (pawns[WHITE] - pawns[BLACK]) * PawnValueEndgame + pieceBalance + pairs * BishopPairEndgame;
}

void evalPatterns(const Position *position, EvalInfo *info)
{
    PhaseScore white = patternPenalty<WHITE>(position), black = patternPenalty<BLACK>(position);
    info->opening += black.opening - white.opening;
    info->endgame += black.endgame - white.endgame;
}

void evalPieces(const Position *position, EvalInfo *info)
{
    PhaseScore white = piecesOfColour(position, info, WHITE), black = piecesOfColour(position, info, BLACK);
    info->opening += white.opening - black.opening;
    info->endgame += white.endgame - black.endgame;
}

void evalPawns(const Position *position, EvalInfo *info)
{
    const uint64_t pawnKey = position->pawnKey;
    size_t slot;
    int32_t scores[2];
    if (!pawnHashFind(pawnKey, &slot, scores, info->passedPawns)) {
        PhaseScore white = pawnsOfColour(position, WHITE, &info->passedPawns[WHITE]);
        PhaseScore black = pawnsOfColour(position, BLACK, &info->passedPawns[BLACK]);
        scores[0] = white.opening - black.opening;
        scores[1] = white.endgame - black.endgame;
        pawnHashWrite(pawnKey, slot, scores, info->passedPawns);
    }
    info->opening += scores[0];
    info->endgame += scores[1];
}

void evalKing(const Position *position, EvalInfo *info)
{
    int penalty[2];
    for (int colour = WHITE; colour <= BLACK; colour++) {
        if (info->kingAttackable[colour] && shieldIsIntact(position, colour))
            info->kingAttackable[colour] = 0;
        int king = bitFirst(position->pieces[WHITE_KING + colour]);
        // kingAttackable implies that the opponent has a queen.
        int storm = stormFiles(position, squareFile(king), colour);
        int shelter = info->kingAttackable[colour] ? kingShelter(position, king, colour, storm) : 0;
        int attackers = std::min(info->kingAttackers[colour], MaxKingAttackers);
        int attack = KingAttackWeight[attackers] * info->kingAttackUnits[colour] * KingAttackOpening / KingAttackScale;
        penalty[colour] = shelter + storm + attack;
    }
    info->opening += penalty[BLACK] - penalty[WHITE];
}

void evalPasser(const Position *position, EvalInfo *info)
{
    PhaseScore white = passersOfColour(position, info, WHITE), black = passersOfColour(position, info, BLACK);
    info->opening += white.opening - black.opening;
    info->endgame += white.endgame - black.endgame;
}

int quad(int min, int max, int rank)
{
    return min + ((max - min) * Bonus[rank] + BonusScale / 2) / BonusScale;
}

int shelterFile(const Position *position, int file, int rank, int colour)
{
    return shieldFile(shieldPawns(position, rank, colour), file, colour);
}

int stormFile(const Position *position, int file, int colour)
{
    int enemy = colour ^ 1;
    Bitboard pawns = position->pieces[WHITE_PAWN + enemy] & BFILE[file];
    if (!pawns)
        return 0;
    int rank = relativeRank(enemy, squareRank(rearmostSquare(pawns, colour)));
    return rank >= StormFirstRank && rank <= StormLastRank ? (rank - StormFirstRank + 1) * StormOpening : 0;
}

int shelterSquare(const Position *position, int square, int colour)
{
    return shelterPawns(position, square, colour) + stormFiles(position, squareFile(square), colour);
}

int unstoppablePasser(const Position *position, int square, int colour)
{
    int file = squareFile(square), rank = relativeRank(colour, squareRank(square));
    if (position->pieces[colour] & BFILE[file] & relativeRanks(colour, rank + 1, LastRank))
        return 0;
    // A pawn on its second rank moves as if from its third: the double step.
    int moves = LastRank - std::max(rank, ThirdRank);
    int enemyKing = bitFirst(position->pieces[WHITE_KING + (colour ^ 1)]);
    int distance = squareDistance(enemyKing, squareNew(file, Get_Rank_8[colour])) - (position->player != colour);
    return distance > moves;
}

int kingPasser(const Position *position, int square, int colour)
{
    int king = bitFirst(position->pieces[WHITE_KING + colour]);
    int file = squareFile(square);
    // In front of a rook's pawn the king only blocks it.
    bool blocksRookPawn = squareFile(king) == file && (file == FirstFile || file == LastFile);
    return relativeRank(colour, squareRank(king)) >= SeventhRank && squareDistance(king, square) == 1 &&
           !blocksRookPawn;
}
