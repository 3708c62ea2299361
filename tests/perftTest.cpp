/*
 * Counts the leaves of move trees and compares them with known numbers, first in this process
 * through movesPerft and then by running ostrevan-perft as a child process. Table positions go
 * through expectLeafCount, which also requires that counting leaves the position as it was. The
 * two parameterised fixtures call init before their first test, while the tool tests judge the
 * child only by its exit status, output and error text.
 */
#include "engineProcess.h"
#include "perftTable.h"

#include "init.h"
#include "movegenerator.h"
#include "position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each position runs its deepest listed depth within this many leaves (the whole table stays
// within seconds in a release build); ostrevan-perft goes deeper.
constexpr uint64_t PerftLeafCap = 1000000;

const std::vector<PerftCase> &perftTable()
{
    // Loaded on the first call and kept for the whole run, so it does not matter whether the suite
    // instantiation or a test asks first, and references to the cases stay valid.
    static const std::vector<PerftCase> table = perftTableLoad();
    return table;
}

class PerftTest : public ::testing::TestWithParam<PerftCase> {
protected:
    static void SetUpTestSuite()
    {
        // The fixed seed makes each run set up the same state. The generator is freed as soon as
        // init returns, so this relies on init not keeping the pointer.
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
};

TEST(PerftTableTest, HoldsEveryPositionItsHeaderDeclares)
{
    // A header without a count gives -1. The assertion must stop the test there, because
    // size_t(-1) below would be a huge number.
    int declared = perftTableDeclaredSize();
    ASSERT_GT(declared, 0) << "no position count in the header of " << perftTablePath();
    EXPECT_EQ(perftTable().size(), size_t(declared));
    // A line without counts would make perftDepthWithin call front() on an empty vector.
    for (const PerftCase &entry : perftTable())
        EXPECT_FALSE(entry.counts.empty()) << "line " << entry.line;
}

// The Chess960 table: the 960 start positions, numbered as their ids say, then the 200 positions
// reached by play, every one with its counts to depth 4.
TEST(PerftTableTest, Chess960TableHoldsEveryStartPositionAndThePositionsOfPlay)
{
    std::vector<PerftCase> table = perftTableLoad("chess960.epd", true);
    ASSERT_EQ(table.size(), 1160u);
    for (size_t i = 0; i < table.size(); i++) {
        // Only the prefix is compared: entry 960 must begin "walk 0 from start " and entry 1159
        // "walk 199 from start ", whatever start number follows.
        std::string id = i < 960 ? "start " + std::to_string(i) : "walk " + std::to_string(i - 960) + " from start ";
        EXPECT_EQ(table[i].id.substr(0, id.size()), id) << "line " << table[i].line;
        EXPECT_EQ(table[i].counts.size(), 4u) << "line " << table[i].line;
    }
}

void expectLeafCount(const PerftCase &entry)
{
    // With listed counts of 20, 400, 8902, 197281 and 4865609, the cap of 1000000 picks depth 4
    // and expects 197281.
    auto [depth, expected] = perftDepthWithin(entry, PerftLeafCap);
    Position position;
    positionSetFen(&position, entry.fen.c_str(), entry.chess960);
    Position before = position;
    EXPECT_EQ(movesPerft(&position, depth), expected) << entry.fen << " depth " << depth;
    // Only the bytes laid out before moveHistory are compared, so what counting leaves in the
    // history does not matter. A field placed after moveHistory would escape this check.
    EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0) << entry.fen;
    // The last ply counted without being made.
    EXPECT_EQ(movesPerft(&position, depth, true), expected) << entry.fen << " depth " << depth << " bulk";
    EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0) << entry.fen << " bulk";
}

