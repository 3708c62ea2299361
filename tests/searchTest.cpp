#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"
#include "search.h"
#include "searchRecorder.h"
#include "stopflags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        random = g_rand_new_with_seed(0);
        init(random);
        pawnHashCreate();
        hashSize = 1;
    }

    static void TearDownTestSuite()
    {
        pawnHashDestroy();
        g_rand_free(random);
    }

    void SetUp() override
    {
        hashCreate();
        hashIncrement();
        stopFlag.store(0);
        ponderSearch.store(0);
        clearHistory();
        position = positionNew();
    }

    static void clearHistory()
    {
        for (auto &row : history)
            for (auto &cell : row)
                cell.store(0, relaxed);
    }

    void TearDown() override
    {
        positionFree(position);
        hashDestroy();
    }

    // Sets up the FEN and plays the moves, given in coordinate notation.
    void setUp(const char *fen, const std::vector<const char *> &moves = {})
    {
        positionSetFen(position, fen);
        for (const char *text : moves) {
            RootMoveList list;
            rootMovesGenerate(position, &list);
            Move move = findMove(list, text);
            ASSERT_NE(move, 0u) << text;
            moveDo(position, move);
        }
    }

    static Move findMove(const RootMoveList &list, const char *text)
    {
        for (int i = 0; i < list.count; i++) {
            char name[6];
            moveToString(list.moves[i].move, name);
            if (!strcmp(name, text))
                return list.moves[i].move;
        }
        return 0;
    }

    void store(int depth, int score, HashType type, Move move)
    {
        HashEntry *entry;
        uint64_t word;
        hashFind(&entry, position->key, &word);
        hashWrite(entry, position->key, depth, score, type, move);
    }

    static std::string moveName(Move move)
    {
        char name[6];
        moveToString(move, name);
        return name;
    }

    static GRand *random;
    Position *position = nullptr;
};

GRand *SearchTest::random = nullptr;

const char *const QueenUp = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";

// A position that occurred before below the root is a draw, however good it is otherwise.
TEST_F(SearchTest, RepetitionBelowTheRootIsADraw)
{
    setUp(QueenUp);
    EXPECT_GT(search(position, -MateBound, MateBound, 3, 0, 1), 500);
    setUp(QueenUp, {"d1c2", "e8f8", "c2d1", "f8e8"});
    EXPECT_EQ(search(position, -MateBound, MateBound, 3, 0, 1), DrawScore);
}

// A node whose record has nearly used up its history goes straight to quiescence, so no line of
// the search writes past the history's end.
TEST_F(SearchTest, NodeDeepInTheHistoryIsLeftToQuiescence)
{
    const char *fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";  // Ra8 mates
    setUp(fen);
    EXPECT_NE(search(position, -MateBound, MateBound, 4, 0, 1), quiescent(position, -MateBound, MateBound, 1));
    for (uint32_t ply : {HistorySize - 64u, HistorySize - 60u}) {
        setUp(fen);
        position->ply = ply;
        int expected = quiescent(position, -MateBound, MateBound, 1);
        EXPECT_EQ(search(position, -MateBound, MateBound, 6, 0, 1), expected) << ply;
        EXPECT_EQ(position->ply, ply);
    }
}

// The fifty-move counter decides before the table is asked.
TEST_F(SearchTest, FiftyMoveCounterBelowTheRootIsADraw)
{
    constexpr int stored = 777;
    struct Case {
        uint32_t staticMoves;
        int score;
    };
    for (const Case &c : {Case{FiftyMoveLimit - 1, stored}, Case{FiftyMoveLimit, DrawScore}}) {
        setUp(QueenUp);
        store(10, stored, HASH_EXACT, 0);
        position->staticMoves = c.staticMoves;
        EXPECT_EQ(search(position, -MateBound, MateBound, 3, 0, 1), c.score) << c.staticMoves;
    }
}

