#include "movedo.h"

#include "hashslot.h"
#include "init.h"
#include "piece.h"
#include "square.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace {

constexpr Bitboard FileA = 0x0101010101010101ULL;
constexpr Bitboard FileH = FileA << 7;

// The rule of a castling move of `colour` in the position, nullptr when the move is none of its
// castlings. The king side's rook stands on a higher file than the king, and the move's target
// (the king's destination, or in Chess960 the rook's square) lies on that side of the king: the
// queen side's target below it.
const CastleRule *castleRuleOf(const Position *position, Move move, int colour)
{
    const CastleRule *rule = &position->castleRules[2 * colour + (moveTo(move) < moveFrom(move))];
    return rule->target == moveTo(move) && rule->kingFrom == moveFrom(move) ? rule : nullptr;
}

// Each square's bit in the three rotated occupancies (32 bytes, so that a square's entry is found
// with one shift).
struct alignas(32) RotatedBits {
    Bitboard l90, l45, r45;
};

constexpr std::array<RotatedBits, 64> rotatedBits = [] {
    std::array<RotatedBits, 64> bits{};
    for (int s = 0; s < 64; s++)
        bits[s] = {bitOf(rotateL90[s]), bitOf(rotateL45[s]), bitOf(rotateR45[s])};
    return bits;
}();

inline void rotatedToggle(Position *position, int square)
{
    const RotatedBits &bits = rotatedBits[square];
    position->rotatedL90 ^= bits.l90;
    position->rotatedL45 ^= bits.l45;
    position->rotatedR45 ^= bits.r45;
}

// A piece moves to an empty square: both squares change in the rotated occupancies.
inline void rotatedMove(Position *position, int from, int to)
{
    const RotatedBits &a = rotatedBits[from], &b = rotatedBits[to];
    position->rotatedL90 ^= a.l90 | b.l90;
    position->rotatedL45 ^= a.l45 | b.l45;
    position->rotatedR45 ^= a.r45 | b.r45;
}

// The board side of a piece entering or leaving a square: its set and its colour's set.
inline void setsToggle(Position *position, int code, int square)
{
    position->pieces[code] ^= bitOf(square);
    position->pieces[pieceColour(code)] ^= bitOf(square);
}

// A piece enters (sign 1) or leaves (sign -1) a square: its sets, the key and the piece-square
// sums. Occupancy, board and material are the caller's.
inline void pieceToggle(Position *position, int code, int square, int sign)
{
    setsToggle(position, code, square);
    position->key ^= squareKey[code][square];
    position->pvtOpening += sign * pvt[code][square].opening;
    position->pvtEndgame += sign * pvt[code][square].endgame;
}

// The key and the piece-square sums of a piece that goes from one square to another (or stays).
inline void totalsMove(Position *position, int code, int from, int to)
{
    position->key ^= squareKey[code][from] ^ squareKey[code][to];
    position->pvtOpening += pvt[code][to].opening - pvt[code][from].opening;
    position->pvtEndgame += pvt[code][to].endgame - pvt[code][from].endgame;
}

// A piece moves between two squares (the destination's old occupant already removed).
inline void pieceMove(Position *position, int code, int from, int to)
{
    Bitboard fromTo = bitOf(from) | bitOf(to);
    position->pieces[code] ^= fromTo;
    position->pieces[pieceColour(code)] ^= fromTo;
    totalsMove(position, code, from, to);
    position->board[from] = 0;
    position->board[to] = code;
}

// The board side of taking a piece back from `to` to `from`.
inline void pieceBack(Position *position, int code, int from, int to)
{
    Bitboard fromTo = bitOf(from) | bitOf(to);
    position->pieces[code] ^= fromTo;
    position->pieces[pieceColour(code)] ^= fromTo;
    position->board[from] = code;
    position->board[to] = 0;
}

// A captured piece leaves the board.
inline void pieceRemove(Position *position, int code, int square)
{
    pieceToggle(position, code, square, -1);
    position->material[pieceColour(code)] -= pieceValue[code];
    position->phase -= piecePhase[code];
}

