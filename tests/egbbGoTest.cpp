#include "bit.h"
#include "egbbdll.h"
#include "engineTables.h"
#include "movegenerator.h"
#include "piece.h"
#include "platformTexts.h"
#include "position.h"
#include "searchSession.h"
#include "syzygyDirectory.h"
#include "temporaryDirectory.h"
#include "uci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = SearchSession::Lines;

// The build's bitbase directory: our library and links to the installed Gaviota tables.
const std::string Bitbases = OSTREVAN_EGBB;

// A stand-in library that writes each call of load_egbb_5men on standard error.
const std::string LoggingLibrary = std::string(OSTREVAN_EGBB_STANDINS) + "/logging";

const std::string BitbasesLoaded = "info string endgame bitbases loaded";

// The counts line after it for the build's directory (the five 3-men Gaviota tables of the
// gaviotatb package) and for a stand-in library, which reports no table.
const std::string BuildTables = "info string bitbases: 0 Syzygy, 5 Gaviota tables";
const std::string StandinTables = "info string bitbases: 0 Syzygy, 0 Gaviota tables";

// The report of a bitbase directory whose library cannot be opened by an engine in the working
// directory: the loader's reason, then the file the engine tried.
bool isNoLibraryLine(const std::string &line, const std::string &directory, const std::string &workingDirectory)
{
    const std::string library = libraryFile(directory);
    return line == "info string " + missingLibraryError(library, workingDirectory) + " (" + library + ")";
}

// The principal-variation lines of a search.
Lines variations(const Lines &lines)
{
    Lines found;
    for (const std::string &line : lines)
        if (line.find(" pv ") != std::string::npos)
            found.push_back(line);
    return found;
}

// The score of a principal-variation line, mates far beyond every other score; none without one.
std::optional<int> variationScore(const std::string &line)
{
    static const std::regex score("info (multipv [0-9]+ )?score (cp|mate) (-?[0-9]+) .*");
    constexpr int MateScale = 100000;
    std::smatch match;
    if (!std::regex_match(line, match, score))
        return std::nullopt;
    int value = std::stoi(match[3].str());
    if (match[2] == "cp")
        return value;
    return value > 0 ? MateScale - value : -MateScale - value;
}

// Every principal-variation line of the search counts bitbase hits, in its place after the score.
bool everyVariationCountsHits(const Lines &lines)
{
    static const std::regex counted("info score (cp|mate) -?[0-9]+ bbhits [1-9][0-9]* depth .*");
    Lines found = variations(lines);
    return !found.empty() && std::all_of(found.begin(), found.end(),
                                         [](const std::string &line) { return std::regex_match(line, counted); });
}

bool anyLineCountsHits(const Lines &lines)
{
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string &line) { return line.find("bbhits") != std::string::npos; });
}

class EgbbGo : public ::testing::Test {
protected:
    // Makes egbb/ of the engine's working directory the build's bitbase directory.
    void linkBitbases() { directory.link("egbb", Bitbases); }

    TemporaryDirectory directory;
};

enum Verdict { Win, Draw, Loss };

struct VerdictCase {
    const char *fen;
    Verdict verdict;  // for the side to move
};

// Scores far above any material balance: the bitbases' wins, below the mates; the wins of the
// Syzygy tables, which know no distance, lower.
constexpr int BitbaseWinBound = EgbbWinScore - 1000;
constexpr int SyzygyWinBound = EgbbSyzygyWinScore - 1000;

bool scoreIs(Verdict verdict, int score, int winBound)
{
    switch (verdict) {
    case Win: return score >= winBound;
    case Loss: return score <= -winBound;
    default: return score == 0;
    }
}

// Each position's last principal-variation line scores it for the right side, and every line of
// its search counts bitbase hits. Each search starts from an empty hash table, so that no
// position it meets is answered from an earlier search's entries instead of the bitbases.
template <size_t N>
void expectVerdicts(SearchSession &engine, const VerdictCase (&cases)[N], const char *go,
                    int winBound = BitbaseWinBound)
{
    for (const VerdictCase &c : cases) {
        Lines lines = engine.search({"setoption name Clear Hash", std::string("position fen ") + c.fen, go});
        Lines found = variations(lines);
        ASSERT_FALSE(found.empty()) << c.fen;
        std::optional<int> score = variationScore(found.back());
        ASSERT_TRUE(score) << found.back();
        EXPECT_TRUE(scoreIs(c.verdict, *score, winBound)) << c.fen << ": " << found.back();
        EXPECT_TRUE(everyVariationCountsHits(lines)) << c.fen;
    }
}