TEST_P(PerftTest, LeafCountMatchesTable)
{
    expectLeafCount(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, PerftTest, ::testing::ValuesIn(perftTable()),
                         [](const ::testing::TestParamInfo<PerftCase> &instance) {
                             // GoogleTest wants unique names made of letters and digits. A file
                             // line yields at most one case, so its number is enough.
                             return "Line" + std::to_string(instance.param.line);
                         });

class Chess960PerftTest : public ::testing::TestWithParam<PerftBatch> {
protected:
    // Repeats the set-up of PerftTest because a filter can run either suite alone; when both run
    // in one process, init is called twice.
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
};

TEST_P(Chess960PerftTest, LeafCountsMatchTable)
{
    // expectLeafCount uses EXPECT checks only, so one wrong position does not hide the others of
    // its batch.
    for (const PerftCase &entry : GetParam().cases)
        expectLeafCount(entry);
}

// Without sampling, the 1160 positions in batches of 40 make 29 tests.
INSTANTIATE_TEST_SUITE_P(Table, Chess960PerftTest, ::testing::ValuesIn(chess960TableBatches()),
                         [](const ::testing::TestParamInfo<PerftBatch> &instance) { return perftBatchName(instance.param); });

// ostrevan-perft run with the arguments; its output is collected when it has ended.
struct PerftRun {
    int status;
    std::vector<std::string> lines;
    std::string errors;
};

PerftRun perftRun(std::vector<std::string> arguments)
{
#ifdef _WIN32
    EngineProcess tool(OSTREVAN_PERFT, nullptr, arguments);
#else
    EngineProcess tool([&arguments] {
        // Control comes back from execProgram only when the program could not be started. _exit
        // then ends the child without running the test program's own exit handlers, and 127 is the
        // shell's usual status for a command not found.
        execProgram(OSTREVAN_PERFT, arguments);
        _exit(127);
    });
#endif
    tool.closeInput();
    // A braced initialiser is evaluated from left to right, so wait() has finished before errors()
    // is read. Closing the input first keeps the tool from waiting for more of it.
    PerftRun run{tool.wait(), {}, tool.errors()};
    std::istringstream output(tool.unreadOutput());
    for (std::string line; std::getline(output, line);)
        run.lines.push_back(line);
    return run;
}

// Time and speed differ from run to run, so they need only be digits. The node count is group 1,
// and regex_match demands that the whole line fits.
const std::regex summary("nodes ([0-9]+) time [0-9]+ nps [0-9]+");

TEST(PerftToolTest, CountsTheTreeAndEndsWithTheSummary)
{
    const char *kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    // Depth 0 counts the root itself, hence 1. The lone king on e1 has five free neighbours, hence
    // 5. Bulk counting must give the same numbers as making each move.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{kiwipete, "3"}, "97862"},
        {{kiwipete, "0"}, "1"},
        {{"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "1"}, "5"},
        {{"--bulk", kiwipete, "3"}, "97862"},
        {{"--bulk", kiwipete, "1"}, "48"},
        {{"--bulk", kiwipete, "0"}, "1"},
    };
    for (const auto &[arguments, nodes] : cases) {
        PerftRun run = perftRun(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0] << " " << arguments[1];
        ASSERT_EQ(run.lines.size(), 1u) << arguments[0] << " " << arguments[1];
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.lines[0], match, summary)) << run.lines[0];
        EXPECT_EQ(match[1], nodes);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(PerftToolTest, DivideListsEachRootMoveWithItsCount)
{
    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const std::vector<std::string> runs[] = {{start, "3", "--divide"}, {"--bulk", start, "3", "--divide"}};
    for (const auto &arguments : runs) {
        PerftRun run = perftRun(arguments);
        EXPECT_EQ(run.status, 0) << arguments[0];
        ASSERT_EQ(run.lines.size(), 21u) << arguments[0];
        EXPECT_EQ(run.lines[0], "a2a3 380") << arguments[0];
        EXPECT_EQ(run.lines[19], "g1h3 400") << arguments[0];
        uint64_t sum = 0;
        // For "a2a3 380" the space is at index 4, so the number is read from index 5. The root
        // counts must add up to the summary's 8902.
        for (int i = 0; i < 20; i++)
            sum += std::stoull(run.lines[i].substr(run.lines[i].find(' ') + 1));
        EXPECT_EQ(sum, 8902u) << arguments[0];
        EXPECT_TRUE(std::regex_match(run.lines[20], std::regex("nodes 8902 time [0-9]+ nps [0-9]+"))) << arguments[0];
    }
}

// Chess960 castling in the tool: king and rook trading squares (f1 and g1), the king staying on
// g1 while its rook comes to f1, and the king going from b1 to c1 as the rook goes from a1 to d1.
TEST(PerftToolTest, Chess960CountsAndWritesCastlingAsTheKingTakingItsRook)
{
    const std::pair<const char *, const char *> cases[] = {
        {"rkr4b/1pp1p1np/Q2p1p2/p3n1Nq/PP2P2P/2P3Pb/1B1P1PR1/RK1N3B b a - 8 20", "1805241"},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", "201143"},
    };
    for (const auto &[fen, nodes] : cases)
        for (const char *bulk : {"", "--bulk"}) {
            // The empty string stands for a run without the flag and must not be passed on as an
            // argument. The flag goes in front because options are taken only before the FEN.
            std::vector<std::string> arguments{"--chess960", fen, "4"};
            if (*bulk)
                arguments.insert(arguments.begin(), bulk);
            PerftRun run = perftRun(arguments);
            EXPECT_EQ(run.status, 0) << fen << bulk;
            ASSERT_EQ(run.lines.size(), 1u) << fen << bulk;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(run.lines[0], match, summary)) << run.lines[0];
            EXPECT_EQ(match[1], nodes) << fen << bulk;
        }
    const std::pair<const char *, const char *> castlings[] = {
        {"4k3/8/8/8/8/8/8/4NKR1 w G - 0 1", "f1g1 1"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1 1"},
    };
    for (const auto &[fen, line] : castlings) {
        // At depth 1 a root move has one leaf, so the expected line is the move and "1". The
        // king's target is its rook's square, as in f1g1.
        PerftRun run = perftRun({"--chess960", fen, "1", "--divide"});
        EXPECT_EQ(run.status, 0) << fen;
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), line), run.lines.end()) << fen;
    }
    // Without the flag the same rights are no castling of standard chess.
    PerftRun standard = perftRun({"4k3/8/8/8/8/8/8/6KR w H - 0 1", "1", "--divide"});
    EXPECT_EQ(standard.status, 0);
    // In standard chess h1 is just a square held by White's own rook, so g1h1 must be missing
    // although the FEN itself is accepted.
    EXPECT_EQ(std::find(standard.lines.begin(), standard.lines.end(), "g1h1 1"), standard.lines.end());
}

