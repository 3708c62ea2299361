#include "searchSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = SearchSession::Lines;

// Long enough that a search which should not end by itself has visibly not ended.
constexpr auto Quiet = 1000ms;

// White takes a pawn at depth 1, where quiescence does not see the back-rank mate that follows;
// two plies show it.
const char *const PoisonedPawn = "position fen 3r2k1/pQ3ppp/8/8/8/8/5PPP/6K1 w - - 0 1";

// White to move: Ra8 mates, so the best move has no continuation.
const char *const MateInOne = "position fen 7k/1p6/6K1/8/8/8/8/R7 w - - 0 1";

// White's king, in check, can only take the unprotected queen.
const char *const OneLegalMove = "position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1";

bool endsSearch(const Lines &lines)
{
    return bestMoveLine(lines).has_value();
}

TEST(SearchProtocol, IsReadyIsAnsweredWhileSearching)
{
    SearchSession engine;
    engine.send("go infinite");
    engine.send("isready");
    Lines lines = engine.readUntilPrefix("readyok");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "readyok");
    EXPECT_EQ(countPrefix(lines, "bestmove"), 0u);
    EXPECT_TRUE(endsSearch(engine.search({"stop"})));
}

TEST(SearchProtocol, InfiniteRunsUntilStop)
{
    SearchSession engine;
    engine.send("go infinite");
    EXPECT_EQ(countPrefix(engine.readFor(Quiet), "bestmove"), 0u);
    Lines lines = engine.search({"stop"});
    ASSERT_TRUE(endsSearch(lines));
    engine.send("isready");
    EXPECT_EQ(engine.readLine(), "readyok");
}

TEST(SearchProtocol, StopWithoutSearchWritesNothing)
{
    SearchSession engine;
    engine.search({"go depth 1"});
    engine.send("stop");
    engine.send("isready");
    EXPECT_EQ(engine.readLine(), "readyok");
}

TEST(SearchProtocol, SecondGoEndsTheFirstWithItsOwnAnswer)
{
    SearchSession engine;
    engine.send("go infinite");
    engine.readFor(100ms);
    Lines first = engine.search({"go depth 1"});
    ASSERT_TRUE(endsSearch(first));
    Lines second = engine.readSearch();
    ASSERT_TRUE(endsSearch(second));
    engine.send("isready");
    EXPECT_EQ(engine.readLine(), "readyok");
}

TEST(SearchProtocol, GoWithoutLimitsSearchesOneIteration)
{
    SearchSession engine;
    EXPECT_EQ(engine.search({PoisonedPawn, "go"}), Lines{"bestmove b7a7 "});
    EXPECT_EQ(engine.search({"go mate 3"}), Lines{"bestmove b7a7 "});
    EXPECT_EQ(engine.search({"go depth 3"}), Lines{"bestmove g1f1 "});
}

TEST(SearchProtocol, MoveTimeEndsTheSearchWhenItHasPassed)
{
    SearchSession engine;
    Lines lines = engine.search({"go movetime 300"});
    EXPECT_TRUE(endsSearch(lines));
    EXPECT_GE(engine.lastSearchTime, 300ms);
    EXPECT_LT(engine.lastSearchTime, 10000ms);
}

// The budget of the side to move from both clocks; the search ends once it has passed.
TEST(SearchProtocol, ClockBudgetsEndTheSearch)
{
    struct Case {
        const char *position;
        const char *go;
        std::chrono::milliseconds budget;
    };
    const Case cases[] = {
        {"position startpos", "go wtime 4000 btime 4000", 130ms},
        {"position startpos moves e2e4", "go wtime 4000 btime 4000", 130ms},
        {"position startpos", "go wtime 4000 btime 4000 movestogo 2", 1899ms},
        {"position startpos", "go wtime 1000 btime 1000 winc 500 binc 500", 665ms},
        // Cut to leave the reserve on the clock; with no more than the reserve left, the shortest
        // limit still ends the search, which no limit at all would not.
        {"position startpos", "go wtime 600 btime 600 movestogo 1", 550ms},
        {"position startpos", "go wtime 30 btime 30", 1ms},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        Lines lines = engine.search({c.position, c.go});
        EXPECT_TRUE(endsSearch(lines)) << c.go;
        EXPECT_GE(engine.lastSearchTime, c.budget) << c.go;
        EXPECT_LT(engine.lastSearchTime, c.budget + 10000ms) << c.go;
    }
}