// Each right that was still held and is lost takes its key out (without a branch: whether a move
// loses one is hard to foresee).
inline void rightsClear(Position *position, int lost)
{
    lost &= position->castling;
    position->castling ^= lost;
    position->key ^= castleRightsKey[lost];
}

inline bool pawnReachesSeventh(int colour, int to)
{
    return colour == WHITE ? to >= A7 : to <= H2;
}

// A double step gives an en-passant square only when an enemy pawn stands beside the destination.
inline void doubleStepEnPassant(Position *position, int colour, int from, int to)
{
    if (to - from != 16 && from - to != 16)
        return;
    Bitboard beside = (bitOf(to) << 1 & ~FileA) | (bitOf(to) >> 1 & ~FileH);
    if (beside & position->pieces[WHITE_PAWN + (colour ^ 1)]) {
        position->enPassant = (from + to) / 2;
        position->key ^= enPassantKey[squareFile(to)];
    }
}

// Whether none of the castling's squares is attacked by the other side: its path and target, and with
// `kingSquare` the king's own square too. Along the back rank the king and the rook are looked
// through: they leave their squares, and a slider the rook hid must not see the king's target.
bool squaresSafe(const Position *position, const CastleRule &rule, int colour, bool kingSquare)
{
    const Bitboard *pieces = position->pieces;
    int enemy = colour ^ 1;
    Bitboard straight = pieces[WHITE_ROOK + enemy] | pieces[WHITE_QUEEN + enemy];
    Bitboard diagonal = pieces[WHITE_BISHOP + enemy] | pieces[WHITE_QUEEN + enemy];
    Bitboard rank = (pieces[WHITE] | pieces[BLACK]) & ~(bitOf(rule.kingFrom) | bitOf(rule.rookFrom));
    Bitboard knights = 0, pawns = 0, kings = 0;
    // A square off every line of the enemy's sliders needs no lookup.
    for (Bitboard squares = rule.safe | (kingSquare ? bitOf(rule.kingFrom) : 0); squares;) {
        int square = bitPopFirst(squares);
        if ((maskRook[square] & straight) &&
            ((rankAttacks(square, rank) | fileAttacks(square, position->rotatedL90)) & straight))
            return false;
        if ((maskBishop[square] & diagonal) && (positionBishopAttacks(position, square) & diagonal))
            return false;
        knights |= attackKnight[square];
        pawns |= attackPawn[colour][square];
        kings |= attackKing[square];
    }
    return !(knights & pieces[WHITE_KNIGHT + enemy]) && !(pawns & pieces[WHITE_PAWN + enemy]) &&
           !(kings & pieces[WHITE_KING + enemy]);
}

// King and rook change places on the board side (the sets, the occupancies, the board); either may
// stay on its square, or take the other's.
void castlePieces(Position *position, const CastleRule &rule, int colour, bool undo)
{
    int king = WHITE_KING + colour, rook = WHITE_ROOK + colour;
    Bitboard kingMove = bitOf(rule.kingFrom) ^ bitOf(rule.kingTo), rookMove = bitOf(rule.rookFrom) ^ bitOf(rule.rookTo);
    position->pieces[king] ^= kingMove;
    position->pieces[rook] ^= rookMove;
    position->pieces[colour] ^= kingMove ^ rookMove;
    // A square both leave and enter cancels out, as in the sets.
    for (int square : {rule.kingFrom, rule.kingTo, rule.rookFrom, rule.rookTo})
        rotatedToggle(position, square);
    position->board[undo ? rule.kingTo : rule.kingFrom] = 0;
    position->board[undo ? rule.rookTo : rule.rookFrom] = 0;
    position->board[undo ? rule.kingFrom : rule.kingTo] = king;
    position->board[undo ? rule.rookFrom : rule.rookTo] = rook;
}

}  // namespace

int positionGood(const Position *position)
{
    int moved = position->player ^ 1;
    int king = bitFirst(position->pieces[WHITE_KING + moved]);
    return !positionKingAttacked(position, moved) && !(attackKing[king] & position->pieces[WHITE_KING + position->player]);
}

