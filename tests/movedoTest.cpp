#include "perftTable.h"

#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "piece.h"
#include "position.h"
#include "square.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void initOnce()
{
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
}

class MoveDoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initOnce(); }
};

Position fenPosition(const char *fen)
{
    Position position;
    positionSetFen(&position, fen);
    return position;
}

// The generated move with this text (either batch), 0 when there is none.
Move generatedMove(const Position &position, const char *text)
{
    MoveList list;
    for (auto generate : {dinamicMovesGenerate, staticMovesGenerate}) {
        generate(&position, &list);
        for (int i = 0; i < list.count; i++) {
            char name[6];
            moveToString(list.moves[i], name);
            if (strcmp(name, text) == 0)
                return list.moves[i];
        }
    }
    return 0;
}

// The record as far as it holds state: every field and the history entries in use. The entry at
// `ply` and above are free, and moveDo writes the next one before it knows whether it keeps it.
bool sameRecord(const Position &a, const Position &b)
{
    return a.ply == b.ply &&
           memcmp(&a, &b, offsetof(Position, moveHistory) + a.ply * sizeof(HistoryEntry)) == 0;
}

// The totals a position keeps, recomputed from its board alone.
struct Totals {
    uint64_t key;
    uint64_t pawnKey;
    int32_t material[2];
    int32_t phase, pvtOpening, pvtEndgame, inCheck;
    bool operator==(const Totals &) const = default;
};

