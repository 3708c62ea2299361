// The engine under protocol abuse through its binary: floods, huge commands, odd bytes and a
// vanishing interface. Each is met by the engine's ordinary answers, never by a hang or a crash.
#include "searchSession.h"

#include "init.h"
#include "move.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = SearchSession::Lines;

// Time for a search to get going before the abuse starts.
constexpr auto Settle = 100ms;

// Every line the engine writes is whole: an answer, a report or an option's reply, never a mix.
bool isWholeLine(const std::string &line)
{
    static const std::regex pattern(
        "readyok|bestmove ([a-h][1-8]){2}[qrbn]? (ponder ([a-h][1-8]){2}[qrbn]? )?|bestmove \\(none\\)|info .*");
    return std::regex_match(line, pattern);
}

void expectWholeLines(const Lines &lines)
{
    for (const std::string &line : lines)
        EXPECT_TRUE(isWholeLine(line)) << "[" << line << "]";
}

void expectCleanQuit(SearchSession &engine)
{
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

// Lines up to the readies-th "readyok"; fewer when a line does not come in time.
Lines readUntilAnswered(SearchSession &engine, int readies)
{
    Lines lines;
    while (readies > 0) {
        std::optional<std::string> line = engine.readLine();
        if (!line)
            break;
        readies -= *line == "readyok";
        lines.push_back(*line);
    }
    return lines;
}

std::string repeated(const std::string &lines, int times)
{
    std::string burst;
    for (int i = 0; i < times; i++)
        burst += lines;
    return burst;
}

class ProtocolAbuse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }

    static std::string moveText(Move move)
    {
        char text[6];
        moveToString(move, text);
        return text;
    }

    // A game of random legal moves from the start position, played on the record as the
    // position command plays it; empty when it ends in mate or stalemate before its length.
    static std::vector<std::string> randomGame(unsigned seed, size_t plies, Position &position)
    {
        std::mt19937 random(seed);
        std::vector<std::string> game;
        positionStartPosition(&position);
        RootMoveList list;
        while (game.size() < plies) {
            rootMovesGenerate(&position, &list);
            if (list.count == 0)
                return {};
            Move move = list.moves[random() % unsigned(list.count)].move;
            game.push_back(moveText(move));
            moveDo(&position, move);
            moveHistoryTrim(&position);
        }
        return game;
    }

    static bool isLegal(Position &position, const std::string &word)
    {
        RootMoveList list;
        rootMovesGenerate(&position, &list);
        for (int i = 0; i < list.count; i++)
            if (moveText(list.moves[i].move) == word)
                return true;
        return false;
    }

    // The move of a "bestmove" line, legal in the position.
    static bool answersLegally(Position &position, const std::optional<std::string> &answer)
    {
        if (!answer || !answer->starts_with("bestmove "))
            return false;
        std::string move = answer->substr(std::string("bestmove ").size());
        return isLegal(position, move.substr(0, move.find(' ')));
    }

    static std::string joined(const std::vector<std::string> &moves)
    {
        std::string text;
        for (const std::string &move : moves)
            text += " " + move;
        return text;
    }
};

// Sent in one write, so the engine reads them back to back. A "go" without its own "stop" is
// ended by the next "go"; the closing "stop" ends the last search before "readyok".
TEST_F(ProtocolAbuse, GoFloodsAnswerEveryGoExactlyOnce)
{
    struct Case {
        const char *lines;
        int gos;  // in lines
    };
    const Case cases[] = {
        {"go infinite\nstop\n", 1},
        {"go depth 3\nstop\n", 1},
        {"go\n", 1},
        {"go movetime 1\n", 1},
        {"go wtime 20 btime 20\nstop\nstop\n", 1},
        {"go ponder wtime 1000 btime 1000\nponderhit\ngo infinite\n", 2},
        {"go infinite\ngo depth 1\nisready\n", 2},
    };
    constexpr int Bursts = 150;
    for (const Case &c : cases) {
        SearchSession engine;
        ASSERT_TRUE(engine.sendRaw(repeated(c.lines, Bursts) + "stop\nisready\n"));
        // The closing "stop" returns after the last answer, so the last "readyok" follows every one.
        int readies = std::string(c.lines).find("isready") == std::string::npos ? 1 : Bursts + 1;
        Lines lines = readUntilAnswered(engine, readies);
        ASSERT_FALSE(lines.empty()) << c.lines;
        EXPECT_EQ(lines.back(), "readyok") << c.lines;
        EXPECT_EQ(countPrefix(lines, "bestmove"), size_t(c.gos * Bursts)) << c.lines;
        expectWholeLines(lines);
        expectCleanQuit(engine);
    }
}