int whiteCastleKingSide(const Position *position)
{
    return squaresSafe(position, position->castleRules[0], WHITE, true);
}

int whiteCastleQueenSide(const Position *position)
{
    return squaresSafe(position, position->castleRules[1], WHITE, true);
}

int blackCastleKingSide(const Position *position)
{
    return squaresSafe(position, position->castleRules[2], BLACK, true);
}

int blackCastleQueenSide(const Position *position)
{
    return squaresSafe(position, position->castleRules[3], BLACK, true);
}

int castleMoveDo(Position *position, Move move)
{
    // A move from the table may come from a position of another game: only a castling this
    // position can make is made.
    int colour = position->player;
    const CastleRule *rule = castleRuleOf(position, move, colour);
    if (!rule || !castleIsOpen(position, int(rule - position->castleRules)))
        return 0;
    // The king's own square is safe exactly when the side is not in check.
    if (position->inCheck || !squaresSafe(position, *rule, colour, false))
        return 0;
    rightsClear(position, colour == WHITE ? CASTLE_WK | CASTLE_WQ : CASTLE_BK | CASTLE_BQ);
    totalsMove(position, WHITE_KING + colour, rule->kingFrom, rule->kingTo);
    totalsMove(position, WHITE_ROOK + colour, rule->rookFrom, rule->rookTo);
    castlePieces(position, *rule, colour, false);
    position->staticMoves = 0;
    return 1;
}

void castleMoveUndo(Position *position, Move move)
{
    // Called before the side to move changes back.
    int colour = position->player ^ 1;
    castlePieces(position, *castleRuleOf(position, move, colour), colour, true);
}

namespace {

// The board and totals of a move and of a capture by the piece on `from`, with what the caller
// has already read of the board.
inline void normalMove(Position *position, int piece, int from, int to)
{
    int colour = pieceColour(piece);
    pieceMove(position, piece, from, to);
    rotatedMove(position, from, to);
    if (pieceType(piece) == PAWN) {
        position->pawnKey ^= squareKey[piece][from] ^ squareKey[piece][to];
        position->staticMoves = 0;
        if (pawnReachesSeventh(colour, to))
            position->pawnTo7th = 1;
        doubleStepEnPassant(position, colour, from, to);
    } else if ((bitOf(from) & position->castleSquares) && (position->castleLostFrom[colour][from] & position->castling)) {
        // Only a king's or a rook's move from its home square loses a right: most moves skip this.
        rightsClear(position, position->castleLostFrom[colour][from]);
    }
}

inline void captureMove(Position *position, int piece, int victim, int from, int to)
{
    int colour = pieceColour(piece);
    pieceRemove(position, victim, to);
    pieceMove(position, piece, from, to);
    rotatedToggle(position, from);
    position->capture = victim;
    position->staticMoves = 0;
    if (pieceType(victim) == PAWN)
        position->pawnKey ^= squareKey[victim][to];
    if (pieceType(piece) == PAWN) {
        position->pawnKey ^= squareKey[piece][from] ^ squareKey[piece][to];
        if (pawnReachesSeventh(colour, to))
            position->pawnTo7th = 1;
    }
    if ((bitOf(from) | bitOf(to)) & position->castleSquares) {
        int lost = position->castleLostFrom[colour][from] | position->castleLostTo[colour][to];
        if (lost & position->castling)
            rightsClear(position, lost);
    }
}

}  // namespace

void normalMoveDo(Position *position, Move move)
{
    normalMove(position, position->board[moveFrom(move)], moveFrom(move), moveTo(move));
}

void captureMoveDo(Position *position, Move move)
{
    int from = moveFrom(move), to = moveTo(move);
    captureMove(position, position->board[from], position->board[to], from, to);
}

void enPassantMoveDo(Position *position, Move move)
{
    int from = moveFrom(move), to = moveTo(move);
    int pawn = position->board[from];
    int victimSquare = pieceColour(pawn) == WHITE ? to - 8 : to + 8;
    pieceRemove(position, pawn ^ 1, victimSquare);
    position->board[victimSquare] = 0;
    pieceMove(position, pawn, from, to);
    position->pawnKey ^= squareKey[pawn][from] ^ squareKey[pawn][to] ^ squareKey[pawn ^ 1][victimSquare];
    rotatedMove(position, from, to);
    rotatedToggle(position, victimSquare);
    position->staticMoves = 0;
}