TEST(PerftToolTest, BadArgumentsGiveTheUsageAndABadFenTheEnginesError)
{
    const char *fen = "4k3/8/8/8/8/8/8/4K3 w - - 0 1";
    // The cases pin down the order: options once each and before the FEN, then a depth that is a
    // whole number within range, then at most --divide.
    const std::vector<std::string> badArguments[] = {
        {}, {fen}, {fen, "x"}, {fen, "3x"}, {fen, ""}, {fen, "-1"}, {fen, "500"}, {fen, "2", "--div"},
        {fen, "2", "--divide", "x"}, {"--chess960"}, {"--chess960", fen}, {fen, "2", "--chess960"},
        {"--chess960", "--chess960", fen, "2"}, {"--bulk"}, {"--bulk", "--bulk", fen, "2"}, {fen, "2", "--bulk"},
        {"--bulky", fen, "2"},
    };
    for (const auto &arguments : badArguments) {
        PerftRun run = perftRun(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.lines.empty());
        EXPECT_EQ(run.errors, "usage: ostrevan-perft [--chess960] [--bulk] \"FEN\" DEPTH [--divide]\n");
    }
    // The arguments are well formed here, so the status is 1 and not the 2 of a usage error.
    PerftRun run = perftRun({"4k3/8/8/8/8/8/8/4K2Z w - - 0 1", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Wrong char (Z)!\n");
}

}  // namespace
