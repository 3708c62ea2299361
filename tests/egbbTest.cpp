#include "egbb.h"

#include "egbbdll.h"
#include "init.h"
#include "piece.h"
#include "position.h"
#include "standin.h"

#include <glib.h>
#include <gmodule.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string tablesDirectory = OSTREVAN_EGBB;

std::string standinDirectory(const char *standin)
{
    return std::string(OSTREVAN_EGBB_STANDINS) + "/" + standin;
}

// The file the engine opens for a bitbase directory.
std::string libraryFile(const std::string &directory)
{
    return directory + "/libegbbdll.so";
}

struct PositionDeleter {
    void operator()(Position *position) const { positionFree(position); }
};
using PositionPointer = std::unique_ptr<Position, PositionDeleter>;

PositionPointer positionFromFen(const char *fen)
{
    PositionPointer position(positionNew());
    positionSetFen(position.get(), fen);
    return position;
}

class EgbbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }

    void TearDown() override { egbbClose(); }

    // Points the engine at a bitbase directory and loads from it; returns what the engine printed.
    static std::string load(const std::string &directory)
    {
        g_strlcpy(bitbasesPath, directory.c_str(), sizeof bitbasesPath);
        testing::internal::CaptureStdout();
        egbbLoadLibrary();
        return testing::internal::GetCapturedStdout();
    }
};

// The engine's calls as the recording stand-in saw them, through a handle of the test's own on the
// library the engine loaded (it also keeps the record alive across the engine's reloads).
class EgbbRecordingTest : public EgbbTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(load(standinDirectory("recording")), "info string endgame bitbases loaded\n");
        handle = g_module_open(libraryFile(standinDirectory("recording")).c_str(), G_MODULE_BIND_LAZY);
        ASSERT_NE(handle, nullptr);
        gpointer address;
        ASSERT_TRUE(g_module_symbol(handle, "egbbRecord", &address));
        record = static_cast<EgbbRecord *>(address);
    }

    void TearDown() override
    {
        EgbbTest::TearDown();
        g_module_close(handle);
    }

    GModule *handle = nullptr;
    EgbbRecord *record = nullptr;
};

struct ProbeCase {
    const char *fen;
    std::array<int, 9> arguments;  // side to move, white king, black king, three (piece, square) slots
};

TEST_F(EgbbRecordingTest, ProbePassesMenInAscendingSquareOrderWithLibraryCodes)
{
    const ProbeCase cases[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - -", {0, 4, 60, 2, 3, 0, 0, 0, 0}},
        {"4k3/8/8/8/8/8/1P6/r3K3 w - -", {0, 4, 60, 9, 0, 6, 9, 0, 0}},
        {"4k3/8/8/8/8/8/8/RBN1K3 b - -", {1, 4, 60, 3, 0, 4, 1, 5, 2}},
        {"3k3q/8/8/8/8/8/8/1n2K1b1 w - -", {0, 4, 59, 11, 1, 10, 6, 8, 63}},
        {"8/8/8/3k4/8/2p5/5P2/6K1 b - -", {1, 6, 35, 6, 13, 12, 18, 0, 0}},
        {"4Q3/8/8/8/8/8/8/k1K5 b - -", {1, 2, 0, 2, 60, 0, 0, 0, 0}},
    };
    constexpr int Answer = 1234;
    record->answer = Answer;
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.fen);
        PositionPointer position = positionFromFen(c.fen);
        int score = 0;
        EXPECT_EQ(egbbProbe(position.get(), &score), 1);
        EXPECT_EQ(score, Answer);
        EXPECT_EQ(std::to_array(record->probe), c.arguments);
    }
}

TEST_F(EgbbRecordingTest, PositionWithMoreMenThanSlotsIsNotProbed)
{
    PositionPointer position = positionFromFen("4k3/8/8/8/8/8/8/RBNQK3 w - -");
    int score = 0;
    EXPECT_EQ(egbbProbe(position.get(), &score), 0);
    EXPECT_EQ(record->probes, 0);
}

struct AnswerCase {
    int answer;
    int found;
};

TEST_F(EgbbRecordingTest, EveryAnswerButNoValueIsAHit)
{
    const AnswerCase cases[] = {{EgbbNoValue, 0}, {0, 1}, {EgbbWinScore - 7, 1}, {7 - EgbbWinScore, 1}};
    PositionPointer position = positionFromFen("4k3/8/8/8/8/8/8/3QK3 w - -");
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.answer);
        record->answer = c.answer;
        int hits = bbhits.load(), score = 0;
        EXPECT_EQ(egbbProbe(position.get(), &score), c.found);
        EXPECT_EQ(bbhits.load(), hits + c.found);
        if (c.found)
            EXPECT_EQ(score, c.answer);
    }
}

TEST_F(EgbbRecordingTest, EachLoadHandsTheDirectoryAndTheCacheSizeInBytes)
{
    const int cacheSizes[] = {1, 16, 256};
    const std::string directory = standinDirectory("recording") + "/";
    for (int megabytes : cacheSizes) {
        SCOPED_TRACE(megabytes);
        egbbCacheSize = megabytes;
        int loads = record->loads;
        EXPECT_EQ(load(directory), "info string endgame bitbases loaded\n");
        EXPECT_EQ(egbbIsLoaded(), 1);
        EXPECT_EQ(record->loads, loads + 1);
        EXPECT_STREQ(record->path, directory.c_str());
        EXPECT_EQ(record->cacheSize, megabytes * 1048576);
        EXPECT_EQ(record->loadType, 2);
    }
}

TEST_F(EgbbTest, MissingLibraryIsReportedAndLeavesNoBitbases)
{
    const std::string directories[] = {standinDirectory("none"), tablesDirectory + "/nowhere/"};
    for (const std::string &directory : directories) {
        SCOPED_TRACE(directory);
        ASSERT_EQ(load(standinDirectory("recording")), "info string endgame bitbases loaded\n");
        std::string output = load(directory);
        std::string tail = " (" + libraryFile(directory) + ")\n";
        ASSERT_GT(output.size(), std::string("info string ").size() + tail.size());
        EXPECT_EQ(output.substr(0, 12), "info string ");
        EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
        EXPECT_NE(output.find("No such file"), std::string::npos) << output;
        EXPECT_EQ(egbbIsLoaded(), 0);
    }
}

struct BrokenLibraryCase {
    const char *standin;
    const char *message;
};

TEST_F(EgbbTest, LibraryWithoutAnEntryPointIsFatal)
{
    const BrokenLibraryCase cases[] = {
        {"without-load", "undefined symbol: load_egbb_5men"},
        {"without-probe", "undefined symbol: probe_egbb_5men"},
        {"null-load", "Symbol load_egbb_5men is NULL"},
        {"null-probe", "Symbol probe_egbb_5men is NULL"},
    };
    for (const BrokenLibraryCase &c : cases) {
        SCOPED_TRACE(c.standin);
        EXPECT_EXIT(load(standinDirectory(c.standin)), testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
