/*
 * Checks the move generator's two batches, the selector that makes their moves one at a time, and
 * the root move list. Expected values come from hand-written tables and from a slow walk over the
 * board array that works independently of the generators. Tests turn a FEN into a position, fill a
 * list, and compare moves as text or as sorted move codes. The quiet scores come from the global
 * history table, so a test that needs particular scores must write them before it generates. A
 * move returned by the selector has already been made on the position, which is why the loops undo
 * it before asking for the next.
 */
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
#include <random>
#include <string>
#include <vector>

namespace {

// The history table outlives a single test, so it is zeroed after each one. Without that, scores
// written by one test would reach another that expects zeros, such as the start position test.
class MoveGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The fixed seed hands init the same random sequence on every run, so a failure can be
        // reproduced.
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
    void TearDown() override { historyClear(); }

    static void historyClear()
    {
        for (auto &row : history)
            for (auto &cell : row)
                cell.store(0, std::memory_order_relaxed);
    }
};

Position fenPosition(const char *fen)
{
    Position position;
    positionSetFen(&position, fen);
    return position;
}

std::string moveText(Move move)
{
    // Four characters for the two squares, one for a promotion letter and one for the terminating
    // null, as in "b7b8q".
    char text[6];
    moveToString(move, text);
    return text;
}