// A side with no move is mated (scored by its distance from the root) or stalemated. The table
// keeps such scores as they were found, so each case starts with an empty one.
TEST_F(SearchTest, NodesWithoutMovesAreMateOrStalemate)
{
    struct Case {
        const char *fen;
        uint32_t ply;
        int score;
    };
    const Case cases[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 0, -MateBound},
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 3, 3 - MateBound},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 2, DrawScore},
    };
    for (const Case &c : cases) {
        hashReset();
        setUp(c.fen);
        EXPECT_EQ(search(position, -MateBound, MateBound, 1, c.ply, 1), c.score) << c.fen << " ply " << c.ply;
    }
}

// The root's score of a mate counts the plies to it.
TEST_F(SearchTest, RootScoresMatesByDistance)
{
    struct Case {
        const char *fen;
        int depth;
        const char *best;
        int score;
    };
    const Case cases[] = {
        {"7k/1p6/6K1/8/8/8/8/R7 w - - 0 1", 2, "a1a8", MateBound},
        {"7k/8/5K2/8/8/8/8/6R1 w - - 0 1", 4, "f6f7", MateBound - 2},
        {"7k/1p6/6K1/8/2B5/8/8/R7 b - - 0 1", 3, nullptr, 1 - MateBound},
    };
    for (const Case &c : cases) {
        setUp(c.fen);
        RootMoveList list;
        rootMovesGenerate(position, &list);
        RecordedSearch recorded;
        for (int depth = 1; depth <= c.depth; depth++)
            rootSearch(position, &list, depth, recorded.setup());
        if (c.best) {
            EXPECT_EQ(moveName(list.moves[0].move), c.best) << c.fen;
        }
        EXPECT_EQ(list.moves[0].score, c.score) << c.fen;
    }
}

// Only a quiet move from the selector that refutes a node raises its history cell, by 2 to the
// power of the depth; a capture or the hash move searched first raise nothing. The window lies
// below any real score, so the node's first move cuts off and its replies are all futile.
TEST_F(SearchTest, QuietCutOffsRaiseHistory)
{
    constexpr int depth = 3;
    struct Case {
        std::vector<const char *> moves;
        const char *hashMove;
        const char *raised;  // the only cell raised, or none
    };
    const Case cases[] = {
        {{}, nullptr, "a2a3"},
        {{"e2e4", "d7d5"}, nullptr, nullptr},
        {{}, "g1f3", nullptr},
    };
    for (const Case &c : cases) {
        hashReset();
        hashIncrement();
        clearHistory();
        setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", c.moves);
        if (c.hashMove) {
            RootMoveList list;
            rootMovesGenerate(position, &list);
            store(1, 0, HASH_UPPER, findMove(list, c.hashMove));
        }
        EXPECT_GE(search(position, -MateBound, -MateBound + 1000, depth, 0, 0), -MateBound + 1000);
        for (int from = 0; from < 64; from++)
            for (int to = 0; to < 64; to++) {
                bool raised = c.raised && moveName(moveNew(NORMAL, from, to)) == c.raised;
                EXPECT_EQ(history[from][to].load(), raised ? 1 << depth : 0) << moveName(moveNew(NORMAL, from, to));
            }
    }
}

// A recorded move rises above every move with a lower score and stays below equal ones.
TEST_F(SearchTest, UpdateMultipvKeepsTheListOrderedByScore)
{
    struct Case {
        std::vector<int> scores;
        int index;
        int score;
        int newIndex;
        std::vector<int> order;  // the scores afterwards
    };
    const Case cases[] = {
        {{50, 40, 40, 10}, 3, 40, 3, {50, 40, 40, 40}},
        {{50, 40, 40, 10}, 3, 45, 1, {50, 45, 40, 40}},
        {{50, 40, 40, 10}, 2, 60, 0, {60, 50, 40, 10}},
        {{50, 40, 40, 10}, 0, -5, 0, {-5, 40, 40, 10}},
    };
    for (const Case &c : cases) {
        RootMoveList list{};
        list.count = int32_t(c.scores.size());
        for (int i = 0; i < list.count; i++) {
            list.moves[i].move = Move(i + 1);
            list.moves[i].score = c.scores[i];
        }
        EXPECT_EQ(updateMultipv(&list, c.index, c.score, 7, 0.25), c.newIndex);
        for (int i = 0; i < list.count; i++)
            EXPECT_EQ(list.moves[i].score, c.order[i]) << i;
        EXPECT_EQ(list.moves[c.newIndex].move, Move(c.index + 1));
        EXPECT_EQ(list.moves[c.newIndex].depth, 7u);
        EXPECT_EQ(list.moves[c.newIndex].time, 250u) << "milliseconds since the search began";
    }
}

