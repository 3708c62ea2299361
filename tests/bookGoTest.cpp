#include "book.h"
#include "debianBook.h"
#include "engineTables.h"
#include "platformTexts.h"
#include "position.h"
#include "searchSession.h"
#include "temporaryDirectory.h"
#include "uci.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = SearchSession::Lines;

const std::string StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A game position: a FEN and the moves played from it.
struct GamePosition {
    std::string fen;
    std::string moves;

    std::string command() const { return "position fen " + fen + (moves.empty() ? "" : " moves " + moves); }

    // The moves the book lists here, read from the book by the test itself.
    std::map<std::string, int> listed() const
    {
        tablesInit();
        Position position;
        positionSetFen(&position, fen.c_str());
        stringMovesDo(&position, moves.c_str());
        return debianBookMoves(getBookKey(&position));
    }
};

const GamePosition Start{StartFen, ""};
const GamePosition RuyLopez{StartFen, "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6"};

// The move of an answer that is a "bestmove" line alone, without a ponder move; "" otherwise.
std::string bookAnswer(const Lines &lines)
{
    static const std::regex answer("bestmove ([a-h][1-8][a-h][1-8][nbrq]?) ");
    std::smatch match;
    return lines.size() == 1 && std::regex_match(lines[0], match, answer) ? match[1].str() : "";
}

class BookGo : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_file_test(DebianBook, G_FILE_TEST_EXISTS))
            GTEST_SKIP() << DebianBook << " is not installed";
    }

    // Names the book file and expects the engine's report on it.
    static void setBookFile(SearchSession &engine, const std::string &path, bool loaded)
    {
        engine.send("setoption name Book File value " + path);
        EXPECT_EQ(engine.readLine(), "info string book (" + path + (loaded ? ") loaded" : ") not loaded"));
    }

    // Sends an option whose reply is one "info string" line and reads it.
    static void setOption(SearchSession &engine, const std::string &name, const std::string &value)
    {
        engine.send("setoption name " + name + " value " + value);
        EXPECT_EQ(engine.readLine(), "info string " + name + " set to " + value);
    }

    TemporaryDirectory directory;
};

// Every kind of "go" is answered from the book at once: an infinite, a pondering or a long timed
// search would otherwise not answer before the read gives up. With "Ponder" on the answer still
// has no ponder move.
TEST_F(BookGo, GoAnswersAtOnceWithAMoveTheBookLists)
{
    const GamePosition positions[] = {
        Start,
        {StartFen, "e2e4"},
        {StartFen, "d2d4 g8f6 c2c4"},
        {StartFen, "e2e4 c7c5 g1f3"},
        RuyLopez,
        {"rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", ""},
    };
    const char *goes[] = {"go", "go depth 12", "go infinite", "go ponder wtime 60000 btime 60000",
                          "go movetime 60000", "go wtime 60000 btime 60000 winc 1000 binc 1000"};
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    setOption(engine, "Ponder", "true");
    for (const GamePosition &position : positions) {
        const std::map<std::string, int> listed = position.listed();
        ASSERT_FALSE(listed.empty()) << position.command();
        for (const char *go : goes) {
            Lines lines = engine.search({position.command(), go}, 10s);
            std::string move = bookAnswer(lines);
            EXPECT_TRUE(listed.count(move)) << position.command() << " " << go << ": " << testing::PrintToString(lines);
        }
    }
}

// A choice among some moves is searched, whether the book lists them or not.
TEST_F(BookGo, SearchMovesIsSearchedNotAnsweredFromTheBook)
{
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    for (const char *go : {"go depth 5 searchmoves a2a3", "go depth 5 searchmoves e2e4 d2d4"}) {
        Lines lines = engine.search({Start.command(), go});
        EXPECT_EQ(countPrefix(lines, "info depth 5"), 1u) << go << ": " << testing::PrintToString(lines);
        ASSERT_FALSE(lines.empty()) << go;
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(std::string("bestmove (") +
                                                              (strstr(go, "a2a3") ? "a2a3" : "e2e4|d2d4") + ") ")))
            << go << ": " << lines.back();
    }
}

// The default book is opened at start-up, before the first command is answered.
TEST_F(BookGo, StartUpOpensTheBookInTheWorkingDirectory)
{
    directory.link("performance.bin", DebianBook);
    SearchSession engine(directory.path());
    ASSERT_EQ(engine.startUp.size(), EngineProcess::StartUpLines);
    EXPECT_EQ(engine.startUp[1], "info string book (" + DefaultBookPath + ") loaded");
    EXPECT_TRUE(Start.listed().count(bookAnswer(engine.search({Start.command(), "go infinite"}))));
}