// Whether a piece of `by` attacks `square`, found by walking the board array.
bool attackedOnBoard(const Position &position, int square, int by)
{
    static const int lines[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    static const int jumps[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    int file = squareFile(square), rank = squareRank(square);
    auto at = [&](int f, int r) { return f < 0 || f > 7 || r < 0 || r > 7 ? -1 : position.board[f + 8 * r]; };
    for (int i = 0; i < 8; i++) {
        int slider = i < 4 ? WHITE_ROOK + by : WHITE_BISHOP + by;
        for (int f = file + lines[i][0], r = rank + lines[i][1];; f += lines[i][0], r += lines[i][1]) {
            int code = at(f, r);
            if (code == slider || code == WHITE_QUEEN + by)
                return true;
            if (code != 0)
                break;
        }
        if (at(file + jumps[i][0], rank + jumps[i][1]) == WHITE_KNIGHT + by)
            return true;
    }
    int pawnRank = by == WHITE ? rank - 1 : rank + 1;
    return at(file - 1, pawnRank) == WHITE_PAWN + by || at(file + 1, pawnRank) == WHITE_PAWN + by;
}

Totals totalsRecomputed(const Position &position)
{
    Totals totals{};
    for (int square = 0; square < 64; square++) {
        int code = position.board[square];
        if (!code)
            continue;
        totals.key ^= squareKey[code][square];
        if (pieceType(code) == PAWN)
            totals.pawnKey ^= squareKey[code][square];
        totals.material[pieceColour(code)] += pieceValue[code];
        totals.phase += piecePhase[code];
        totals.pvtOpening += pvt[code][square].opening;
        totals.pvtEndgame += pvt[code][square].endgame;
    }
    if (position.player == BLACK)
        totals.key ^= turnKey;
    for (int right = 0; right < 4; right++)
        if (position.castling >> right & 1)
            totals.key ^= castleKey[right];
    if (position.enPassant)
        totals.key ^= enPassantKey[squareFile(position.enPassant)];
    int king = bitFirst(position.pieces[WHITE_KING + position.player]);
    totals.inCheck = attackedOnBoard(position, king, position.player ^ 1);
    return totals;
}

Totals totalsKept(const Position &position)
{
    return {position.key,        position.pawnKey, {position.material[WHITE], position.material[BLACK]},
            position.phase,      position.pvtOpening,
            position.pvtEndgame, position.inCheck};
}

// Makes every generated move of every node down to `depth`: each accepted move leaves a
// consistent record whose totals equal the recomputed ones, each undo and each refusal gives back
// the record byte for byte, and the selector yields exactly the accepted moves. Returns the leaves.
uint64_t checkingWalk(Position *position, int depth)
{
    if (depth == 0 || ::testing::Test::HasFailure())
        return depth == 0;
    std::vector<Move> accepted, yielded;
    uint64_t leaves = 0;
    MoveList list;
    for (auto generate : {dinamicMovesGenerate, staticMovesGenerate}) {
        generate(position, &list);
        for (int i = 0; i < list.count; i++) {
            Position before;
            memcpy(&before, position, sizeof(Position));
            if (!moveDo(position, list.moves[i])) {
                EXPECT_TRUE(sameRecord(*position, before)) << "refused " << list.moves[i];
                continue;
            }
            accepted.push_back(list.moves[i]);
            positionIsOk(position);
            EXPECT_EQ(position->player, before.player ^ 1);
            EXPECT_TRUE(totalsKept(*position) == totalsRecomputed(*position)) << "after " << list.moves[i];
            leaves += checkingWalk(position, depth - 1);
            moveUndo(position);
            EXPECT_TRUE(sameRecord(*position, before)) << "undone " << list.moves[i];
        }
    }
    MoveList selector;
    selector.stage = STAGE_START;
    while (Move move = nextMoveDo(position, &selector)) {
        yielded.push_back(move);
        moveUndo(position);
    }
    std::sort(accepted.begin(), accepted.end());
    std::sort(yielded.begin(), yielded.end());
    EXPECT_EQ(accepted, yielded);
    return leaves;
}

// Makes every generated move of every node down to `depth` with the node's facts and then with the
// full tests: the two give the same answers and leave the same records. Returns the leaves.
uint64_t factsWalk(Position *position, int depth)
{
    if (depth == 0 || ::testing::Test::HasFailure())
        return depth == 0;
    MoveFacts facts;
    moveFactsFind(position, &facts);
    uint64_t leaves = 0;
    MoveList list;
    for (auto generate : {dinamicMovesGenerate, staticMovesGenerate}) {
        generate(position, &list);
        for (int i = 0; i < list.count; i++) {
            Move move = list.moves[i];
            int fast = moveDo(position, move, &facts);
            // As the selector does: every later move finds the state block in the history entry.
            facts.stateSaved = 1;
            Position made;
            memcpy(&made, position, offsetof(Position, moveHistory) + position->ply * sizeof(HistoryEntry));
            if (fast)
                moveUndo(position);
            EXPECT_EQ(moveDo(position, move), fast) << move;
            EXPECT_TRUE(sameRecord(*position, made)) << move;
            if (!fast)
                continue;
            leaves += factsWalk(position, depth - 1);
            moveUndo(position);
        }
    }
    return leaves;
}

struct MoveCase {
    const char *fen;
    const char *move;
};

TEST_F(MoveDoTest, RefusedMovesLeaveTheRecordUnchanged)
{
    const MoveCase cases[] = {
        {"4k3/8/8/8/4r3/8/4N3/4K3 w - - 0 1", "e2c3"},     // pinned along the file
        {"4k3/8/8/b7/8/8/3N4/4K3 w - - 0 1", "d2b3"},      // pinned along a diagonal
        {"8/8/8/8/8/3k4/8/3K4 w - - 0 1", "d1d2"},         // next to the other king
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1e2"},       // into a rook's line
        {"8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1", "e5d6"},     // en passant opens the rank
        {"4k3/8/8/8/8/p7/8/R3K2r w - - 0 1", "a1a3"},      // a capture that leaves the check
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1"},    // castling out of check
    };
    for (const MoveCase &c : cases) {
        Position position = fenPosition(c.fen), before = position;
        Move move = generatedMove(position, c.move);
        ASSERT_NE(move, 0u) << c.fen << " " << c.move;
        EXPECT_EQ(moveDo(&position, move), 0) << c.fen << " " << c.move;
        EXPECT_TRUE(sameRecord(position, before)) << c.fen << " " << c.move;
    }
}

struct CastleCase {
    const char *fen;
    const char *move;
    int made;
};

TEST_F(MoveDoTest, CastlingIsRefusedWhenAKingSquareIsAttacked)
{
    const CastleCase cases[] = {
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", 0},   // in check
        {"4k3/8/8/8/8/8/6b1/R3K2R w KQ - 0 1", "e1g1", 0},   // bishop on f1
        {"4k3/8/8/8/8/8/6b1/R3K2R w KQ - 0 1", "e1c1", 1},
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", 1},   // b1 need not be safe
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", 0},    // rook on d1
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", 1},
        {"4k3/8/8/2q5/8/8/8/R3K2R w KQ - 0 1", "e1g1", 0},   // queen's diagonal to g1
        {"4k3/8/8/8/8/4n3/8/R3K2R w KQ - 0 1", "e1g1", 0},   // knight
        {"4k3/8/8/8/8/8/4p3/R3K2R w KQ - 0 1", "e1g1", 0},   // pawn
        {"8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", "e1g1", 0},     // king
        {"8/8/8/8/8/8/6k1/R3K2R w KQ - 0 1", "e1c1", 1},
        {"r3k2r/8/4N3/8/8/8/8/4K3 b kq - 0 1", "e8g8", 0},   // knight
        {"r3k2r/8/4N3/8/8/8/8/4K3 b kq - 0 1", "e8c8", 0},
        {"r3k2r/2P5/8/8/8/8/8/4K3 b kq - 0 1", "e8c8", 0},   // pawn
        {"r3k2r/2P5/8/8/8/8/8/4K3 b kq - 0 1", "e8g8", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1},
    };
    for (const CastleCase &c : cases) {
        Position position = fenPosition(c.fen), before = position;
        Move move = generatedMove(position, c.move);
        ASSERT_EQ(moveType(move), CASTLE) << c.fen << " " << c.move;
        EXPECT_EQ(moveDo(&position, move), c.made) << c.fen << " " << c.move;
        if (c.made)
            moveUndo(&position);
        EXPECT_TRUE(sameRecord(position, before)) << c.fen << " " << c.move;
    }
}

TEST_F(MoveDoTest, CastlingClearsTheSidesRightsAndTheirKeys)
{
    Position position = fenPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    position.staticMoves = 7;
    uint64_t key = position.key;
    ASSERT_EQ(moveDo(&position, CASTLE_WHITE_KING_SIDE), 1);
    EXPECT_EQ(position.castling, CASTLE_BK | CASTLE_BQ);
    EXPECT_EQ(position.key, key ^ castleKey[0] ^ castleKey[1] ^ squareKey[WHITE_KING][E1] ^
                                squareKey[WHITE_KING][G1] ^ squareKey[WHITE_ROOK][H1] ^
                                squareKey[WHITE_ROOK][F1] ^ turnKey);
    EXPECT_EQ(position.staticMoves, 0u);
    EXPECT_EQ(position.board[G1], WHITE_KING);
    EXPECT_EQ(position.board[F1], WHITE_ROOK);

    position = fenPosition("4k3/8/8/8/8/8/8/R3K2R w Q - 0 1");
    key = position.key;
    ASSERT_EQ(moveDo(&position, CASTLE_WHITE_QUEEN_SIDE), 1);
    EXPECT_EQ(position.castling, 0);
    EXPECT_EQ(position.key, key ^ castleKey[1] ^ squareKey[WHITE_KING][E1] ^ squareKey[WHITE_KING][C1] ^
                                squareKey[WHITE_ROOK][A1] ^ squareKey[WHITE_ROOK][D1] ^ turnKey);
}

// Chess960 castlings, written as the king taking its rook: king and rook may stay on their squares
// or trade them, and the squares the king crosses are looked at with the rook gone from the rank.
TEST_F(MoveDoTest, Chess960CastlingFromAnyStart)
{
    const CastleCase cases[] = {
        {"4k3/8/8/8/8/8/8/1R2K3 w B - 0 1", "e1b1", 1},
        {"4k3/8/8/8/8/8/8/rR2K3 w B - 0 1", "e1b1", 0},     // the rook on a1 sees c1 once b1 is empty
        {"4k3/8/8/8/8/8/8/4NKR1 w G - 0 1", "f1g1", 1},     // king and rook trade squares
        {"4k1r1/8/8/8/8/8/8/4NKR1 w G - 0 1", "f1g1", 0},   // the g-file rook sees g1 once the rook leaves
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", 1},       // the king stays on g1
        {"4k3/8/8/8/2b5/8/8/6KR w H - 0 1", "g1h1", 1},     // the rook's square f1 may be attacked
        {"4k3/8/8/8/8/8/8/RK5r w A - 0 1", "b1a1", 0},      // in check along the rank
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", 1},
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", "e1d1", 1},      // the rook stays on d1
        {"4k3/8/8/8/8/8/8/1b1RK3 w D - 0 1", "e1d1", 1},    // the king does not pass b1
        {"4k3/8/7b/8/8/8/8/3RK3 w D - 0 1", "e1d1", 0},     // c1 attacked
        {"1r2k3/8/8/8/8/8/8/4K3 b b - 0 1", "e8b8", 1},
        {"5k2/8/8/8/8/8/8/4K2R w H - 0 1", "e1h1", 1},
    };
    for (const CastleCase &c : cases) {
        Position position, before;
        positionSetFen(&position, c.fen, true);
        before = position;
        Move move = generatedMove(position, c.move);
        ASSERT_EQ(moveType(move), CASTLE) << c.fen << " " << c.move;
        EXPECT_EQ(moveDo(&position, move), c.made) << c.fen << " " << c.move;
        if (c.made) {
            const CastleRule &rule = before.castleRules[bitFirst(before.castling)];
            EXPECT_EQ(position.board[rule.kingTo], WHITE_KING + before.player) << c.fen;
            EXPECT_EQ(position.board[rule.rookTo], WHITE_ROOK + before.player) << c.fen;
            EXPECT_EQ(position.castling, 0) << c.fen;
            positionIsOk(&position);
            EXPECT_TRUE(totalsKept(position) == totalsRecomputed(position)) << c.fen;
            moveUndo(&position);
        }
        EXPECT_TRUE(sameRecord(position, before)) << c.fen << " " << c.move;
    }
    // Only empty squares may lie on the paths of king and rook, and a castling of another game's
    // position (a table move) is no move here.
    Position blocked;
    positionSetFen(&blocked, "4k3/8/8/8/8/8/8/1RN1K3 w B - 0 1", true);
    EXPECT_EQ(generatedMove(blocked, "e1b1"), 0u);
    Position other = blocked;
    EXPECT_EQ(moveDo(&other, moveNew(CASTLE, E1, B1)), 0);
    EXPECT_TRUE(sameRecord(other, blocked));
    Position standard = fenPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), kept = standard;
    EXPECT_EQ(moveDo(&standard, moveNew(CASTLE, E1, H1)), 0);
    EXPECT_TRUE(sameRecord(standard, kept));
}

// A right goes with its own rook: the other rook of the side may move, and a capture of the castling
// rook takes the right away from its side.
TEST_F(MoveDoTest, Chess960RightsGoWithTheirRooks)
{
    const MoveCase keep[] = {{"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "g1f1"},
                             {"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "b1c1"}};
    for (const MoveCase &c : keep) {
        Position position;
        positionSetFen(&position, c.fen, true);
        ASSERT_EQ(moveDo(&position, generatedMove(position, c.move)), 1) << c.move;
        EXPECT_EQ(position.castling, 15) << c.move;
    }
    const struct {
        const char *fen, *move;
        int castling;
    } lose[] = {
        {"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "h1h2", 14},
        {"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "a1a7", 13},
        {"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "a1a8", 5},
        {"r3k1rr/6p1/8/8/8/8/6P1/RR2K1RR w KQkq - 0 1", "e1d1", 12},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "g1g8", 10},  // black's castling rook taken
        {"rr2k1rr/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "g1g8", 14},  // a rook that was not black's
    };
    for (const auto &c : lose) {
        Position position;
        positionSetFen(&position, c.fen, true);
        Move move = generatedMove(position, c.move);
        ASSERT_EQ(moveDo(&position, move), 1) << c.move;
        EXPECT_EQ(position.castling, c.castling) << c.fen << " " << c.move;
        EXPECT_TRUE(totalsKept(position) == totalsRecomputed(position)) << c.move;
    }
}

struct DoubleStepCase {
    const char *fen;
    const char *move;
    int enPassant;
};

TEST_F(MoveDoTest, DoubleStepSetsEnPassantOnlyBesideAnEnemyPawn)
{
    const DoubleStepCase cases[] = {
        {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", "a2a4", 0},
        {"4k3/8/8/8/8/7p/P7/4K3 w - - 0 1", "a2a4", 0},   // h3 is not beside a4
        {"4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", "a2a4", A3},
        {"4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1", "a2a3", 0},
        {"4k3/8/8/p7/8/8/7P/4K3 w - - 0 1", "h2h4", 0},   // a5 is not beside h4
        {"4k3/8/8/8/6p1/8/7P/4K3 w - - 0 1", "h2h4", H3},
        {"4k3/8/8/8/6P1/8/8/4K3 w - - 0 1", "g4g5", 0},
        {"4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1", "d7d5", D6},
    };
    for (const DoubleStepCase &c : cases) {
        Position position = fenPosition(c.fen);
        Move move = generatedMove(position, c.move);
        int from = moveFrom(move), to = moveTo(move), pawn = position.board[from];
        uint64_t expected = position.key ^ squareKey[pawn][from] ^ squareKey[pawn][to] ^ turnKey;
        if (c.enPassant)
            expected ^= enPassantKey[squareFile(c.enPassant)];
        ASSERT_EQ(moveDo(&position, move), 1) << c.fen << " " << c.move;
        EXPECT_EQ(position.enPassant, c.enPassant) << c.fen << " " << c.move;
        EXPECT_EQ(position.key, expected) << c.fen << " " << c.move;
    }
}

TEST_F(MoveDoTest, AnyMoveClearsTheEnPassantSquareAndItsKey)
{
    Position position = fenPosition("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
    uint64_t key = position.key;
    ASSERT_EQ(moveDo(&position, generatedMove(position, "e8d8")), 1);
    EXPECT_EQ(position.enPassant, 0);
    EXPECT_EQ(position.key, key ^ enPassantKey[4] ^ squareKey[BLACK_KING][E8] ^ squareKey[BLACK_KING][D8] ^ turnKey);
}

struct TotalsCase {
    const char *fen;
    const char *move;
    int whiteMaterial, blackMaterial, phase;  // changes
    int capture, pawnTo7th, castling, inCheck;  // afterwards
};

TEST_F(MoveDoTest, SpecialMovesUpdateMaterialPhaseAndFlags)
{
    const TotalsCase cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0, -90, 0, 0, 0, 0, 0},
        {"8/1P6/7k/8/8/8/8/4K3 w - - 0 1", "b7b8q", 885, 0, 4, 0, 0, 0, 0},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 885, 0, 4, 0, 1, 0, 1},
        {"r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1", "b7a8n", 210, -500, 1 - 2, BLACK_ROOK, 1, 0, 0},
        {"4k3/8/1P6/8/8/8/8/4K3 w - - 0 1", "b6b7", 0, 0, 0, 0, 1, 0, 0},
        {"4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", "b2b1r", 0, 410, 2, 0, 1, 0, 1},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1f1", 0, 0, 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "h1h2", 0, 0, 0, 0, 0, CASTLE_WQ, 0},
        {"r3k2r/8/8/8/8/8/8/4K2R w kq - 0 1", "h1h8", 0, -500, -2, BLACK_ROOK, 1, CASTLE_BQ, 1},
        {"r3k3/8/8/8/8/8/8/R3K3 b Qq - 0 1", "a8a1", -500, 0, -2, WHITE_ROOK, 1, 0, 1},
        {"4k3/8/8/8/8/8/3n4/R3K3 w Q - 0 1", "e1d2", 0, -300, -1, BLACK_KNIGHT, 0, 0, 0},
    };
    for (const TotalsCase &c : cases) {
        Position position = fenPosition(c.fen), before = position;
        ASSERT_EQ(moveDo(&position, generatedMove(position, c.move)), 1) << c.fen << " " << c.move;
        EXPECT_EQ(position.material[WHITE] - before.material[WHITE], c.whiteMaterial) << c.fen << " " << c.move;
        EXPECT_EQ(position.material[BLACK] - before.material[BLACK], c.blackMaterial) << c.fen << " " << c.move;
        EXPECT_EQ(position.phase - before.phase, c.phase) << c.fen << " " << c.move;
        EXPECT_EQ(position.capture, c.capture) << c.fen << " " << c.move;
        EXPECT_EQ(position.pawnTo7th, c.pawnTo7th) << c.fen << " " << c.move;
        EXPECT_EQ(position.castling, c.castling) << c.fen << " " << c.move;
        EXPECT_EQ(position.inCheck, c.inCheck) << c.fen << " " << c.move;
        EXPECT_TRUE(totalsKept(position) == totalsRecomputed(position)) << c.fen << " " << c.move;
    }
}

// The squares of a blank-separated list of names ("e2 d4"), none for an empty text.
Bitboard squaresOf(const char *names)
{
    Bitboard squares = 0;
    for (const char *name = names; *name; name++)
        if (*name != ' ')
            squares |= bitOf(stringToSquare(name++));
    return squares;
}

struct MoveAnswer {
    const char *move;
    int made, inCheck;  // inCheck: of the position after a move that is made
};

struct FactsCase {
    const char *fen;
    const char *pinned, *discoverers;  // of the side to move
    std::vector<MoveAnswer> moves;
};

TEST_F(MoveDoTest, TheNodesFactsGiveTheAnswersOfTheFullTests)
{
    const FactsCase cases[] = {
        {"4k3/8/8/8/4r3/8/4N3/4K3 w - - 0 1", "e2", "", {{"e2c3", 0, 0}}},  // a pinned knight
        // along the pin, taking the pinner with check, off the pin
        {"4k3/8/8/8/4r3/8/4R3/4K3 w - - 0 1", "e2", "", {{"e2e3", 1, 0}, {"e2e4", 1, 1}, {"e2d2", 0, 0}}},
        {"4K3/8/8/8/4R3/8/4r3/4k3 b - - 0 1", "e2", "", {{"e2e3", 1, 0}, {"e2e4", 1, 1}, {"e2f2", 0, 0}}},
        {"4k3/8/8/8/8/2b5/3P4/4K3 w - - 0 1", "d2", "", {{"d2c3", 1, 0}, {"d2d3", 0, 0}}},
        {"4k3/8/8/8/1q6/8/3PP3/3QK3 w - - 0 1", "d2", "", {{"d2d3", 0, 0}, {"e2e3", 1, 0}}},
        // a pawn staying on the queen's line, and leaving it
        {"4k3/8/8/8/8/3n4/4P3/4Q2K w - - 0 1", "", "e2", {{"e2e3", 1, 0}, {"e2d3", 1, 1}}},
        // pinned and uncovering the rook at once
        {"4k3/7b/8/8/4B3/8/8/1K2R3 w - - 0 1", "e4", "e4",
         {{"e4f5", 1, 1}, {"e4c2", 1, 1}, {"e4h7", 1, 1}, {"e4d5", 0, 0}}},
        {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "", "e2", {{"e2d2", 1, 1}, {"e2e3", 1, 0}}},
        // checking squares of each kind, a queen's through the square of its victim
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "", "", {{"e4c5", 1, 0}, {"e4g5", 1, 0}, {"e4d6", 1, 1}, {"e4f6", 1, 1}}},
        {"4k3/8/3P4/8/8/8/8/4K3 w - - 0 1", "", "", {{"d6d7", 1, 1}}},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "", "", {{"a1a8", 1, 1}, {"a1a7", 1, 0}}},
        {"3bk3/8/8/8/8/8/8/R2QK3 w - - 0 1", "", "",
         {{"d1a4", 1, 1}, {"d1d8", 1, 1}, {"d1d7", 1, 1}, {"d1d6", 1, 0}}},
        // out of check
        {"k7/5R2/8/8/8/8/8/4K2q w - - 0 1", "", "", {{"e1e2", 1, 0}, {"f7f1", 1, 0}, {"f7f2", 0, 0}, {"e1f1", 0, 0}}},
    };
    for (const FactsCase &c : cases) {
        Position position = fenPosition(c.fen);
        MoveFacts facts;
        moveFactsFind(&position, &facts);
        EXPECT_EQ(facts.pinned, squaresOf(c.pinned)) << c.fen;
        EXPECT_EQ(facts.discoverers, squaresOf(c.discoverers)) << c.fen;
        for (const MoveAnswer &answer : c.moves) {
            Position fast = position, full = position;
            Move move = generatedMove(position, answer.move);
            ASSERT_NE(move, 0u) << c.fen << " " << answer.move;
            EXPECT_EQ(moveDo(&fast, move, &facts), answer.made) << c.fen << " " << answer.move;
            EXPECT_EQ(moveDo(&full, move), answer.made) << c.fen << " " << answer.move;
            if (answer.made) {
                EXPECT_EQ(fast.inCheck, answer.inCheck) << c.fen << " " << answer.move;
            }
            EXPECT_TRUE(sameRecord(fast, full)) << c.fen << " " << answer.move;
        }
    }
}

TEST_F(MoveDoTest, TheNextMoveClearsTheSeventhRankMark)
{
    Position position = fenPosition("4k3/8/1P6/8/8/8/8/4K3 w - - 0 1");
    ASSERT_EQ(moveDo(&position, generatedMove(position, "b6b7")), 1);
    ASSERT_EQ(position.pawnTo7th, 1);
    ASSERT_EQ(moveDo(&position, generatedMove(position, "e8f8")), 1);
    EXPECT_EQ(position.pawnTo7th, 0);
}

TEST_F(MoveDoTest, NullMovePassesTheTurnAndTouchesNoPiece)
{
    const char *fens[] = {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1"};
    for (const char *fen : fens) {
        Position position = fenPosition(fen), before = position;
        position.staticMoves = 5;
        Position beforeMove = position;
        ASSERT_EQ(moveDo(&position, NULL_MOVE), 1);
        uint64_t expected = before.key ^ turnKey;
        if (before.enPassant)
            expected ^= enPassantKey[squareFile(before.enPassant)];
        EXPECT_EQ(position.key, expected) << fen;
        EXPECT_EQ(position.enPassant, 0) << fen;
        EXPECT_EQ(position.staticMoves, 0u) << fen;
        EXPECT_EQ(position.inCheck, before.inCheck) << fen;
        EXPECT_EQ(position.player, before.player ^ 1) << fen;
        EXPECT_EQ(position.ply, 1u) << fen;
        EXPECT_EQ(memcmp(position.pieces, before.pieces, offsetof(Position, player)), 0) << fen;
        moveUndo(&position);
        EXPECT_TRUE(sameRecord(position, beforeMove)) << fen;
    }
}

using MoveDoDeathTest = MoveDoTest;

TEST_F(MoveDoDeathTest, MoveTypesThatDoNotExistEndTheEngine)
{
    for (int type : {0, 6, 8, 10, 13, 14, 15}) {
        Position position = fenPosition("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
        EXPECT_EXIT(moveDo(&position, moveNew(type, E2, E3)), ::testing::ExitedWithCode(1), "^Wrong move type!")
            << type;
        position.ply = 1;
        position.moveHistory[0].move = moveNew(type, E2, E3);
        EXPECT_EXIT(moveUndo(&position), ::testing::ExitedWithCode(1), "^\nWrong move type!") << type;
    }
}

// Knight moves out and back by both sides: four plies that repeat the position.
void knightsShuffle(Position *position)
{
    for (const char *text : {"g1f3", "g8f6", "f3g1", "f6g8"})
        ASSERT_EQ(moveDo(position, generatedMove(*position, text)), 1) << text;
}

TEST_F(MoveDoTest, HistoryTrimKeepsEveryEntrySinceTheLastPawnMove)
{
    Position position = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    ASSERT_EQ(moveDo(&position, generatedMove(position, "e2e3")), 1);
    ASSERT_EQ(moveDo(&position, generatedMove(position, "e7e6")), 1);
    while (position.ply + 4 <= GameHistoryLimit)
        knightsShuffle(&position);
    Position untrimmed = position;
    moveHistoryTrim(&position);
    EXPECT_TRUE(sameRecord(position, untrimmed)) << "below the limit nothing is dropped";

    while (position.ply < GameHistoryLimit)
        ASSERT_EQ(moveDo(&position, generatedMove(position, position.ply % 2 ? "g8f6" : "g1f3")), 1);
    untrimmed = position;
    moveHistoryTrim(&position);
    uint32_t dropped = untrimmed.ply - untrimmed.staticMoves;
    EXPECT_EQ(position.ply, untrimmed.staticMoves);
    EXPECT_EQ(memcmp(position.moveHistory, untrimmed.moveHistory + dropped, position.ply * sizeof(HistoryEntry)), 0);
    EXPECT_EQ(memcmp(&position, &untrimmed, offsetof(Position, ply)), 0);
    EXPECT_EQ(memcmp(&position.key, &untrimmed.key, PositionStateSize), 0);
    EXPECT_EQ(positionRepeat(&position), positionRepeat(&untrimmed));
    EXPECT_GT(positionRepeat(&position), 0);
}

TEST_F(MoveDoTest, HistoryTrimKeepsTheLatestEntriesOfALongerReversibleRun)
{
    Position position = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    while (position.ply < GameHistoryLimit)
        knightsShuffle(&position);
    ASSERT_EQ(position.ply, GameHistoryLimit) << "the shuffle fills the history exactly";
    Position untrimmed = position;
    moveHistoryTrim(&position);
    EXPECT_EQ(position.ply, GameHistoryLimit - 1);
    EXPECT_EQ(position.staticMoves, untrimmed.staticMoves);
    EXPECT_EQ(memcmp(position.moveHistory, untrimmed.moveHistory + 1, position.ply * sizeof(HistoryEntry)), 0);
    // The start position stands every fourth ply back; only those within the kept entries count.
    EXPECT_EQ(positionRepeat(&untrimmed), int(GameHistoryLimit / 4));
    EXPECT_EQ(positionRepeat(&position), int((GameHistoryLimit - 1) / 4));
    knightsShuffle(&position);
    EXPECT_EQ(position.ply, GameHistoryLimit + 3) << "the search's plies go on above the kept game";
}

// Every position of the perft table is walked to its deepest listed depth within this many
// leaves; a position whose counts are all larger is walked this deep, against the selector's count.
constexpr uint64_t WalkLeafCap = 20000;
constexpr int ShallowWalkDepth = 3;

// The position of a table entry, and the depth to walk it with the leaves the walk must find.
std::pair<int, uint64_t> walkSetUp(const PerftCase &entry, Position *position)
{
    auto [depth, leaves] = perftDepthWithin(entry, WalkLeafCap);
    positionSetFen(position, entry.fen.c_str(), entry.chess960);
    if (leaves > WalkLeafCap) {
        depth = ShallowWalkDepth;
        leaves = movesPerft(position, depth);
    }
    return {depth, leaves};
}

void expectRecordsExact(const PerftCase &entry)
{
    Position position;
    auto [depth, leaves] = walkSetUp(entry, &position);
    EXPECT_TRUE(totalsKept(position) == totalsRecomputed(position)) << entry.fen;
    EXPECT_EQ(checkingWalk(&position, depth), leaves) << entry.fen;
}

void expectFactsAnswerAsTheFullTests(const PerftCase &entry)
{
    Position position;
    auto [depth, leaves] = walkSetUp(entry, &position);
    EXPECT_EQ(factsWalk(&position, depth), leaves) << entry.fen;
}

class CheckingWalkTest : public ::testing::TestWithParam<PerftCase> {
protected:
    static void SetUpTestSuite() { initOnce(); }
};

TEST_P(CheckingWalkTest, EveryMoveKeepsTheRecordExact)
{
    expectRecordsExact(GetParam());
}

TEST_P(CheckingWalkTest, MovesMadeWithTheNodesFactsAreMadeAsWithTheFullTests)
{
    expectFactsAnswerAsTheFullTests(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, CheckingWalkTest, ::testing::ValuesIn(perftTableLoad()),
                         [](const ::testing::TestParamInfo<PerftCase> &instance) {
                             return "Line" + std::to_string(instance.param.line);
                         });

// The same walks over the Chess960 table, a batch of positions a test.
class Chess960CheckingWalkTest : public ::testing::TestWithParam<PerftBatch> {
protected:
    static void SetUpTestSuite() { initOnce(); }
};

TEST_P(Chess960CheckingWalkTest, EveryMoveKeepsTheRecordExact)
{
    for (const PerftCase &entry : GetParam().cases)
        expectRecordsExact(entry);
}

TEST_P(Chess960CheckingWalkTest, MovesMadeWithTheNodesFactsAreMadeAsWithTheFullTests)
{
    for (const PerftCase &entry : GetParam().cases)
        expectFactsAnswerAsTheFullTests(entry);
}

INSTANTIATE_TEST_SUITE_P(Table, Chess960CheckingWalkTest, ::testing::ValuesIn(chess960TableBatches()),
                         [](const ::testing::TestParamInfo<PerftBatch> &instance) { return perftBatchName(instance.param); });

}  // namespace