void promoteMoveDo(Position *position, Move move, int piece)
{
    int from = moveFrom(move), to = moveTo(move);
    int pawn = position->board[from], victim = position->board[to], colour = pieceColour(pawn);
    int promoted = piece + colour;
    rotatedToggle(position, from);
    if (victim) {
        pieceRemove(position, victim, to);
        position->capture = victim;
        position->pawnTo7th = 1;
        if (position->castling)
            rightsClear(position, position->castleLostTo[colour][to]);
    } else {
        rotatedToggle(position, to);
    }
    pieceToggle(position, pawn, from, -1);
    position->pawnKey ^= squareKey[pawn][from];
    pieceToggle(position, promoted, to, 1);
    position->board[from] = 0;
    position->board[to] = promoted;
    position->material[colour] += pieceValue[promoted] - pieceValue[pawn];
    position->phase += piecePhase[promoted];
    position->staticMoves = 0;
}

void normalMoveUndo(Position *position, Move move)
{
    unsigned from = moveFrom(move), to = moveTo(move);
    pieceBack(position, position->board[to], from, to);
    rotatedMove(position, from, to);
}

void captureMoveUndo(Position *position, Move move)
{
    unsigned from = moveFrom(move), to = moveTo(move);
    pieceBack(position, position->board[to], from, to);
    setsToggle(position, position->capture, to);
    position->board[to] = position->capture;
    rotatedToggle(position, from);
}

void enPassantMoveUndo(Position *position, Move move)
{
    int from = moveFrom(move), to = moveTo(move);
    int pawn = position->board[to];
    int victimSquare = pieceColour(pawn) == WHITE ? to - 8 : to + 8;
    pieceBack(position, pawn, from, to);
    setsToggle(position, pawn ^ 1, victimSquare);
    position->board[victimSquare] = pawn ^ 1;
    rotatedMove(position, from, to);
    rotatedToggle(position, victimSquare);
}

void promoteMoveUndo(Position *position, Move move, int piece)
{
    int from = moveFrom(move), to = moveTo(move);
    int colour = pieceColour(position->board[to]), victim = position->capture;
    setsToggle(position, WHITE_PAWN + colour, from);
    setsToggle(position, piece + colour, to);
    rotatedToggle(position, from);
    if (victim)
        setsToggle(position, victim, to);
    else
        rotatedToggle(position, to);
    position->board[from] = WHITE_PAWN + colour;
    position->board[to] = victim;
}