// Iterations run until one ends at or above the node limit: the last report is past it, the one
// before is not. With workers too: each counts its nodes apart, and the sum read at the end of an
// iteration holds all of them, so the search overshoots the limit by no more than its last
// iteration.
TEST(SearchProtocol, NodeLimitEndsTheIterations)
{
    constexpr unsigned long long limit = 200000;
    SearchSession engine;
    for (const char *threads : {"1", "4", "8"}) {
        engine.send(std::string("setoption name Threads value ") + threads);
        Lines lines = engine.search({"position startpos", "go nodes 200000"});
        ASSERT_TRUE(endsSearch(lines)) << threads;
        std::vector<unsigned long long> counts;
        for (const std::string &line : lines) {
            unsigned long long nodes;
            if (sscanf(line.c_str(), "info time %*u nodes %llu", &nodes) == 1)
                counts.push_back(nodes);
        }
        ASSERT_GE(counts.size(), 2u) << threads;
        EXPECT_GE(counts.back(), limit) << threads;
        EXPECT_LT(counts[counts.size() - 2], limit) << threads;
    }
}

TEST(SearchProtocol, PonderIgnoresItsTimeOutUntilPonderHit)
{
    SearchSession engine;
    engine.send("go ponder wtime 1000 btime 1000");
    EXPECT_EQ(countPrefix(engine.readFor(Quiet), "bestmove"), 0u);
    EXPECT_TRUE(endsSearch(engine.search({"ponderhit"})));
}

TEST(SearchProtocol, PonderHitBeforeTheBudgetContinuesTheSearch)
{
    SearchSession engine;
    auto start = SearchSession::Clock::now();
    engine.send("go ponder movetime 1500");
    Lines lines = engine.search({"ponderhit"});
    EXPECT_TRUE(endsSearch(lines));
    EXPECT_GE(SearchSession::Clock::now() - start, 1500ms);
}

TEST(SearchProtocol, StopWhilePonderingAnswers)
{
    SearchSession engine;
    engine.send("go ponder wtime 60000 btime 60000");
    engine.readFor(100ms);
    EXPECT_TRUE(endsSearch(engine.search({"stop"})));
}

// Searches that need no iteration answer at once, also when told to search forever or to ponder.
TEST(SearchProtocol, PositionsWithoutChoiceAnswerAtOnce)
{
    struct Case {
        const char *position;
        Lines answer;
    };
    const Case cases[] = {
        {OneLegalMove, {"bestmove h1g2 "}},
        {"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
         {"info string in given position can not make any move!", "bestmove (none)"}},
        {"position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",
         {"info string in given position can not make any move!", "bestmove (none)"}},
    };
    SearchSession engine;
    engine.send("setoption name Ponder value true");
    engine.readLine();
    for (const Case &c : cases)
        for (const char *go : {"go depth 10", "go infinite", "go ponder wtime 1000 btime 1000"})
            EXPECT_EQ(engine.search({c.position, go}), c.answer) << c.position << " " << go;
}

// A third repetition at the root is searched and answered like any other position.
TEST(SearchProtocol, RepeatedRootPositionIsSearched)
{
    SearchSession engine;
    Lines lines = engine.search({"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", "go depth 5"});
    EXPECT_EQ(countPrefix(lines, "info depth 5"), 1u);
    EXPECT_TRUE(endsSearch(lines));
}

TEST(SearchProtocol, PonderMoveOnlyWithPonderOnAndAContinuation)
{
    struct Case {
        const char *ponder;
        const char *position;
        const char *pattern;
    };
    const Case cases[] = {
        {"false", "position startpos", "bestmove [a-h][1-8][a-h][1-8] "},
        {"true", "position startpos", "bestmove [a-h][1-8][a-h][1-8] ponder [a-h][1-8][a-h][1-8] "},
        {"true", MateInOne, "bestmove a1a8 "},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        engine.send(std::string("setoption name Ponder value ") + c.ponder);
        engine.readLine();
        std::optional<std::string> answer = bestMoveLine(engine.search({c.position, "go depth 6"}));
        ASSERT_TRUE(answer) << c.position;
        EXPECT_TRUE(std::regex_match(*answer, std::regex(c.pattern))) << c.ponder << " " << c.position << ": " << *answer;
    }
}

// The first move of every principal variation reported, in the order reported.
std::vector<std::string> variationMoves(const Lines &lines)
{
    static const std::regex variation("^info .* pv ([a-h][1-8][a-h][1-8][nbrq]?) .*");
    std::vector<std::string> moves;
    std::smatch match;
    for (const std::string &line : lines)
        if (std::regex_match(line, match, variation))
            moves.push_back(match[1].str());
    return moves;
}