TEST_F(EgbbGo, StartUpLoadsTheBitbasesInTheWorkingDirectory)
{
    linkBitbases();
    SearchSession engine(directory.path());
    EXPECT_EQ(engine.startUp,
              Lines({BitbasesLoaded, BuildTables, "info string book (" + DefaultBookPath + ") not loaded"}));
}

// Wins, losses and draws of the reports come from the bitbases, which the reports show by their
// hit count, for both colours of the stronger side.
TEST_F(EgbbGo, EndingsScoreForTheRightSideInTheReports)
{
    const VerdictCase cases[] = {
        {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", Win},  {"8/8/8/4k3/8/8/8/4K2Q b - - 0 1", Loss},
        {"8/8/3k4/8/8/8/8/R3K3 w - - 0 1", Win},  {"8/8/3k4/8/8/8/8/R3K3 b - - 0 1", Loss},
        {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", Win},  {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", Loss},
        {"2q1k3/8/8/8/8/8/8/4K3 b - - 0 1", Win}, {"4k3/8/8/8/8/8/8/2N1K3 w - - 0 1", Draw},
        {"4k3/8/8/8/8/8/8/2N1K3 b - - 0 1", Draw}, {"4k3/8/8/8/2b5/8/8/4K3 w - - 0 1", Draw},
        {"4k3/8/8/8/2b5/8/8/4K3 b - - 0 1", Draw},
    };
    linkBitbases();
    SearchSession engine(directory.path());
    expectVerdicts(engine, cases, "go depth 6");
}

// With "UCI_ShowWDL" on every line of a bitbase ending is certain for the side to move: a win, a
// loss or a draw, a drawn ending with a pawn up included.
TEST_F(EgbbGo, BitbaseEndingsShowCertainRates)
{
    const struct {
        const char *fen;
        const char *wdl;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", " wdl 1000 0 0 "},
        {"8/8/8/4k3/8/8/8/4K2Q b - - 0 1", " wdl 0 0 1000 "},
        {"k7/8/8/8/8/8/P7/K7 w - - 0 1", " wdl 0 1000 0 "},
        {"4k3/8/8/8/8/8/8/2N1K3 b - - 0 1", " wdl 0 1000 0 "},
    };
    linkBitbases();
    SearchSession engine(directory.path());
    engine.send("setoption name UCI_ShowWDL value true");
    EXPECT_EQ(engine.readLine(), "info string UCI_ShowWDL set to true");
    for (const auto &c : cases) {
        Lines found = variations(engine.search({"setoption name Clear Hash", std::string("position fen ") + c.fen,
                                                "go depth 6"}));
        ASSERT_FALSE(found.empty()) << c.fen;
        for (const std::string &line : found)
            EXPECT_NE(line.find(c.wdl), std::string::npos) << c.fen << ": " << line;
    }
}

// With the Syzygy tables alone the engine says so at start-up, and the reports score 4-men endings
// as the tables have them, for both colours of the stronger side, with one search thread and four.
TEST_F(EgbbGo, SyzygyTablesAloneScoreFourMenEndings)
{
    const VerdictCase cases[] = {
        {"8/8/8/4k3/3r4/8/8/4K2Q w - - 0 1", Win},  {"8/8/8/4k3/3r4/8/8/4K2Q b - - 0 1", Loss},
        {"4k3/7r/8/8/8/8/R7/4K3 w - - 0 1", Draw},  {"4kq2/8/8/8/8/8/8/3QK3 w - - 0 1", Draw},
        {"4k3/8/8/8/2b5/8/8/2N1K3 w - - 0 1", Draw}, {"4k3/8/8/8/2b5/8/8/2N1K3 b - - 0 1", Draw},
        {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", Draw},  {"4k3/8/8/8/8/8/8/2BBK3 w - - 0 1", Win},
        {"4k3/8/8/8/8/8/8/1NB1K3 b - - 0 1", Loss},  {"4k3/pp6/8/8/8/8/8/4K3 b - - 0 1", Win},
        {"4k3/pp6/8/8/8/8/8/4K3 w - - 0 1", Loss},
    };
    SyzygyDirectory syzygy;
    directory.link("egbb", syzygy.path());
    SearchSession engine(directory.path());
    EXPECT_EQ(engine.startUp, Lines({BitbasesLoaded, "info string bitbases: 35 Syzygy, 0 Gaviota tables",
                                     "info string book (" + DefaultBookPath + ") not loaded"}));
    expectVerdicts(engine, cases, "go depth 6", SyzygyWinBound);
    engine.search({"setoption name Threads value 4", "position startpos", "go depth 1"});
    expectVerdicts(engine, cases, "go depth 8", SyzygyWinBound);
}

// Damaged tables are named at start-up and left out, all Syzygy tables when one is cut short at a
// length their prober would read; the engine searches their endings on its own and with the
// tables it has.
TEST_F(EgbbGo, DamagedSyzygyTablesLeaveTheEngineSearching)
{
    struct Case {
        std::vector<std::pair<std::string, uintmax_t>> cuts;  // tables and the lengths they are cut to
        Lines reports;
        int tables;
    };
    // KQvKR's header is cut off; KRvKR has a length the prober refuses; 12944 - 64 bytes is a
    // length it takes.
    const Case cases[] = {
        {{{"KRvKR.rtbw", 1000}}, {"info string Syzygy table " + fileInDirectory(DefaultBitbasesPath, "KRvKR.rtbw") + " not read: damaged or incomplete"}, 34},
        {{{"KQvKR.rtbw", 80}, {"KRvKR.rtbw", 1000}},
         {"info string Syzygy tables not read: " + fileInDirectory(DefaultBitbasesPath, "KQvKR.rtbw") + " is cut short"},
         0},
        {{{"KRvKR.rtbw", 12944 - 64}}, {}, 35},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        for (const auto &cut : c.cuts)
            names.push_back(cut.first);
        SyzygyDirectory syzygy(names);
        for (const auto &cut : c.cuts)
            std::filesystem::resize_file(syzygy / cut.first, cut.second);
        TemporaryDirectory working;
        working.link("egbb", syzygy.path());
        SearchSession engine(working.path());
        SCOPED_TRACE(testing::PrintToString(engine.startUp));
        for (const std::string &report : c.reports)
            EXPECT_EQ(std::count(engine.startUp.begin(), engine.startUp.end(), report), 1) << report;
        ASSERT_GE(engine.startUp.size(), 3u);
        EXPECT_EQ(Lines(engine.startUp.end() - 3, engine.startUp.end() - 1),
                  Lines({BitbasesLoaded,
                         "info string bitbases: " + std::to_string(c.tables) + " Syzygy, 0 Gaviota tables"}));
        for (const char *fen : {"4k3/8/8/8/2r5/8/8/3QK3 w - - 0 1", "4k3/7r/8/8/8/8/R7/4K3 w - - 0 1"}) {
            Lines lines = engine.search({std::string("position fen ") + fen, "go depth 8"});
            EXPECT_FALSE(variations(lines).empty()) << fen;
            EXPECT_TRUE(std::regex_match(lines.back(), std::regex("bestmove [a-h][1-8][a-h][1-8] "))) << fen;
        }
        engine.send("isready");
        EXPECT_EQ(engine.readUntil("readyok"), Lines({"readyok"}));
    }
}

// Worker threads probe the bitbases at the same time as the master: the verdicts and the hit
// counts are the same as with one thread.
TEST_F(EgbbGo, WorkersProbeTheBitbasesToo)
{
    const VerdictCase cases[] = {
        {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", Win},
        {"8/8/3k4/8/8/8/8/R3K3 b - - 0 1", Loss},
        {"4k3/8/8/8/8/8/8/2N1K3 w - - 0 1", Draw},
    };
    linkBitbases();
    SearchSession engine(directory.path());
    engine.search({"setoption name Threads value 4", "position startpos", "go depth 1"});
    expectVerdicts(engine, cases, "go depth 8");
}

// The count starts again with every search: one that reaches no position of five men or fewer
// shows none.
TEST_F(EgbbGo, HitsAreCountedPerSearch)
{
    linkBitbases();
    SearchSession engine(directory.path());
    const char *kqk = "position fen 8/8/8/4k3/8/8/8/4K2Q w - - 0 1";
    EXPECT_TRUE(everyVariationCountsHits(engine.search({kqk, "go depth 6"})));
    Lines opening = engine.search({"position startpos", "go depth 6"});
    EXPECT_FALSE(variations(opening).empty());
    EXPECT_FALSE(anyLineCountsHits(opening));
    EXPECT_TRUE(everyVariationCountsHits(engine.search({kqk, "go depth 6"})));
}

// Without the library the engine says why at start-up, never probes and plays on with its own
// knowledge of these endings.
TEST_F(EgbbGo, WithoutTheLibraryTheEnginePlaysWithoutBitbases)
{
    SearchSession engine(directory.path());
    ASSERT_EQ(engine.startUp.size(), EngineProcess::StartUpLines);
    EXPECT_TRUE(isNoLibraryLine(engine.startUp[0], DefaultBitbasesPath, directory.path())) << engine.startUp[0];
    for (const char *fen : {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", "8/8/3k4/8/8/8/8/R3K3 b - - 0 1",
                            "4k3/8/8/8/8/8/8/2N1K3 w - - 0 1"}) {
        Lines lines = engine.search({std::string("position fen ") + fen, "go depth 6"});
        EXPECT_FALSE(variations(lines).empty()) << fen;
        EXPECT_FALSE(anyLineCountsHits(lines)) << fen;
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("bestmove [a-h][1-8][a-h][1-8] "))) << fen;
    }
}

// Each option loads the bitbases again and says so; a directory without the library leaves the
// engine without bitbases until one with it is named.
TEST_F(EgbbGo, EitherOptionLoadsTheBitbasesAgain)
{
    struct Case {
        std::string option;
        Lines reply;     // the reply, up to "readyok"
        bool bitbases;  // whether a search then asks them
    };
    const std::string nowhere = directory / "nowhere";
    const Case cases[] = {
        {"Bitbases Cache Size value 32",
         {"info string Bitbases Cache Size set to 32", BitbasesLoaded, BuildTables},
         true},
        {"Bitbases Path value " + nowhere, {}, false},
        {"Bitbases Cache Size value 8", {"info string Bitbases Cache Size set to 8"}, false},
        {"Bitbases Path value " + Bitbases, {BitbasesLoaded, BuildTables}, true},
        {"Bitbases Path value " + Bitbases + G_DIR_SEPARATOR_S, {BitbasesLoaded, BuildTables}, true},
    };
    linkBitbases();
    SearchSession engine(directory.path());
    for (const Case &c : cases) {
        engine.send("setoption name " + c.option);
        engine.send("isready");
        Lines reply = engine.readUntil("readyok");
        ASSERT_FALSE(reply.empty()) << c.option;
        reply.pop_back();
        if (c.bitbases)
            EXPECT_EQ(reply, c.reply) << c.option;
        else {
            ASSERT_EQ(reply.size(), c.reply.size() + 1) << c.option;
            EXPECT_TRUE(std::equal(c.reply.begin(), c.reply.end(), reply.begin())) << c.option;
            EXPECT_TRUE(isNoLibraryLine(reply.back(), nowhere, directory.path())) << reply.back();
        }
        Lines lines = engine.search({"position fen 8/8/8/4k3/8/8/8/4K2Q w - - 0 1", "go depth 6"});
        EXPECT_EQ(anyLineCountsHits(lines), c.bitbases) << c.option;
    }
}

// The library gets the directory, the cache size in bytes and the load type with every load.
TEST_F(EgbbGo, EveryLoadHandsTheCacheSizeInBytes)
{
    SearchSession engine(directory.path());
    std::string expected;
    const auto load = [&](const std::string &option, int megabytes) {
        engine.send("setoption name " + option);
        engine.send("isready");
        Lines reply = engine.readUntil("readyok");
        ASSERT_GE(reply.size(), 3u) << option;
        EXPECT_EQ(Lines(reply.end() - 3, reply.end() - 1), Lines({BitbasesLoaded, StandinTables})) << option;
        expected += "load_egbb_5men(" + LoggingLibrary + ", " + std::to_string(megabytes * 1048576) + ", 2)\n";
        EXPECT_EQ(engine.errors(), expected) << option;
    };
    load("Bitbases Path value " + LoggingLibrary, 16);
    for (int megabytes : {1, 100, 256})
        load("Bitbases Cache Size value " + std::to_string(megabytes), megabytes);
}

// Loading the bitbases again while a search runs ends the search first: its answer comes before
// the option's reply.
TEST_F(EgbbGo, BitbaseOptionsEndARunningSearchFirst)
{
    struct Case {
        std::string option;
        Lines reply;
    };
    const Case cases[] = {
        {"Bitbases Path value " + Bitbases, {BitbasesLoaded, BuildTables}},
        {"Bitbases Cache Size value 4", {"info string Bitbases Cache Size set to 4", BitbasesLoaded, BuildTables}},
    };
    linkBitbases();
    SearchSession engine(directory.path());
    for (const Case &c : cases)
        for (const char *go : {"go infinite", "go ponder wtime 60000 btime 60000"}) {
            engine.send("position fen 4k3/4r3/8/8/8/8/4R3/4K2Q w - - 0 1");
            engine.send(go);
            EXPECT_EQ(countPrefix(engine.readFor(200ms), "bestmove"), 0u) << c.option << " " << go;
            Lines lines = engine.search({"setoption name " + c.option});
            EXPECT_TRUE(bestMoveLine(lines)) << c.option << " " << go;
            EXPECT_EQ(countPrefix(lines, "info string"), 0u) << c.option << " " << go;
            engine.send("isready");
            Lines reply = engine.readUntil("readyok");
            reply.pop_back();
            EXPECT_EQ(reply, c.reply) << c.option << " " << go;
        }
}

// The game of a position the test follows itself, the moves played in the engine's words.
class Game {
public:
    explicit Game(const char *start) : fen(start)
    {
        tablesInit();
        positionSetFen(&position, start);
    }

    std::string command() const { return "position fen " + fen + (moves.empty() ? "" : " moves" + moves); }

    void play(const std::string &move)
    {
        stringMovesDo(&position, move.c_str());
        moves += " " + move;
    }

    bool isMate()
    {
        RootMoveList list;
        rootMovesGenerate(&position, &list);
        return list.count == 0 && position.inCheck;
    }

    int men() const { return bitCount(position.pieces[WHITE] | position.pieces[BLACK]); }

private:
    std::string fen, moves;
    Position position;
};

// Plays each game from its start with the engine on both sides, searching each move to depth 8,
// until one side is mated or either has made movesBound moves, and expects the mate; the men on
// the board never rise above the start's, and end as men when that is given.
void expectMates(SearchSession &engine, std::initializer_list<const char *> starts, int movesBound,
                 std::optional<int> men = std::nullopt)
{
    for (const char *start : starts) {
        Game game(start);
        int startMen = game.men();
        for (int plies = 0; !game.isMate() && plies < 2 * movesBound; plies++) {
            Lines lines = engine.search({game.command(), "go depth 8"});
            std::smatch answer;
            ASSERT_TRUE(std::regex_match(lines.back(), answer, std::regex("bestmove ([a-h][1-8][a-h][1-8][qrbn]?) ")))
                << start << " after" << game.command() << ": " << lines.back();
            game.play(answer[1].str());
            EXPECT_LE(game.men(), startMen) << game.command();
        }
        EXPECT_TRUE(game.isMate()) << game.command();
        if (men) {
            EXPECT_EQ(game.men(), *men) << game.command();
        }
    }
}

// With the bitbases the engine mates, playing both sides: the defence is the engine's own, so the
// winning side has to find the mate against the longest resistance. No such ending needs more than
// 16 moves to mate; the bound leaves the search room to spare and stays clear of the 50-move rule.
TEST_F(EgbbGo, EngineMatesFromKqkAndKrk)
{
    linkBitbases();
    SearchSession engine(directory.path());
    expectMates(engine,
                {"8/8/8/4k3/8/8/8/4K2Q w - - 0 1", "8/8/8/3k4/8/8/8/R3K3 w - - 0 1", "4k3/8/8/8/8/8/r7/4K3 b - - 0 1",
                 "8/8/8/3K4/8/8/2r5/7k w - - 0 1"},
                40, 3);
}

// With the Syzygy tables alone, which say who wins but not how soon, the engine still converts won
// endings, playing both sides: it promotes, wins the rook or drives the king into the bishop's
// corner, and mates within the 50 moves the rule allows.
TEST_F(EgbbGo, EngineConvertsWinsWithSyzygyTablesAlone)
{
    SyzygyDirectory syzygy;
    directory.link("egbb", syzygy.path());
    SearchSession engine(directory.path());
    expectMates(engine,
                {"4k3/8/3K4/3P4/8/8/8/8 w - - 0 1", "8/8/8/4k3/3r4/8/8/4K2Q w - - 0 1", "8/8/8/4k3/8/8/8/1NB1K3 w - - 0 1",
                 "8/8/8/3k4/8/8/8/R3K3 w - - 0 1"},
                50);
}

}  // namespace