namespace {

// The side to move changes and the move takes its history entry. The pawn key is complete: its
// slot starts loading while the move is tested and the next node begins, ahead of the evaluation.
// (Most moves are made in quiescence, whose nodes never probe the transposition table; its slot is
// prefetched by the selector of the full-width nodes.)
inline void turnEnd(Position *position)
{
    position->player ^= 1;
    position->key ^= turnKey;
    position->ply++;
    pawnHashPrefetch(position->pawnKey);
}

// Every position the engine plays from leaves the side that is not to move out of check and the
// kings apart (a FEN that does not is refused). So after a move or a capture the only new attacks
// on either king are the moved piece's own and those of sliders along a line through the square it
// left: these two tests look at nothing else.

// Whether a rook, bishop or queen of `side` attacks the king square along a line through one of
// the squares of `through`.
inline bool sliderThrough(const Position *position, int king, Bitboard through, int side)
{
    const Bitboard *pieces = position->pieces;
    if (!(maskQueen[king] & through))
        return false;
    // Often no slider of the kind stands on the king's lines at all, which spares the lookup.
    Bitboard rooks = pieces[WHITE_ROOK + side] | pieces[WHITE_QUEEN + side];
    if ((maskRook[king] & through) && (maskRook[king] & rooks) && (positionRookAttacks(position, king) & rooks))
        return true;
    Bitboard bishops = pieces[WHITE_BISHOP + side] | pieces[WHITE_QUEEN + side];
    return (maskBishop[king] & through) && (maskBishop[king] & bishops) &&
           (positionBishopAttacks(position, king) & bishops);
}

// positionGood for a move of `piece` from `from` that is not castling or en passant. A king that
// was not in check and stayed on its square can only have been exposed along a line through the
// square the move left.
inline int moveIsLegal(const Position *position, int piece, int from)
{
    if (position->inCheck || pieceType(piece) == KING)
        return positionGood(position);
    int king = bitFirst(position->pieces[WHITE_KING + (position->player ^ 1)]);
    return !sliderThrough(position, king, bitOf(from), position->player);
}

// positionIsInCheck after a move or a capture of `piece`: the piece itself, or a slider uncovered
// on the square it left.
inline int moveGivesCheck(const Position *position, int piece, int from, int to)
{
    int king = bitFirst(position->pieces[WHITE_KING + position->player]);
    Bitboard lines = bitOf(from);
    switch (pieceType(piece)) {
    case PAWN:
        if (attackPawn[position->player][king] & bitOf(to))
            return 1;
        break;
    case KNIGHT:
        if (attackKnight[king] & bitOf(to))
            return 1;
        break;
    case KING: break;
    default: lines |= bitOf(to);
    }
    return sliderThrough(position, king, lines, position->player ^ 1);
}

// A move that gives check is marked for the search's extension.
inline int checkNote(Position *position, int inCheck)
{
    position->inCheck = inCheck;
    if (inCheck)
        position->pawnTo7th = 1;
    return 1;
}

// The steps before every move's own work: the state block (unless it stands there already) and the
// move into the history entry, the old en-passant square cleared, the counters of the new position
// started.
inline void moveBegin(Position *position, Move move, bool saved = false)
{
    assert(position->ply < HistorySize);
    HistoryEntry *entry = &position->moveHistory[position->ply];
    assert(!saved || memcmp(&entry->key, &position->key, PositionStateSize) == 0);
    if (!saved)
        memcpy(&entry->key, &position->key, PositionStateSize);
    entry->move = move;
    if (position->enPassant) {
        position->key ^= enPassantKey[squareFile(position->enPassant)];
        position->enPassant = 0;
    }
    position->pawnTo7th = 0;
    position->capture = 0;
    position->staticMoves++;
}

// A refused move is rare: taking it back stays out of the path of the legal ones.
[[gnu::noinline]] int moveWithdraw(Position *position)
{
    moveUndo(position);
    return 0;
}

// En passant, promotions, castling and the null move, out of the path of the common moves so
// that theirs needs fewer registers.
[[gnu::noinline]] int rareMoveDo(Position *position, Move move)
{
    moveBegin(position, move);
    switch (moveType(move)) {
    case EN_PASSANT:
        // It takes a second piece off the board: tested in full.
        enPassantMoveDo(position, move);
        turnEnd(position);
        if (!positionGood(position))
            return moveWithdraw(position);
        break;
    case PROMOTE_KNIGHT:
    case PROMOTE_BISHOP:
    case PROMOTE_ROOK:
    case PROMOTE_QUEEN:
        promoteMoveDo(position, move, moveType(move) & ~1);
        turnEnd(position);
        if (!moveIsLegal(position, WHITE_PAWN, moveFrom(move)))
            return moveWithdraw(position);
        break;
    case CASTLE:
        // Castling tests its own squares, so it needs no legality test afterwards.
        if (!castleMoveDo(position, move)) {
            memcpy(&position->key, &position->moveHistory[position->ply].key, PositionStateSize);
            return 0;
        }
        turnEnd(position);
        // Only the rook can give check: a line through the squares king and rook left either leaves
        // the board on one side or meets the castled king or rook.
        return checkNote(position, (positionRookAttacks(position, castleRuleOf(position, move, position->player ^ 1)->rookTo) &
                                    position->pieces[WHITE_KING + position->player]) != 0);
    case NULL_MOVE:
        position->staticMoves = 0;
        turnEnd(position);
        return 1;
    default: g_error("Wrong move type!\n");
    }
    return checkNote(position, positionIsInCheck(position));
}

// The legality and check tests of a move or a capture in full.
[[gnu::noinline]] int commonMoveTest(Position *position, int piece, int from, int to)
{
    if (!moveIsLegal(position, piece, from))
        return moveWithdraw(position);
    return checkNote(position, moveGivesCheck(position, piece, from, to));
}

// A move or a capture, each type with its own code (in line where moveDo makes the commonest type
// of its callers, in a function of its own elsewhere). With the facts of the position moved from,
// most moves need no lookup: a piece that is not pinned leaves its king (not in check) safe, and
// one that uncovers no slider gives check only from one of its checking squares (what the move
// empties cannot open a line from its destination to the king: the piece would have given check
// before).
template <int Type, bool Known>
[[gnu::always_inline]] inline int commonMoveDo(Position *position, Move move, const MoveFacts *facts)
{
    moveBegin(position, move, Known && facts->stateSaved);
    // Unsigned squares spare the compiler sign-extended copies of each index (registers that the
    // hottest paths run short of); the same in the undo of moves and captures.
    const unsigned from = moveFrom(move), to = moveTo(move);
    const int piece = position->board[from];
    if (Type == NORMAL)
        normalMove(position, piece, from, to);
    else
        captureMove(position, piece, position->board[to], from, to);
    turnEnd(position);
    if (!Known || (facts->tested & bitOf(from)))
        return commonMoveTest(position, piece, from, to);
    return checkNote(position, (facts->checking[pieceType(piece)] & bitOf(to)) != 0);
}

// The pieces standing alone between a square and the sliders on its lines (`snipers`, all of the
// kind `attacks` moves along), given what the square sees along those lines: such a piece is seen
// from both ends, and two lines of one kind through two different squares have no other square in
// common.
template <Bitboard (*attacks)(const Position *, int)>
inline Bitboard loneBlockers(const Position *position, Bitboard snipers, Bitboard seen)
{
    Bitboard blockers = 0;
    while (snipers)
        blockers |= attacks(position, bitPopFirst(snipers));
    return blockers & seen;
}

// The code of one type of commonMoveDo, out of line.
template <int Type, bool Known>
[[gnu::noinline]] int commonMoveMake(Position *position, Move move, const MoveFacts *facts)
{
    return commonMoveDo<Type, Known>(position, move, facts);
}

}  // namespace

