#include "emulator.h"
#include "temporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The lines ostrevan-epd writes for a suite of the given lines, searched briefly.
std::vector<std::string> epdRun(const std::string &suite)
{
    TemporaryDirectory directory;
    std::string file = directory / "suite.epd";
    std::ofstream(file) << suite;
    std::string command = programCommand(OSTREVAN_EPD) + " " + file + " --time 200";
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string line;
    for (int c; (c = fgetc(pipe)) != EOF;)
        if (c == '\n')
            lines.push_back(std::exchange(line, {}));
        else
            line += char(c);
    EXPECT_EQ(pclose(pipe), 0) << suite;
    return lines;
}

// A rook mates on a8 at once; a pawn takes a rook on b8 and promotes, far ahead of any other move
// at every depth.
constexpr const char *Mate = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";
constexpr const char *Promotion = "1r5k/P7/8/8/8/8/8/K7 w - -";

TEST(EpdTool, ScoresBestMovesAndPoints)
{
    struct Case {
        std::string line;
        std::vector<std::string> expected;  // the lines after the position's own
    };
    const Case cases[] = {
        {std::string(Mate) + " bm Ra8#; id \"mate in one\";", {"solved 1 of 1"}},
        {std::string(Mate) + " bm Ra8#; id \"mate\"; c0 \"Ra8#=10, Kf2=3\";", {"solved 1 of 1", "points 10 of 10"}},
        {std::string(Mate) + " bm Kf2; id \"other\"; c0 \"Kf2=10, Rb1=2\";", {"solved 0 of 1", "points 0 of 10"}},
        {std::string(Promotion) + " bm axb8=Q; id \"promotion\"; c0 \"axb8=Q=10, Kb2=1\";",
         {"solved 1 of 1", "points 10 of 10"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = epdRun(c.line + "\n");
        ASSERT_EQ(lines.size(), c.expected.size() + 1) << c.line;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.expected) << c.line;
    }
}

TEST(EpdTool, NamesEachPositionByItsWholeId)
{
    std::vector<std::string> lines = epdRun(std::string(Mate) + " bm Ra8#; id \"mate in one\";\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "mate in one Ra8 solved");
}

}  // namespace