TEST_F(ProtocolAbuse, IsReadyFloodDuringASearchIsAnsweredWithoutEndingIt)
{
    constexpr int Readies = 2000;
    SearchSession engine;
    engine.send("go infinite");
    engine.readFor(Settle);
    ASSERT_TRUE(engine.sendRaw(repeated("isready\n", Readies)));
    Lines lines = readUntilAnswered(engine, Readies);
    EXPECT_EQ(countPrefix(lines, "readyok"), size_t(Readies));
    EXPECT_EQ(countPrefix(lines, "bestmove"), 0u);
    Lines search = engine.search({"stop"});
    EXPECT_TRUE(bestMoveLine(search));
    EXPECT_EQ(countPrefix(search, "bestmove"), 1u);
    expectWholeLines(lines);
    expectWholeLines(search);
    expectCleanQuit(engine);
}

// Random play covers captures, promotions, castling and en passant; the knights' shuffle makes
// every fourth position a repetition of the start.
TEST_F(ProtocolAbuse, FiveThousandPlyGamesAreSetUpAndSearched)
{
    constexpr size_t Plies = 5000;
    Position position;
    std::vector<std::string> game;
    for (unsigned seed = 1; game.empty(); seed++)
        game = randomGame(seed, Plies, position);
    Position shuffled;
    positionStartPosition(&shuffled);
    std::vector<std::string> shuffle;
    for (size_t i = 0; i < Plies / 4; i++)
        shuffle.insert(shuffle.end(), {"g1f3", "g8f6", "f3g1", "f6g8"});
    struct Case {
        std::vector<std::string> *moves;
        Position *final;
    };
    for (const Case &c : {Case{&game, &position}, Case{&shuffle, &shuffled}}) {
        SearchSession engine;
        ASSERT_TRUE(engine.send("position startpos moves" + joined(*c.moves)));
        for (const char *go : {"go depth 5", "go movetime 200"}) {
            std::optional<std::string> answer = bestMoveLine(engine.search({go}));
            EXPECT_TRUE(answersLegally(*c.final, answer)) << go << ": " << answer.value_or("no answer");
        }
        expectCleanQuit(engine);
    }
}

// Each option during an infinite search: those that rebuild what the search uses end the search
// first, so its answer comes before the option's own reply; the others are only stored and the
// search goes on until "stop".
TEST_F(ProtocolAbuse, EveryOptionSetDuringASearch)
{
    struct Case {
        const char *option;
        bool endsSearch;
    };
    const Case cases[] = {
        {"setoption name Ponder value true", false},
        {"setoption name MultiPV value 3", false},
        {"setoption name Threads value 2", true},
        {"setoption name Hash value 8", true},
        {"setoption name OwnBook value false", false},
        {"setoption name Book File value /nonexistent/book.bin", true},
        {"setoption name Bitbases Path value /nonexistent/", true},
        {"setoption name Bitbases Cache Size value 8", true},
        {"setoption name Clear Hash", true},
        {"setoption name UCI_EngineAbout value elsewhere", false},
        {"setoption name Threads value 1", true},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        engine.send("go infinite");
        engine.readFor(Settle);
        engine.send(c.option);
        engine.send("isready");
        Lines lines = engine.readUntil("readyok");
        ASSERT_FALSE(lines.empty()) << c.option;
        ASSERT_EQ(lines.back(), "readyok") << c.option;
        auto answer = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.starts_with("bestmove");
        });
        auto reply = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.starts_with("info string");
        });
        EXPECT_EQ(answer != lines.end(), c.endsSearch) << c.option;
        if (c.endsSearch)
            EXPECT_LT(answer - lines.begin(), reply - lines.begin()) << c.option;
        else
            EXPECT_TRUE(bestMoveLine(engine.search({"stop"}))) << c.option;
        expectWholeLines(lines);
    }
    expectCleanQuit(engine);
}