// moveDo and moveUndo take the work of the common move types in line: they run at every node.
// Without facts moveDo serves mostly quiescence, whose moves are captures.
int moveDo(Position *position, Move move)
{
    if (moveType(move) == CAPTURE)
        return commonMoveDo<CAPTURE, false>(position, move, nullptr);
    if (moveType(move) == NORMAL)
        return commonMoveMake<NORMAL, false>(position, move, nullptr);
    return rareMoveDo(position, move);
}

int moveDo(Position *position, Move move, const MoveFacts *facts)
{
    if (moveType(move) == NORMAL)
        return commonMoveDo<NORMAL, true>(position, move, facts);
    if (moveType(move) == CAPTURE)
        return commonMoveMake<CAPTURE, true>(position, move, facts);
    return rareMoveDo(position, move);
}

void moveFactsFind(const Position *position, MoveFacts *facts)
{
    const Bitboard *pieces = position->pieces;
    int us = position->player, them = us ^ 1;
    int king = bitFirst(pieces[WHITE_KING + us]), enemyKing = bitFirst(pieces[WHITE_KING + them]);
    Bitboard straight = positionRookAttacks(position, enemyKing), diagonal = positionBishopAttacks(position, enemyKing);
    facts->checking[PAWN] = attackPawn[them][enemyKing];
    facts->checking[KNIGHT] = attackKnight[enemyKing];
    facts->checking[BISHOP] = diagonal;
    facts->checking[ROOK] = straight;
    facts->checking[QUEEN] = straight | diagonal;
    facts->checking[KING] = 0;
    Bitboard rooks = pieces[WHITE_ROOK + us] | pieces[WHITE_QUEEN + us];
    Bitboard bishops = pieces[WHITE_BISHOP + us] | pieces[WHITE_QUEEN + us];
    // Only a piece of ours that the enemy king sees can uncover a slider.
    Bitboard discoverers = 0;
    if (straight & pieces[us])
        discoverers |= loneBlockers<positionRookAttacks>(position, maskRook[enemyKing] & rooks, straight);
    if (diagonal & pieces[us])
        discoverers |= loneBlockers<positionBishopAttacks>(position, maskBishop[enemyKing] & bishops, diagonal);
    facts->discoverers = discoverers & pieces[us];
    // Often no enemy slider stands on the lines of the king at all, which spares its lookups.
    rooks = maskRook[king] & (pieces[WHITE_ROOK + them] | pieces[WHITE_QUEEN + them]);
    bishops = maskBishop[king] & (pieces[WHITE_BISHOP + them] | pieces[WHITE_QUEEN + them]);
    Bitboard pinned = 0;
    if (rooks)
        pinned |= loneBlockers<positionRookAttacks>(position, rooks, positionRookAttacks(position, king));
    if (bishops)
        pinned |= loneBlockers<positionBishopAttacks>(position, bishops, positionBishopAttacks(position, king));
    facts->pinned = pinned & pieces[us];
    facts->tested = position->inCheck ? ~Bitboard(0) : facts->pinned | facts->discoverers | bitOf(king);
    facts->stateSaved = 0;
}

