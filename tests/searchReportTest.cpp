/*
 * Checks the text an engine process writes during a search, line by line, against the depth, the
 * MultiPV setting and the position. Each test starts its own engine, sends commands through the
 * session and gets back the lines up to "bestmove". Those lines are then matched whole against
 * regular expressions, or reduced to the last set of variations before their scores and numbers
 * are checked. An engine keeps its position and options between searches, so the order of commands
 * within a test matters.
 */
#include "searchSession.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Lines = SearchSession::Lines;

// Coordinate notation with an optional promotion piece, such as e2e4 or e7e8q. It has no capture
// group, so patterns that embed it keep their own group numbers.
const std::string Move = "[a-h][1-8][a-h][1-8][nbrq]?";

// A principal variation of the given iteration, with or without its multipv number.
std::regex variationPattern(int depth, bool numbered)
{
    // Every move of the variation, the last included, is followed by a space, and regex_match
    // needs the whole line to fit.
    return std::regex(std::string("info ") + (numbered ? "multipv [0-9]+ " : "") +
                      "score (cp -?[0-9]+|mate -?[0-9]+) depth " + std::to_string(depth) +
                      " seldepth [0-9]+ time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ pv (" + Move + " )+");
}

const std::regex iterationEnd("info time [0-9]+ nodes [0-9]+ nps [0-9]+ hashfull [0-9]+ ");

// The principal-variation lines of the search's last report: every report writes the first
// MultiPV root moves, numbered from 1 when there are several.
Lines lastVariations(const Lines &lines)
{
    Lines report;
    for (const std::string &line : lines) {
        // The spaces around "pv" matter: "multipv" alone does not pass.
        if (line.find(" pv ") == std::string::npos)
            continue;
        // An unnumbered line or number 1 starts a new report and drops the one before; higher
        // numbers extend it. Lines numbered 1, 2, 3, 1, 2, 3 leave the last three.
        if (!line.starts_with("info multipv ") || line.starts_with("info multipv 1 "))
            report.clear();
        report.push_back(line);
    }
    return report;
}

// Four iterations write nothing, so the answer is the only line.
TEST(SearchReport, ShallowIterationsAreQuiet)
{
    SearchSession engine;
    Lines lines = engine.search({"go depth 4"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("bestmove " + Move + " "))) << lines[0];
}

// From depth 5 every iteration opens with its depth, reports its variations and closes with the
// time, nodes, speed and table use; below depth 10 no move is announced.
TEST(SearchReport, IterationsFromDepthFiveAreReportedExactly)
{
    SearchSession engine;
    Lines lines = engine.search({"go depth 6"});
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("bestmove " + Move + " "))) << lines.back();
    size_t at = 0;
    for (int depth : {5, 6}) {
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], "info depth " + std::to_string(depth));
        size_t variations = 0;
        // Stops at the first line that is not a variation of this depth, which must then be the
        // closing line.
        for (; at < lines.size() && std::regex_match(lines[at], variationPattern(depth, false)); at++)
            variations++;
        EXPECT_GE(variations, 1u) << depth;
        ASSERT_LT(at, lines.size());
        EXPECT_TRUE(std::regex_match(lines[at++], iterationEnd)) << lines[at - 1];
    }
    // Only the "bestmove" line may remain after iteration 6.
    EXPECT_EQ(at, lines.size() - 1) << "unexpected line: " << lines[at];
}

// Each root move is announced once per iteration from depth 10, numbered in search order.
TEST(SearchReport, MovesAreAnnouncedFromDepthTen)
{
    SearchSession engine;
    Lines lines = engine.search({"go depth 10"});
    // A search that timed out returns lines without a "bestmove"; its counts would mean nothing.
    ASSERT_TRUE(bestMoveLine(lines));
    size_t depthTen = 0;
    while (depthTen < lines.size() && lines[depthTen] != "info depth 10")
        depthTen++;
    ASSERT_LT(depthTen, lines.size());
    EXPECT_EQ(countPrefix(Lines(lines.begin(), lines.begin() + long(depthTen)), "info currmove"), 0u);
    std::set<std::string> announced;
    int number = 0;
    const std::regex currentMove("info currmovenumber ([0-9]+) currmove (" + Move + ")");
    for (size_t i = depthTen; i < lines.size(); i++) {
        std::smatch match;
        if (!std::regex_match(lines[i], match, currentMove))
            continue;
        // Numbers start at 1 and rise without gaps. Depth 10 is the last iteration, so they never
        // restart.
        EXPECT_EQ(std::stoi(match[1]), ++number) << lines[i];
        announced.insert(match[2]);
    }
    // The starting position has 20 legal moves: 16 by pawns and 4 by knights. The set shows that
    // no move was announced twice.
    EXPECT_EQ(number, 20);
    EXPECT_EQ(announced.size(), 20u);
}

TEST(SearchReport, MatesAreReportedInMoves)
{
    struct Case {
        const char *position;
        const char *score;
    };
    // Scores are from the side to move, negative when it is being mated. The closing space keeps
    // "mate 1 " from matching a longer number such as "mate 12 ".
    const Case cases[] = {
        {"position fen 7k/1p6/6K1/8/8/8/8/R7 w - - 0 1", "score mate 1 "},
        {"position fen 7k/1p6/6K1/8/2B5/8/8/R7 b - - 0 1", "score mate -1 "},
        {"position fen 7k/8/5K2/8/8/8/8/6R1 w - - 0 1", "score mate 2 "},
        {"position startpos", "score cp "},
    };
    SearchSession engine;
    for (const Case &c : cases) {
        Lines variations = lastVariations(engine.search({c.position, "go depth 6"}));
        ASSERT_EQ(variations.size(), 1u) << c.position;
        EXPECT_NE(variations[0].find(c.score), std::string::npos) << c.position << ": " << variations[0];
    }
}

TEST(SearchReport, MultiPvNumbersItsLines)
{
    SearchSession engine;
    engine.send("setoption name MultiPV value 3");
    EXPECT_EQ(engine.readLine(), "info string MultiPV set to 3");
    // Depth 5 is the shallowest iteration that reports variations.
    Lines variations = lastVariations(engine.search({"go depth 5"}));
    ASSERT_EQ(variations.size(), 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(std::regex_match(variations[i], variationPattern(5, true)) &&
                    variations[i].starts_with("info multipv " + std::to_string(i + 1) + " "))
            << variations[i];
}

// A position with fewer legal moves than variations lowers MultiPV for the searches that follow.
TEST(SearchReport, MultiPvStaysLoweredToTheLegalMoves)
{
    SearchSession engine;
    engine.send("setoption name MultiPV value 3");
    engine.readLine();
    // The order is essential: Black has only b7b6 and b7b5, which lowers the count from 3 to 2,
    // and the starting position then still shows 2 despite its 20 moves.
    for (const char *position : {"position fen 7k/1p6/6K1/8/2B5/8/8/R7 b - - 0 1", "position startpos"}) {
        Lines variations = lastVariations(engine.search({position, "go depth 5"}));
        ASSERT_EQ(variations.size(), 2u) << position;
        EXPECT_TRUE(variations[0].starts_with("info multipv 1 ")) << variations[0];
        EXPECT_TRUE(variations[1].starts_with("info multipv 2 ")) << variations[1];
    }
}

}  // namespace