// Lines of a megabyte: the word and the name are echoed whole, blanks are skipped, and a game of
// two hundred thousand plies is played and searched.
TEST_F(ProtocolAbuse, MegabyteLines)
{
    constexpr size_t Megabyte = 1 << 20;
    const std::string word(Megabyte, 'x');
    std::string shuffle = "position startpos moves";
    while (shuffle.size() < Megabyte)
        shuffle += " g1f3 g8f6 f3g1 f6g8";
    struct Case {
        std::string line;
        Lines reply;  // before "readyok"
    };
    const Case cases[] = {
        {word, {"Unknown uci command:" + word}},
        {"setoption name " + word + " value 1", {"info wrong uci option name (" + word + ")"}},
        {std::string(Megabyte, ' ') + "ucinewgame", {}},
        {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 " + word, {}},
        {shuffle, {}},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        ASSERT_TRUE(engine.send(c.line));
        engine.send("isready");
        Lines expected = c.reply;
        expected.push_back("readyok");
        EXPECT_EQ(engine.readUntil("readyok"), expected) << c.line.substr(0, 40);
    }
    // After the shuffle the start position stands again, with its own moves to answer.
    ASSERT_TRUE(engine.send("go" + std::string(Megabyte, ' ') + "depth 2"));
    Position start;
    positionStartPosition(&start);
    std::optional<std::string> answer = bestMoveLine(engine.readSearch());
    EXPECT_TRUE(answersLegally(start, answer)) << answer.value_or("no answer");
    expectCleanQuit(engine);
}

// A carriage return is white space; a line is read up to its first NUL byte.
TEST_F(ProtocolAbuse, CarriageReturnsAndNulBytes)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        Lines reply;  // before the "readyok" of a following "isready"
    };
    const Case cases[] = {
        {"isready\r\n", {"readyok"}},
        {"\r\n", {}},
        {"\r\r\r\n", {}},
        {"isready\rquit\r\n", {"readyok"}},
        {"isready\0garbage\n"s, {"readyok"}},
        {"\0isready\n"s, {}},
        {"stop\r\n", {}},
        {"setoption name Hash value 32\r\n", {"info string Hash set to 32"}},
        {"setoption name Hash\0 value 16\n"s, {"info string Hash: no value given"}},
        {"xyzzy\r\n", {"Unknown uci command:xyzzy"}},
        {"position startpos moves e2e4 e7e5\r\ndebug\r\n", {}},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        ASSERT_TRUE(engine.sendRaw(c.bytes + "isready\n"));
        Lines expected = c.reply;
        expected.push_back("readyok");
        Lines lines = readUntilAnswered(engine, int(countPrefix(expected, "readyok")));
        if (c.bytes.starts_with("position"))
            EXPECT_NE(std::find(lines.begin(), lines.end(), "History: e2e4 e7e5 "), lines.end());
        else
            EXPECT_EQ(lines, expected) << c.bytes;
    }
    Lines search = engine.search({"go depth 2\r"});
    ASSERT_TRUE(bestMoveLine(search));
    expectWholeLines(search);
    expectCleanQuit(engine);
}

// An interface that goes away during a search, by closing the pipe or by "quit", still gets the
// search's answer, and the engine ends cleanly.
TEST_F(ProtocolAbuse, InputEndingDuringASearch)
{
    const char *const gos[] = {"go infinite", "go ponder wtime 100000 btime 100000", "go depth 40",
                               "go movetime 100000", "go wtime 100000 btime 100000"};
    for (const char *go : gos)
        for (bool closes : {true, false}) {
            SearchSession engine;
            engine.send(go);
            Lines lines = engine.readFor(Settle);
            if (closes)
                engine.closeInput();
            else
                engine.send("quit");
            Lines rest = engine.readSearch();
            lines.insert(lines.end(), rest.begin(), rest.end());
            EXPECT_TRUE(bestMoveLine(lines)) << go << (closes ? " closed" : " quit");
            EXPECT_EQ(countPrefix(lines, "bestmove"), 1u) << go;
            EXPECT_EQ(engine.wait(), 0) << go;
            EXPECT_EQ(engine.errors(), "") << go;
            EXPECT_EQ(engine.unreadOutput(), "") << go;
        }
    SearchSession engine;
    ASSERT_TRUE(engine.sendRaw("go infinite\n"));
    engine.closeInput();
    EXPECT_TRUE(bestMoveLine(engine.readSearch()));
    EXPECT_EQ(engine.wait(), 0);
}

}  // namespace