bool moveIsLegalUnmade(const Position *position, Move move, const MoveFacts *facts)
{
    const Bitboard *pieces = position->pieces;
    int us = position->player;
    int from = moveFrom(move), to = moveTo(move);
    // Not in check, the king hides no slider's line from its destination: a slider that saw
    // through the king's square would be giving check.
    if (pieceType(position->board[from]) == KING)
        return !positionSquareAttacked(position, to, us) && !(attackKing[to] & pieces[WHITE_KING + (us ^ 1)]);
    if (!(facts->pinned & bitOf(from)))
        return true;
    // A pinned piece stays on the line through its king and its square.
    int king = bitFirst(pieces[WHITE_KING + us]);
    int kingFile = squareFile(king), kingRank = squareRank(king);
    return (squareFile(from) - kingFile) * (squareRank(to) - kingRank) ==
           (squareRank(from) - kingRank) * (squareFile(to) - kingFile);
}

namespace {

// The totals come back from the entry as one block, and the side to move changes back.
inline void stateRestore(Position *position, const HistoryEntry *entry)
{
    memcpy(&position->key, &entry->key, PositionStateSize);
    position->player ^= 1;
}

// The board side and the totals of the rarer move types, out of the path of the common ones so
// that theirs needs no saved registers.
[[gnu::noinline]] void rareMoveUndo(Position *position, const HistoryEntry *entry)
{
    Move move = entry->move;
    switch (moveType(move)) {
    case EN_PASSANT: enPassantMoveUndo(position, move); break;
    case CASTLE: castleMoveUndo(position, move); break;
    case PROMOTE_KNIGHT:
    case PROMOTE_BISHOP:
    case PROMOTE_ROOK:
    case PROMOTE_QUEEN: promoteMoveUndo(position, move, moveType(move) & ~1); break;
    case NULL_MOVE: break;
    default: g_error("\nWrong move type!\n");
    }
    stateRestore(position, entry);
}

}  // namespace

[[gnu::flatten]] void moveUndo(Position *position)
{
    position->ply--;
    const HistoryEntry *entry = &position->moveHistory[position->ply];
    Move move = entry->move;
    if (moveType(move) == NORMAL)
        normalMoveUndo(position, move);
    else if (moveType(move) == CAPTURE)
        captureMoveUndo(position, move);
    else
        return rareMoveUndo(position, entry);
    stateRestore(position, entry);
}

void moveHistoryTrim(Position *position)
{
    if (position->ply < GameHistoryLimit)
        return;
    uint32_t keep = std::min(position->staticMoves, GameHistoryLimit - 1);
    memmove(position->moveHistory, position->moveHistory + position->ply - keep, keep * sizeof(HistoryEntry));
    position->ply = keep;
}
