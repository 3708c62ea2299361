#include "wdl.h"

#include "engineTables.h"
#include "move.h"
#include "movegenerator.h"
#include "position.h"
#include "search.h"
#include "searchSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

// The rates as a report writes them, for the messages of failed checks.
std::ostream &operator<<(std::ostream &out, const Wdl &wdl)
{
    return out << wdl.win << ' ' << wdl.draw << ' ' << wdl.loss;
}

namespace {

using Lines = SearchSession::Lines;

Position positionFromFen(const char *fen)
{
    tablesInit();
    Position position;
    positionSetFen(&position, fen);
    return position;
}

// More material than a board can hold, where the model's clamp has long taken over.
constexpr int BeyondTheBoard = 200;

struct MaterialCase {
    const char *fen;
    int material;
};

TEST(WdlModel, MaterialCountsEveryManButTheKingsOfBothSides)
{
    const MaterialCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 9},
        {"4k3/p7/8/8/8/8/8/4K3 w - - 0 1", 1},
        {"4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", 6},
        {"3rk3/8/8/8/8/8/8/4K3 w - - 0 1", 5},
        {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", 63},
    };
    for (const MaterialCase &c : cases) {
        Position position = positionFromFen(c.fen);
        EXPECT_EQ(wdlMaterial(&position), c.material) << c.fen;
    }
}

// At every material and score the rates are whole per mille, add up to 1000, swap when the score
// changes its sign, and the win rate never falls (the loss rate never rises) as the score grows.
TEST(WdlModel, RatesSumToAThousandAreSymmetricAndMonotone)
{
    constexpr int Highest = MateReportBound;
    for (int material = 0; material <= BeyondTheBoard; material++) {
        SCOPED_TRACE(material);
        Wdl previous = wdlFromScore(-Highest - 1, material);
        for (int score = -Highest; score <= Highest; score++) {
            Wdl wdl = wdlFromScore(score, material);
            ASSERT_EQ(wdl.win + wdl.draw + wdl.loss, 1000) << score;
            ASSERT_GE(wdl.win, 0) << score;
            ASSERT_GE(wdl.draw, 0) << score;
            ASSERT_GE(wdl.loss, 0) << score;
            Wdl mirror = wdlFromScore(-score, material);
            ASSERT_EQ(wdl.win, mirror.loss) << score;
            ASSERT_EQ(wdl.draw, mirror.draw) << score;
            ASSERT_GE(wdl.win, previous.win) << score;
            ASSERT_LE(wdl.loss, previous.loss) << score;
            previous = wdl;
        }
    }
}

// The model as chess knows it: an equal score is a draw more often with little material than with
// much, a lead of ten pawns is nearly always a win, and the rates change with the score.
TEST(WdlModel, RatesFollowTheScoreAndTheMaterial)
{
    EXPECT_GT(wdlFromScore(0, 10).draw, wdlFromScore(0, 70).draw);
    for (int material = 0; material <= 78; material++) {
        SCOPED_TRACE(material);
        EXPECT_GE(wdlFromScore(1000, material).win, 950);
        EXPECT_GT(wdlFromScore(200, material).win, wdlFromScore(0, material).win);
        EXPECT_LT(wdlFromScore(0, material).draw, 1000);
        EXPECT_GT(wdlFromScore(0, material).draw, 0);
    }
}

// Material beyond the range the model was fitted on counts as its edge.
TEST(WdlModel, MaterialBeyondTheFittedRangeIsClamped)
{
    for (int score : {-300, -40, 0, 25, 150, 600}) {
        EXPECT_EQ(wdlFromScore(score, BeyondTheBoard), wdlFromScore(score, 10 * BeyondTheBoard)) << score;
        EXPECT_EQ(wdlFromScore(score, 0), wdlFromScore(score, -BeyondTheBoard)) << score;
    }
}

struct LineCase {
    int score;
    Wdl wdl;
};

// Without bitbases a mate is certain and any other score goes through the model at the root's
// material, which the line's move (a capture here) does not change; the root is left as it was.
TEST(WdlModel, LinesAreCertainForMatesAndModelledOtherwise)
{
    Position root = positionFromFen("4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1");
    const int material = wdlMaterial(&root);
    const LineCase cases[] = {
        {MateBound - 3, {1000, 0, 0}},
        {MateReportBound + 1, {1000, 0, 0}},
        {3 - MateBound, {0, 0, 1000}},
        {-MateReportBound - 1, {0, 0, 1000}},
        {MateReportBound, wdlFromScore(MateReportBound, material)},
        {0, wdlFromScore(0, material)},
        {870, wdlFromScore(870, material)},
        {-45, wdlFromScore(-45, material)},
    };
    RootMoveList list;
    rootMovesGenerate(&root, &list);
    const Move capture = std::find_if(list.moves, list.moves + list.count, [](const RootMove &m) {
                             return moveType(m.move) == CAPTURE;
                         })->move;
    for (const LineCase &c : cases) {
        const Position before = root;
        EXPECT_EQ(wdlOfLine(&root, capture, c.score), c.wdl) << c.score;
        EXPECT_EQ(root.key, before.key);
        EXPECT_EQ(root.ply, before.ply);
        EXPECT_EQ(wdlMaterial(&root), material);
    }
}