// A move as text with its score. The defaulted equality lets whole vectors be compared in one
// expectation, and the stream operator below makes a mismatch readable in the test output.
struct Scored {
    std::string move;
    int32_t score;
    bool operator==(const Scored &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Scored &s)
{
    return out << s.move << ":" << s.score;
}

std::vector<Scored> listed(const MoveList &list)
{
    std::vector<Scored> moves;
    for (int i = 0; i < list.count; i++)
        moves.push_back({moveText(list.moves[i]), list.scores[i]});
    return moves;
}

// Pseudo-legal moves found by walking the board array, for comparison with the generators:
// dynamic holds captures, en-passant captures and promotions, quiet the rest.
struct Walked {
    std::vector<Move> dynamic, quiet;
};

Walked boardWalkMoves(const Position &position)
{
    // The first four directions are straight and the last four diagonal. The slider loop depends
    // on that order: a rook takes 0 to 3, a bishop 4 to 7 and a queen all eight. A king takes a
    // single step along each of them.
    static const int lines[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    static const int jumps[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    Walked walked;
    // The colour is also used as an offset, 0 for white and 1 for black: it picks the piece code
    // next to the white one and the pair of castling bits.
    int us = position.player, forward = us == WHITE ? 1 : -1;
    auto inside = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    // Sorts a target square into a batch: empty gives a quiet move, an enemy piece a capture, and
    // an own piece nothing.
    auto add = [&](int from, int to) {
        int victim = position.board[to];
        if (victim == 0)
            walked.quiet.push_back(moveNew(NORMAL, from, to));
        else if (pieceColour(victim) != us)
            walked.dynamic.push_back(moveNew(CAPTURE, from, to));
    };
    // A pawn reaching the first or last rank gives four promotions, all in the dynamic batch even
    // when nothing is captured. Elsewhere add decides, so a push lands in quiet and a diagonal
    // step onto an enemy in dynamic.
    auto pawnTo = [&](int from, int to) {
        if (squareRank(to) == 0 || squareRank(to) == 7) {
            for (int type : {PROMOTE_KNIGHT, PROMOTE_BISHOP, PROMOTE_ROOK, PROMOTE_QUEEN})
                walked.dynamic.push_back(moveNew(type, from, to));
        } else {
            add(from, to);
        }
    };
    for (int from = 0; from < 64; from++) {
        int code = position.board[from];
        if (!code || pieceColour(code) != us)
            continue;
        int f = squareFile(from), r = squareRank(from), type = pieceType(code);
        if (type == PAWN) {
            // This index stays on the board only while no pawn stands on its own last rank.
            int ahead = from + 8 * forward;
            if (!position.board[ahead]) {
                pawnTo(from, ahead);
                // Nested under the single push, so a double step needs both squares empty as well
                // as the pawn on its starting rank.
                if (r == (us == WHITE ? 1 : 6) && !position.board[ahead + 8 * forward])
                    walked.quiet.push_back(moveNew(NORMAL, from, ahead + 8 * forward));
            }
            for (int side : {-1, 1}) {
                // Without the file test a step could wrap round the edge: from h4, square 31,
                // ahead is 39 and one more to the right is 40, which is a6.
                if (!inside(f + side, r + forward))
                    continue;
                int to = ahead + side, victim = position.board[to];
                if (victim && pieceColour(victim) != us)
                    pawnTo(from, to);
                // The square of the pawn that made the double step. For a white pawn going from e5
                // to d6 it is d5.
                int behind = to - 8 * forward;
                // The en-passant square alone is not enough: the target must be empty, an enemy
                // pawn must stand behind it, and the rank must be the sixth for white or the third
                // for black. The rank test also matters when the field holds 0, which is the index
                // of a1: a black pawn on b2 beside a white pawn on a2 would otherwise capture en
                // passant onto an empty a1.
                if (to == position.enPassant && !victim && position.board[behind] == WHITE_PAWN + (us ^ 1) &&
                    squareRank(to) == (us == WHITE ? 5 : 2))
                    walked.dynamic.push_back(moveNew(EN_PASSANT, from, to));
            }
        } else if (type == KNIGHT || type == KING) {
            for (const auto &step : type == KNIGHT ? jumps : lines)
                if (inside(f + step[0], r + step[1]))
                    add(from, from + step[0] + 8 * step[1]);
        } else {
            for (int i = type == BISHOP ? 4 : 0; i < (type == ROOK ? 4 : 8); i++)
                for (int tf = f + lines[i][0], tr = r + lines[i][1]; inside(tf, tr); tf += lines[i][0], tr += lines[i][1]) {
                    // The square is added before the test for a blocker, so an enemy blocker is
                    // still captured while an own one is dropped by add. The ray then ends there.
                    add(from, tf + 8 * tr);
                    if (position.board[tf + 8 * tr])
                        break;
                }
        }
    }
    // Black's castling reuses the first-rank square names: the board pointer is moved to a8, so
    // board[E1] reads e8, and home is added back when the move is built.
    int home = us == WHITE ? 0 : A8, king = WHITE_KING + us, rook = WHITE_ROOK + us;
    const int *board = position.board + home;
    // Each colour has two bits of castling rights, the lower for the king side and the higher for
    // the queen side, with white's pair lowest. Attacked squares are not examined, because the
    // walk gathers pseudo-legal moves.
    if (position.castling >> (2 * us) & 1 && board[E1] == king && board[H1] == rook && !board[F1] && !board[G1])
        walked.quiet.push_back(moveNew(CASTLE, E1 + home, G1 + home));
    // The queen side also needs b1 empty: the king does not cross it, but the rook does.
    if (position.castling >> (2 * us) & 2 && board[E1] == king && board[A1] == rook && !board[B1] && !board[C1] &&
        !board[D1])
        walked.quiet.push_back(moveNew(CASTLE, E1 + home, C1 + home));
    return walked;
}

// Sorting removes the emission order from the comparison but keeps duplicates, so a move generated
// twice still makes the vectors differ.
std::vector<Move> sortedMoves(const MoveList &list)
{
    std::vector<Move> moves(list.moves, list.moves + list.count);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Both batches hold exactly the pseudo-legal moves a walk over the board finds.
void expectBatchesMatchBoardWalk(const Position &position, const std::string &where)
{
    Walked walked = boardWalkMoves(position);
    std::sort(walked.dynamic.begin(), walked.dynamic.end());
    std::sort(walked.quiet.begin(), walked.quiet.end());
    MoveList list;
    EXPECT_EQ(sortedMoves(*dinamicMovesGenerate(&position, &list)), walked.dynamic) << where;
    // The same list is filled a second time, so this also requires the generator to start the list
    // afresh rather than append to the captures.
    EXPECT_EQ(sortedMoves(*staticMovesGenerate(&position, &list)), walked.quiet) << where;
}

TEST_F(MoveGeneratorTest, BatchesHoldEveryPseudoLegalMoveOfTheTableAndItsChildren)
{
    for (const PerftCase &entry : perftTableLoad()) {
        Position position = fenPosition(entry.fen.c_str());
        expectBatchesMatchBoardWalk(position, entry.fen);
        RootMoveList root;
        rootMovesGenerate(&position, &root);
        for (int i = 0; i < root.count; i++) {
            // Root moves are legal, so the result needs no test here. The undo below must restore
            // the position before the next root move is made from it.
            moveDo(&position, root.moves[i].move);
            expectBatchesMatchBoardWalk(position, entry.fen + " " + moveText(root.moves[i].move));
            moveUndo(&position);
        }
    }
}

TEST_F(MoveGeneratorTest, CrowdedBoardsFitTheListWithNoMoveDropped)
{
    // The most legal moves a position reachable in a game is known to have.
    Position composed = fenPosition("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    expectBatchesMatchBoardWalk(composed, "composed");
    RootMoveList root;
    rootMovesGenerate(&composed, &root);
    EXPECT_EQ(root.count, 218);

    // A ring of queens around a king that cannot move: every pseudo-legal move is legal.
    const char *ring = "QQQQQQrk/Q4Qpp/Q5QQ/Q6Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1";
    Position position = fenPosition(ring);
    expectBatchesMatchBoardWalk(position, ring);
    Walked walked = boardWalkMoves(position);
    rootMovesGenerate(&position, &root);
    // As no move here can be illegal, the legal count must equal the size of both walked batches
    // together. A move lost from the list would show up as a difference.
    EXPECT_EQ(size_t(root.count), walked.dynamic.size() + walked.quiet.size());
    // Confirms that the ring really asks more of the list than the 218-move position does.
    EXPECT_GT(root.count, 218);
    EXPECT_LE(root.count, MOVE_LIST_SIZE);
}

TEST_F(MoveGeneratorTest, StartPositionBatches)
{
    Position position = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    MoveList list;
    EXPECT_EQ(dinamicMovesGenerate(&position, &list)->count, 0);
    // Emission order is part of the expectation: single pushes from a to h, then double pushes,
    // then knight moves. The selector breaks ties by it. The scores are zero because the history
    // table is clear.
    const std::vector<Scored> expected = {
        {"a2a3", 0}, {"b2b3", 0}, {"c2c3", 0}, {"d2d3", 0}, {"e2e3", 0}, {"f2f3", 0}, {"g2g3", 0},
        {"h2h3", 0}, {"a2a4", 0}, {"b2b4", 0}, {"c2c4", 0}, {"d2d4", 0}, {"e2e4", 0}, {"f2f4", 0},
        {"g2g4", 0}, {"h2h4", 0}, {"b1a3", 0}, {"b1c3", 0}, {"g1f3", 0}, {"g1h3", 0},
    };
    EXPECT_EQ(listed(*staticMovesGenerate(&position, &list)), expected);
    // Generating leaves the selection counters at the start of the list, ready for a selector to
    // begin.
    EXPECT_EQ(list.sorted, 0);
    EXPECT_EQ(list.next, 0);
}

TEST_F(MoveGeneratorTest, QuietMovesAreScoredByHistory)
{
    Position position = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The table is indexed by origin and then target square, and the entry becomes the score of
    // that quiet move unchanged, negative values included.
    history[G1][F3].store(40, std::memory_order_relaxed);
    history[E2][E4].store(40, std::memory_order_relaxed);
    history[A2][A3].store(-5, std::memory_order_relaxed);
    history[B1][C3].store(7, std::memory_order_relaxed);
    MoveList list;
    staticMovesGenerate(&position, &list);
    EXPECT_EQ(listed(list)[0], (Scored{"a2a3", -5}));
    // Index 12 follows eight single pushes and the double pushes of the a, b, c and d pawns. Index
    // 18 follows all sixteen pawn moves and the two moves of the b1 knight.
    EXPECT_EQ(listed(list)[12], (Scored{"e2e4", 40}));
    EXPECT_EQ(listed(list)[18], (Scored{"g1f3", 40}));

    // Back to the first stage, so the selector generates both batches itself instead of reading
    // the list filled above.
    list.stage = STAGE_START;
    std::vector<std::string> order;
    while (Move move = nextMoveDo(&position, &list)) {
        order.push_back(moveText(move));
        moveUndo(&position);
    }
    ASSERT_EQ(order.size(), 20u);
    // The two moves scoring 40 keep their emission order, e2e4 before g1f3, and b1c3 follows with
    // 7. The first zero is b2b3, since a2a3 has -5 and must come last.
    const std::vector<std::string> first = {"e2e4", "g1f3", "b1c3", "b2b3"};
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), first);
    EXPECT_EQ(order.back(), "a2a3");
}

// The selector orders a node's quiet moves in passes while few are tried and sorts the rest at once
// when the node goes on: either way the legal quiet moves come best first, moves of equal score in
// the order the generator gave them. History scores from a narrow range make many ties.
TEST_F(MoveGeneratorTest, QuietMovesComeBestFirstAndEqualScoresInGeneratorOrder)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> score(-3, 3);
    for (const char *fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
                            "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"}) {
        for (auto &row : history)
            for (auto &cell : row)
                cell.store(score(random), std::memory_order_relaxed);
        Position position = fenPosition(fen);
        MoveList generated;
        std::vector<Scored> quiet = listed(*staticMovesGenerate(&position, &generated));
        // A stable sort is essential, because it leaves equal scores in generator order, which is
        // the rule under test.
        std::stable_sort(quiet.begin(), quiet.end(), [](const Scored &a, const Scored &b) { return a.score > b.score; });
        std::vector<std::string> expected;
        for (const Scored &s : quiet) {
            // Finds the move code belonging to the sorted text. The search cannot fail, as the
            // texts were taken from this same list.
            auto at = std::find_if(generated.moves, generated.moves + generated.count,
                                   [&](Move move) { return moveText(move) == s.move; });
            // The generator's moves may leave the king in check. moveDo returns false for those,
            // and only a move that was made is undone.
            if (moveDo(&position, *at)) {
                moveUndo(&position);
                expected.push_back(s.move);
            }
        }
        MoveList list;
        list.stage = STAGE_START;
        std::vector<std::string> order;
        while (Move move = nextMoveDo(&position, &list)) {
            // The selector yields captures and promotions too, while the expected list holds quiet
            // moves only.
            if (moveType(move) == NORMAL || moveType(move) == CASTLE)
                order.push_back(moveText(move));
            moveUndo(&position);
        }
        // Guards against two short or empty lists agreeing without proving anything about the
        // order.
        EXPECT_GT(order.size(), 10u) << fen;
        EXPECT_EQ(order, expected) << fen;
    }
}

TEST_F(MoveGeneratorTest, PromotionsComeQueenFirstThenTheCapturesTowardsEachSide)
{
    Position position = fenPosition("r1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    MoveList list;
    // A promotion scores the new piece plus any victim, with nothing taken off for the pawn: b7c8q
    // is 975 + 300 = 1275 and b7a8q is 975 + 500 = 1475.
    const std::vector<Scored> expected = {
        {"b7b8q", 975},  {"b7b8r", 500},  {"b7b8b", 325}, {"b7b8n", 300},
        {"b7c8q", 1275}, {"b7c8r", 800},  {"b7c8b", 625}, {"b7c8n", 600},
        {"b7a8q", 1475}, {"b7a8r", 1000}, {"b7a8b", 825}, {"b7a8n", 800},
    };
    EXPECT_EQ(listed(*dinamicMovesGenerate(&position, &list)), expected);
}

struct CaptureCase {
    const char *fen;
    const char *move;
    int32_t score;
};

TEST_F(MoveGeneratorTest, CapturesScoreTheVictimLessTheAttacker)
{
    // The expected scores fit pawn 90, knight 300, bishop 325, rook 500 and queen 975, with a king
    // costing nothing as attacker. Pawn takes queen is 975 - 90 = 885, queen takes knight is 300 -
    // 975 = -675, and en passant is 90 - 90 = 0.
    const CaptureCase cases[] = {
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 885},
        {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -885},
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d2", 500},
        {"4k3/8/8/8/8/2b5/8/1N2K3 w - - 0 1", "b1c3", 25},
        {"4k3/8/8/8/8/2r5/8/B3K3 w - - 0 1", "a1c3", 175},
        {"4k3/8/8/8/8/8/n7/R3K3 w - - 0 1", "a1a2", -200},
        {"4k3/8/8/2n5/8/8/8/2Q1K3 w - - 0 1", "c1c5", -675},
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
        {"4k3/8/8/8/8/8/5p2/K5N1 b - - 0 1", "f2g1q", 1275},
        {"4k3/8/8/8/8/8/5p2/K5N1 b - - 0 1", "f2g1n", 600},
    };
    for (const CaptureCase &c : cases) {
        Position position = fenPosition(c.fen);
        MoveList list;
        std::vector<Scored> moves = listed(*dinamicMovesGenerate(&position, &list));
        auto found = std::find_if(moves.begin(), moves.end(), [&](const Scored &s) { return s.move == c.move; });
        // Must be an assertion that stops the test, because the next line dereferences the
        // iterator.
        ASSERT_NE(found, moves.end()) << c.fen << " " << c.move;
        EXPECT_EQ(found->score, c.score) << c.fen << " " << c.move;
    }
}

struct EnPassantCase {
    const char *fen;
    std::vector<std::string> captures;  // en-passant moves, in emission order
};

TEST_F(MoveGeneratorTest, EnPassantOnlyWhereThePawnThatSteppedPastStands)
{
    // In the last case a black pawn stands on d2, just behind d3 as white sees it, so only the
    // rank rule keeps c2 from capturing there.
    const EnPassantCase cases[] = {
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1", {"c5d6", "e5d6"}},
        {"4k3/8/8/8/3pPp2/8/8/4K3 b - e3 0 1", {"d4e3", "f4e3"}},
        {"4k3/8/8/2P5/8/8/8/4K3 w - d6 0 1", {}},        // no pawn on d5
        {"4k3/8/8/2PP4/8/8/8/4K3 w - d6 0 1", {}},       // our own pawn on d5
        {"4k3/8/3n4/2Pp4/8/8/8/4K3 w - d6 0 1", {}},     // d6 is taken
        {"4k3/8/8/8/8/8/2Pp4/4K3 w - d3 0 1", {}},       // a square white cannot take on
    };
    for (const EnPassantCase &c : cases) {
        Position position = fenPosition(c.fen);
        MoveList list;
        dinamicMovesGenerate(&position, &list);
        std::vector<std::string> captures;
        for (int i = 0; i < list.count; i++)
            if (moveType(list.moves[i]) == EN_PASSANT) {
                captures.push_back(moveText(list.moves[i]));
                EXPECT_EQ(list.scores[i], 0) << c.fen;
            }
        EXPECT_EQ(captures, c.captures) << c.fen;
        // The field keeps the square from the FEN even where no capture is possible, so the
        // generator has to check the pawns itself each time.
        EXPECT_NE(position.enPassant, 0) << "the square stays as written: " << c.fen;
    }
}

struct CastlingCase {
    const char *fen;
    std::vector<std::string> castlings;  // in emission order
};

TEST_F(MoveGeneratorTest, CastlingNeedsTheRightTheHomeSquaresAndAnEmptyPath)
{
    // Positions where the king is in check or would cross an attacked square still list the
    // castling, because this batch is pseudo-legal. The rights alone do not suffice: king and rook
    // must stand on their home squares and every square between them must be empty.
    const CastlingCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", "e1c1"}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"e8g8", "e8c8"}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", {"e1g1"}},
        {"4r1k1/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"e1g1", "e1c1"}},      // in check: moveDo refuses
        {"4k3/8/8/8/8/8/6b1/R3K2R w KQ - 0 1", {"e1g1", "e1c1"}},      // f1 attacked: likewise
        {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", {}},
        {"4k3/8/8/8/8/8/8/R3K1nR w KQ - 0 1", {"e1c1"}},
        {"4k3/8/8/8/8/8/8/1R2K2R w KQ - 0 1", {"e1g1"}},               // no rook on a1
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", {}},                      // king off e1
        {"4k3/8/8/8/8/8/8/R3K2B w KQ - 0 1", {"e1c1"}},                // a bishop in the corner
    };
    for (const CastlingCase &c : cases) {
        Position position = fenPosition(c.fen);
        MoveList list;
        staticMovesGenerate(&position, &list);
        std::vector<std::string> castlings;
        for (int i = 0; i < list.count; i++)
            if (moveType(list.moves[i]) == CASTLE)
                castlings.push_back(moveText(list.moves[i]));
        EXPECT_EQ(castlings, c.castlings) << c.fen;
    }
}

// The order the selector must yield: each batch's legal moves by descending score, equal scores
// in emission order, the captures before the quiet moves.
std::vector<Move> selectorOrderExpected(Position *position)
{
    std::vector<Move> order;
    MoveList list;
    // The dynamic generator comes first, so all captures and promotions precede the quiet moves
    // whatever their scores. Both calls share one list, each replacing its contents.
    for (auto generate : {dinamicMovesGenerate, staticMovesGenerate}) {
        generate(position, &list);
        // Indices are sorted instead of the moves, so the list stays untouched and each score
        // keeps its place beside its move.
        std::vector<int> index(list.count);
        for (int i = 0; i < list.count; i++)
            index[i] = i;
        std::stable_sort(index.begin(), index.end(), [&](int a, int b) { return list.scores[a] > list.scores[b]; });
        for (int i : index)
            if (moveDo(position, list.moves[i])) {
                moveUndo(position);
                order.push_back(list.moves[i]);
            }
    }
    return order;
}

TEST_F(MoveGeneratorTest, SelectorYieldsEachBatchBestScoreFirstWithTiesInEmissionOrder)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> score(-3, 3);
    for (const PerftCase &entry : perftTableLoad()) {
        // Filled before anything is generated, as the expected order and the selector must read
        // the same scores.
        for (auto &row : history)
            for (auto &cell : row)
                cell.store(score(random), std::memory_order_relaxed);
        Position position = fenPosition(entry.fen.c_str()), before = position;
        std::vector<Move> expected = selectorOrderExpected(&position);
        MoveList list;
        list.stage = STAGE_START;
        std::vector<Move> yielded;
        while (Move move = nextMoveDo(&position, &list)) {
            yielded.push_back(move);
            moveUndo(&position);
        }
        EXPECT_EQ(yielded, expected) << entry.fen;
        // Compares only the fields stored ahead of moveHistory. Making and undoing every move must
        // leave those exactly as they were.
        EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0) << entry.fen;
        RootMoveList root;
        rootMovesGenerate(&position, &root);
        // Stops the test on a mismatch, since the loop below indexes expected by the root count.
        ASSERT_EQ(size_t(root.count), expected.size()) << entry.fen;
        for (int i = 0; i < root.count; i++) {
            // Apart from the move, every byte of a new root entry must be zero, and the entries
            // must follow the selector's order.
            RootMove bare{};
            bare.move = expected[i];
            EXPECT_EQ(memcmp(&root.moves[i], &bare, sizeof(RootMove)), 0) << entry.fen << " root move " << i;
        }
    }
}