// "go searchmoves" chooses among the listed moves alone, with the master and its workers alike and
// in every principal variation; a word that names no legal move is left out and said so, and
// with none of the moves legal every move is searched. MultiPV counts the moves searched, and the
// option keeps its value for later searches.
TEST(SearchProtocol, SearchMovesChoosesAmongTheListedMoves)
{
    struct Case {
        int multiPv;
        const char *go;
        Lines said;                        // the lines before the search's own
        std::vector<std::string> allowed;  // none: any move
        int variations;                    // per report
    };
    const Case cases[] = {
        {1, "go depth 7 searchmoves a2a3 h2h4", {}, {"a2a3", "h2h4"}, 1},
        {1, "go searchmoves h2h4 a2a3 depth 7", {}, {"a2a3", "h2h4"}, 1},
        {1, "go depth 6 searchmoves e2e5 b1a3 B1A3 b1a3", {"info string searchmoves: e2e5 is not a legal move"},
         {"b1a3"}, 1},
        {1, "go depth 6 searchmoves e7e5 a1a2",
         {"info string searchmoves: e7e5 is not a legal move", "info string searchmoves: a1a2 is not a legal move",
          "info string searchmoves: no legal move listed, searching all moves"},
         {}, 1},
        {1, "go depth 6 searchmoves", {"info string searchmoves: no legal move listed, searching all moves"}, {}, 1},
        {3, "go depth 6 searchmoves g2g3 b2b3", {}, {"g2g3", "b2b3"}, 2},
        {3, "go depth 6", {}, {}, 3},
    };
    SearchSession engine;
    for (int threads : {1, 2}) {
        engine.send("setoption name Threads value " + std::to_string(threads));
        engine.readLine();
        for (const Case &c : cases) {
            const std::string what = std::to_string(threads) + " threads, MultiPV " + std::to_string(c.multiPv) +
                                     ", " + c.go;
            engine.send("setoption name MultiPV value " + std::to_string(c.multiPv));
            engine.readLine();
            Lines lines = engine.search({"position startpos", c.go});
            ASSERT_TRUE(endsSearch(lines)) << what;
            ASSERT_GE(lines.size(), c.said.size()) << what;
            EXPECT_EQ(Lines(lines.begin(), lines.begin() + c.said.size()), c.said) << what;
            EXPECT_EQ(countPrefix(lines, "info string"), c.said.size()) << what;
            EXPECT_EQ(countPrefix(lines, "info depth 6"), 1u) << what;
            std::vector<std::string> moves = variationMoves(lines);
            ASSERT_FALSE(moves.empty()) << what;
            std::string best = lines.back().substr(strlen("bestmove "), 4);
            if (!c.allowed.empty()) {
                moves.push_back(best);
                for (const std::string &move : moves)
                    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), move), c.allowed.end())
                        << what << ": " << move;
            }
            auto containing = [&lines](const std::string &text) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&text](const std::string &line) { return line.find(text) != std::string::npos; });
            };
            if (c.variations == 1) {
                EXPECT_EQ(containing(" multipv "), 0) << what;
            } else {
                EXPECT_GT(containing(" multipv " + std::to_string(c.variations) + " "), 0) << what;
                EXPECT_EQ(containing(" multipv " + std::to_string(c.variations + 1) + " "), 0) << what;
            }
        }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

TEST(SearchProtocol, QuitDuringASearchAnswersItFirst)
{
    SearchSession engine;
    engine.send("go infinite");
    engine.readFor(100ms);
    engine.send("quit");
    EXPECT_TRUE(endsSearch(engine.readSearch()));
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

// Rebuilding the table or the workers ends the search first, so its answer comes before the
// option's reply.
TEST(SearchProtocol, TableOptionsEndARunningSearchFirst)
{
    struct Case {
        const char *option;
        Lines reply;
    };
    const Case cases[] = {
        {"setoption name Hash value 16", {"info string Hash set to 16", "readyok"}},
        {"setoption name Clear Hash", {"readyok"}},
        {"setoption name Threads value 2", {"info string Threads set to 2", "readyok"}},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        engine.send("go infinite");
        engine.readFor(100ms);
        Lines lines = engine.search({c.option});
        EXPECT_TRUE(endsSearch(lines)) << c.option;
        EXPECT_EQ(countPrefix(lines, "info string"), 0u) << c.option;
        engine.send("isready");
        EXPECT_EQ(engine.readUntil("readyok"), c.reply) << c.option;
        EXPECT_TRUE(endsSearch(engine.search({"go depth 5"}))) << c.option;
    }
}

}  // namespace