// The engine with "UCI_ShowWDL" on, or off as it starts, searching without a book.
Lines searchLines(bool showWdl, const std::vector<std::string> &commands)
{
    SearchSession engine;
    engine.send("setoption name OwnBook value false");
    EXPECT_EQ(engine.readLine(), "info string OwnBook set to false");
    if (showWdl) {
        engine.send("setoption name UCI_ShowWDL value true");
        EXPECT_EQ(engine.readLine(), "info string UCI_ShowWDL set to true");
    }
    return engine.search(commands);
}

// A line's wdl token after its score: the score's kind and value and the three rates.
const std::regex scoredLine("info (multipv [0-9]+ )?score (cp|mate) (-?[0-9]+) wdl ([0-9]+) ([0-9]+) ([0-9]+) "
                            "depth [0-9]+ seldepth .*");

struct ReportCase {
    std::vector<std::string> commands;
    const char *fen;  // the root, whose material the model reads
};

const ReportCase reportCases[] = {
    {{"position startpos", "go depth 8"}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
    {{"setoption name MultiPV value 3", "position startpos moves e2e4 d7d5", "go depth 7"},
     "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2"},
    {{"position fen 4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1", "go depth 7"}, "4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1"},
    {{"setoption name MultiPV value 2", "position fen 7k/8/5K2/8/8/8/8/6R1 w - - 0 1", "go depth 6"},
     "7k/8/5K2/8/8/8/8/6R1 w - - 0 1"},
    {{"position fen 7k/1p6/6K1/8/2B5/8/8/R7 b - - 0 1", "go depth 6"}, "7k/1p6/6K1/8/2B5/8/8/R7 b - - 0 1"},
};

// With the option on every line that carries a score carries "wdl W D L" right after it, MultiPV
// lines included: mates are certain, and other scores are the model's at the root's material.
TEST(WdlReport, EveryScoredLineCarriesTheRatesAfterTheScore)
{
    for (const ReportCase &c : reportCases) {
        SCOPED_TRACE(c.commands.back() + " after " + c.commands[c.commands.size() - 2]);
        Position root = positionFromFen(c.fen);
        int scored = 0;
        for (const std::string &line : searchLines(true, c.commands)) {
            if (line.find("score") == std::string::npos)
                continue;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, scoredLine)) << line;
            scored++;
            Wdl wdl{std::stoi(match[4]), std::stoi(match[5]), std::stoi(match[6])};
            int score = std::stoi(match[3]);
            Wdl expected = match[2] == "cp"  ? wdlFromScore(score, wdlMaterial(&root))
                           : score > 0       ? Wdl{1000, 0, 0}
                                             : Wdl{0, 0, 1000};
            EXPECT_EQ(wdl, expected) << line;
        }
        EXPECT_GT(scored, 0);
    }
}

// Time and speed vary from run to run; everything else of a fixed-depth search with one thread is
// the same every time.
std::string masked(const std::string &line)
{
    static const std::regex varying(" (time|nps) [0-9]+");
    return std::regex_replace(line, varying, " $1 _");
}

// With the option off the lines are those of the option on without the wdl token, byte for byte
// but for time and speed, and no line says "wdl".
TEST(WdlReport, WithTheOptionOffTheLinesAreAsBefore)
{
    static const std::regex token(" wdl [0-9]+ [0-9]+ [0-9]+");
    for (const ReportCase &c : reportCases) {
        SCOPED_TRACE(c.commands.back() + " after " + c.commands[c.commands.size() - 2]);
        Lines off = searchLines(false, c.commands), on = searchLines(true, c.commands);
        ASSERT_EQ(off.size(), on.size());
        for (size_t i = 0; i < off.size(); i++) {
            EXPECT_EQ(off[i].find("wdl"), std::string::npos) << off[i];
            EXPECT_EQ(masked(off[i]), masked(std::regex_replace(on[i], token, ""))) << on[i];
        }
    }
}

}  // namespace