TEST_F(MoveGeneratorTest, HandScoredListComesOutBestFirstAndStable)
{
    Position position = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const std::vector<std::pair<const char *, int32_t>> entries = {
        {"a2a3", 1}, {"b2b3", 5}, {"c2c3", 3}, {"d2d3", 5}, {"e2e3", -2}, {"f2f3", 3}};
    MoveList list;
    staticMovesGenerate(&position, &list);
    int count = 0;
    for (auto [text, score] : entries)
        for (int i = 0; i < list.count; i++)
            if (moveText(list.moves[i]) == text) {
                // Gathers the chosen moves at the front. Only the moves are swapped, because the
                // scores there are overwritten by hand.
                std::swap(list.moves[i], list.moves[count]);
                list.scores[count++] = score;
            }
    list.count = count;
    // Marks the batch as already generated, so the selector works through this list instead of
    // filling it with captures. It makes quiet moves just as readily and stops at the end of the
    // batch.
    list.stage = STAGE_DINAMIC;
    std::vector<std::string> order;
    while (Move move = nextDinamicMoveDo(&position, &list)) {
        order.push_back(moveText(move));
        moveUndo(&position);
    }
    // Scores in this order are 5, 5, 3, 3, 1 and -2, with each pair of equals in its original
    // order.
    const std::vector<std::string> expected = {"b2b3", "d2d3", "c2c3", "f2f3", "a2a3", "e2e3"};
    EXPECT_EQ(order, expected);
}