// A spent fifty-move counter at the root does not stop the engine from searching and answering
// with a move.
TEST_F(SearchTest, FiftyMoveCounterAtTheRootIsSearched)
{
    setUp(QueenUp);
    position->staticMoves = FiftyMoveLimit;
    RecordedSearch recorded;
    iterativeDeepening(position, UINT64_MAX, 3, recorded.setup());
    ASSERT_FALSE(reportedCalls.empty());
    EXPECT_EQ(reportedCalls.back().kind, ReportedCall::BestMove);
    EXPECT_NE(reportedCalls.back().move, 0u);
    size_t iterations = 0;
    for (const ReportedCall &call : reportedCalls)
        iterations += call.kind == ReportedCall::BeginDepth;
    EXPECT_EQ(iterations, 3u);
}

// Every iteration is reported between its beginning and its end, with every root move announced
// once and the principal variations, as many as "MultiPV" asks and the root has moves, after the
// first move searched; the answer comes last, once. The option stays lowered to the moves there are.
TEST_F(SearchTest, ReportsEachIterationBetweenItsBeginningAndEnd)
{
    constexpr uint32_t Depth = 4;
    struct Case {
        const char *fen;
        int32_t multipv;
        int lines;
    };
    const Case cases[] = {
        {QueenUp, 1, 1},
        {QueenUp, 3, 3},
        {"8/8/8/8/8/2k5/8/K7 w - - 0 1", 3, 2},
    };
    for (const Case &c : cases) {
        setUp(c.fen);
        RootMoveList legal;
        rootMovesGenerate(position, &legal);
        searchMultipv = c.multipv;
        RecordedSearch recorded;
        iterativeDeepening(position, UINT64_MAX, Depth, recorded.setup());
        EXPECT_EQ(searchMultipv, c.lines) << c.fen;
        searchMultipv = 1;
        ASSERT_FALSE(reportedCalls.empty()) << c.fen;
        const ReportedCall &answer = reportedCalls.back();
        EXPECT_EQ(answer.kind, ReportedCall::BestMove) << c.fen;
        EXPECT_NE(findMove(legal, moveName(answer.move).c_str()), 0u) << c.fen;
        size_t call = 0;
        for (uint32_t depth = 1; depth <= Depth; depth++) {
            ASSERT_LT(call, reportedCalls.size()) << c.fen;
            EXPECT_EQ(reportedCalls[call].kind, ReportedCall::BeginDepth) << c.fen << " depth " << depth;
            EXPECT_EQ(reportedCalls[call].depth, depth) << c.fen;
            int announced = 0, variations = 0;
            for (call++; call < reportedCalls.size() && reportedCalls[call].kind != ReportedCall::EndDepth; call++) {
                const ReportedCall &r = reportedCalls[call];
                EXPECT_EQ(r.depth, depth) << c.fen;
                if (r.kind == ReportedCall::CurrentMove) {
                    EXPECT_TRUE(r.number >= 0 && r.number < legal.count) << c.fen;
                    announced++;
                } else {
                    EXPECT_EQ(r.kind, ReportedCall::MultiPv) << c.fen;
                    EXPECT_EQ(r.number, c.lines) << c.fen;
                    EXPECT_GT(announced, 0) << c.fen << ": variations before any move was searched";
                    variations++;
                }
            }
            ASSERT_LT(call, reportedCalls.size()) << c.fen << " depth " << depth << " never ended";
            EXPECT_EQ(reportedCalls[call].depth, depth) << c.fen;
            EXPECT_EQ(announced, legal.count) << c.fen << " depth " << depth;
            EXPECT_GT(variations, 0) << c.fen << " depth " << depth;
            call++;
        }
        EXPECT_EQ(call, reportedCalls.size() - 1) << c.fen << ": calls after the last iteration";
    }
}

}  // namespace