// The book writes castling as the king taking its own rook; the engine plays it as the king's
// move. Castling holds nine tenths of the weight here: 200 answers without it would happen with a
// probability below 10^-200.
TEST_F(BookGo, CastlingFromTheBookIsTheKingsMove)
{
    constexpr int Answers = 200;
    const std::map<std::string, int> listed = RuyLopez.listed();
    ASSERT_TRUE(listed.count("e1g1"));
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    bool castled = false;
    for (int i = 0; i < Answers && !castled; i++) {
        std::string move = bookAnswer(engine.search({RuyLopez.command(), "go"}));
        ASSERT_TRUE(listed.count(move)) << move;
        castled = move == "e1g1";
    }
    EXPECT_TRUE(castled);
}

// Each listed move comes about as often as its share of the weights says. The engine's generator
// is seeded anew in every run, so the bounds are six standard deviations and three answers wide
// on either side: a correct engine falls outside them less than once in ten million runs, while
// an even choice, a choice of the first or last entry or a choice that ignores the weights falls
// far outside.
TEST_F(BookGo, ChoiceFollowsTheWeights)
{
    constexpr int Answers = 600;
    constexpr double Deviations = 6, Slack = 3;
    const std::map<std::string, int> listed = Start.listed();
    double total = 0;
    for (const auto &[move, weight] : listed)
        total += weight;
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    engine.send(Start.command());
    std::map<std::string, int> counts;
    for (int i = 0; i < Answers; i++) {
        std::string move = bookAnswer(engine.search({"go"}));
        ASSERT_TRUE(listed.count(move)) << move;
        counts[move]++;
    }
    for (const auto &[move, weight] : listed) {
        double share = weight / total, expected = Answers * share;
        double bound = Deviations * std::sqrt(Answers * share * (1 - share)) + Slack;
        EXPECT_NEAR(counts[move], expected, bound) << move << " of weight " << weight;
    }
}

// "OwnBook" false searches although the book stays open; true again uses the same book without
// opening it anew.
TEST_F(BookGo, OwnBookSwitchesBetweenTheBookAndTheSearch)
{
    const std::map<std::string, int> listed = Start.listed();
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    setOption(engine, "OwnBook", "false");
    Lines searched = engine.search({Start.command(), "go depth 5"});
    EXPECT_EQ(countPrefix(searched, "info depth 5"), 1u);
    EXPECT_TRUE(bestMoveLine(searched));
    engine.send("setoption name OwnBook value true");
    engine.send("isready");
    EXPECT_EQ(engine.readUntil("readyok"), (Lines{"info string OwnBook set to true", "readyok"}));
    EXPECT_TRUE(listed.count(bookAnswer(engine.search({"go depth 5"}))));
}

// Without a book, at start-up or after naming a file that is missing, the engine searches.
TEST_F(BookGo, MissingBookIsNotLoadedAndTheEngineSearches)
{
    const std::string missing = directory / "missing.bin";
    SearchSession engine(directory.path());
    ASSERT_EQ(engine.startUp.size(), EngineProcess::StartUpLines);
    EXPECT_EQ(engine.startUp[1], "info string book (" + DefaultBookPath + ") not loaded");
    for (bool loadFirst : {false, true}) {
        if (loadFirst)
            setBookFile(engine, DebianBook, true);
        setBookFile(engine, missing, false);
        Lines lines = engine.search({Start.command(), "go depth 5"});
        EXPECT_EQ(countPrefix(lines, "info depth 5"), 1u) << loadFirst;
        EXPECT_TRUE(bestMoveLine(lines)) << loadFirst;
    }
}

// A search outside the book runs with the book open; naming a book while it runs ends it first:
// its answer comes before the book's report, and the new book answers the next "go".
TEST_F(BookGo, BookFileChangeDuringASearchEndsTheSearchFirst)
{
    const GamePosition outOfBook{"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "a2a3 h7h6 h2h3"};
    ASSERT_TRUE(outOfBook.listed().empty());
    const std::map<std::string, int> listed = Start.listed();
    SearchSession engine(directory.path());
    setBookFile(engine, DebianBook, true);
    for (const char *go : {"go infinite", "go ponder wtime 60000 btime 60000"}) {
        engine.send(outOfBook.command());
        engine.send(go);
        EXPECT_EQ(countPrefix(engine.readFor(200ms), "bestmove"), 0u) << go;
        Lines lines = engine.search({std::string("setoption name Book File value ") + DebianBook});
        EXPECT_TRUE(bestMoveLine(lines)) << go;
        EXPECT_EQ(countPrefix(lines, "info string"), 0u) << go;
        EXPECT_EQ(engine.readLine(), std::string("info string book (") + DebianBook + ") loaded") << go;
        EXPECT_TRUE(listed.count(bookAnswer(engine.search({Start.command(), "go infinite"})))) << go;
    }
}

}  // namespace