TEST_F(MoveGeneratorTest, AnIllegalCaptureIsSkippedForTheNextLegalMove)
{
    // The knight is pinned: taking the queen is tried first and refused.
    Position position = fenPosition("4k3/8/8/8/3qr3/1p6/P3N3/4K3 w - - 0 1");
    MoveList list;
    list.stage = STAGE_START;
    Move move = nextMoveDo(&position, &list);
    // Knight takes queen scores 975 - 300 = 675 and is tried first, but it exposes the king to the
    // rook on e4. Pawn takes pawn scores 0 and is the next legal move.
    EXPECT_EQ(moveText(move), "a2b3");
    EXPECT_EQ(position.board[B3], WHITE_PAWN);
    // One ply, not two: the refused capture leaves nothing behind, and the returned move is still
    // on the board.
    EXPECT_EQ(position.ply, 1u);
}

TEST_F(MoveGeneratorTest, WithoutLegalCapturesTheFirstCallGoesOnToQuietMoves)
{
    Position position = fenPosition("4k3/8/8/8/4r3/3p4/4N3/4K3 w - - 0 1");
    MoveList list;
    list.stage = STAGE_START;
    Move move = nextMoveDo(&position, &list);
    // White has nothing to capture here, so one call must pass through the empty first batch and
    // return a quiet move. The stage checked below shows that it moved on.
    EXPECT_EQ(moveType(move), NORMAL);
    EXPECT_EQ(list.stage, STAGE_STATIC);
}

TEST_F(MoveGeneratorTest, ExhaustedSelectorsReturnZeroAndLeaveThePosition)
{
    Position position = fenPosition("7k/8/8/8/8/8/8/K7 w - - 0 1"), before = position;
    MoveList list;
    list.stage = STAGE_START;
    int made = 0;
    while (nextMoveDo(&position, &list)) {
        made++;
        moveUndo(&position);
    }
    // The king on a1 can go to a2, b1 and b2.
    EXPECT_EQ(made, 3);
    // Asking again after the end must keep returning zero without making a move.
    EXPECT_EQ(nextMoveDo(&position, &list), 0u);
    EXPECT_EQ(nextMoveDo(&position, &list), 0u);
    EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0);

    MoveList captures;
    captures.stage = STAGE_START;
    EXPECT_EQ(nextDinamicMoveDo(&position, &captures), 0u);
    // The captures-only selector stays in its own stage when it runs out, although three quiet
    // moves exist.
    EXPECT_EQ(captures.stage, STAGE_DINAMIC);
    EXPECT_EQ(nextDinamicMoveDo(&position, &captures), 0u);
    EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0);
}

TEST_F(MoveGeneratorTest, RootListOfAPositionWithoutMovesIsEmpty)
{
    // The first position is stalemate and the second checkmate. Both must give an empty list.
    for (const char *fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"}) {
        Position position = fenPosition(fen), before = position;
        RootMoveList root;
        // A value the call has to overwrite, so that a count of zero proves it was written.
        root.count = -1;
        rootMovesGenerate(&position, &root);
        EXPECT_EQ(root.count, 0) << fen;
        EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0) << fen;
    }
}

TEST_F(MoveGeneratorTest, ListsPrintTheirMovesInListOrder)
{
    Position position = fenPosition("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    MoveList list;
    staticMovesGenerate(&position, &list);
    // Shortening the count keeps the expected text brief and shows that printing stops at the
    // count. Castling is emitted first, then the rook moves.
    list.count = 3;
    ::testing::internal::CaptureStdout();
    movesPrint(&list);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "e1c1 a1b1 a1c1 \n");

    RootMoveList root;
    // With a clear history table every quiet score ties, so the root list has the same order as
    // the batch.
    rootMovesGenerate(&position, &root);
    root.count = 2;
    ::testing::internal::CaptureStdout();
    rootMovesPrint(&root);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "e1c1 a1b1 \n");
}

}  // namespace
