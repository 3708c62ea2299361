#include "egbb.h"

#include "egbbdll.h"
#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "piece.h"
#include "platformTexts.h"
#include "position.h"
#include "search.h"
#include "searchRecorder.h"
#include "square.h"
#include "standin.h"
#include "stopflags.h"
#include "syzygyDirectory.h"
#include "wdl.h"

#include <glib.h>
#include <gmodule.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The build's bitbase directory: our library and the installed Gaviota tables.
const std::string tablesDirectory = OSTREVAN_EGBB;

// What the engine prints when it loads a library whose load_egbb_5men returns tables.
std::string loadedLines(int syzygy, int gaviota)
{
    return "info string endgame bitbases loaded\ninfo string bitbases: " + std::to_string(syzygy) + " Syzygy, " +
           std::to_string(gaviota) + " Gaviota tables\n";
}

// The build's directory holds links to the five 3-men Gaviota tables of the gaviotatb package.
const std::string tablesLoaded = loadedLines(0, 5);

std::string standinDirectory(const char *standin)
{
    return std::string(OSTREVAN_EGBB_STANDINS) + "/" + standin;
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

// Two kings and one more man, with the side to move.
struct Placement {
    int player;
    int whiteKing;
    int blackKing;
    int code;
    int square;
};

// Sets a placement up on a record. Only the fields before the history are cleared: nothing reads
// the history beyond ply, and clearing all of it for millions of placements would dominate the run.
void positionClear(Position *position)
{
    static const Position cleared{};
    memcpy(position, &cleared, offsetof(Position, moveHistory));
}

void positionPlace(Position *position, const Placement &placement)
{
    positionClear(position);
    addPiece(position, WHITE_KING, placement.whiteKing);
    addPiece(position, BLACK_KING, placement.blackKing);
    addPiece(position, placement.code, placement.square);
    position->player = placement.player;
    if (placement.player == BLACK)
        position->key ^= turnKey;
    position->inCheck = positionIsInCheck(position);
}

// Squares a game can hold the men on: distinct, kings apart and no pawn on a back rank.
bool placementSquaresAreLegal(const Placement &p)
{
    constexpr Bitboard backRanks = 0xff000000000000ffULL;
    if (p.whiteKing == p.blackKing || p.square == p.whiteKing || p.square == p.blackKing)
        return false;
    if (attackKing[p.whiteKing] & bitOf(p.blackKing))
        return false;
    return pieceType(p.code) != PAWN || !(bitOf(p.square) & backRanks);
}

// Calls visit with every placement of the kings and a man of the given code that a game can reach,
// set up on position.
void placementsVisit(Position *position, int code, const std::function<void(const Placement &)> &visit)
{
    for (int player = WHITE; player <= BLACK; player++)
        for (int whiteKing = 0; whiteKing < 64; whiteKing++)
            for (int blackKing = 0; blackKing < 64; blackKing++)
                for (int square = 0; square < 64; square++) {
                    Placement placement{player, whiteKing, blackKing, code, square};
                    if (!placementSquaresAreLegal(placement))
                        continue;
                    positionPlace(position, placement);
                    position->player ^= 1;
                    bool opponentInCheck = positionIsInCheck(position);
                    position->player ^= 1;
                    if (!opponentInCheck)
                        visit(placement);
                }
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
        ASSERT_EQ(load(standinDirectory("recording")), loadedLines(0, 0));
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

// More men than the probe's slots, a castling right or an en-passant capture: the probe cannot
// name the position.
TEST_F(EgbbRecordingTest, PositionsTheProbeCannotNameAreNotProbed)
{
    const char *fens[] = {
        "4k3/8/8/8/8/8/8/RBNQK3 w - -",
        "4k2r/8/8/8/8/8/8/4K3 b k -",
        "4k3/8/8/8/8/8/8/R3K3 w Q -",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
    };
    record->answer = 0;
    for (const char *fen : fens) {
        SCOPED_TRACE(fen);
        PositionPointer position = positionFromFen(fen);
        int score = 0;
        EXPECT_EQ(egbbProbe(position.get(), &score), 0);
        EXPECT_EQ(record->probes, 0);
    }
    // Once the capture is made the position has no en-passant square left.
    PositionPointer afterCapture = positionFromFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    RootMoveList list;
    rootMovesGenerate(afterCapture.get(), &list);
    const RootMove *capture = std::find_if(list.moves, list.moves + list.count,
                                           [](const RootMove &m) { return moveType(m.move) == EN_PASSANT; });
    ASSERT_NE(capture, list.moves + list.count);
    ASSERT_TRUE(moveDo(afterCapture.get(), capture->move));
    int score = 0;
    EXPECT_EQ(egbbProbe(afterCapture.get(), &score), 1);
    EXPECT_EQ(record->probes, 1);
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
        if (c.found) {
            EXPECT_EQ(score, c.answer);
        }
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
        EXPECT_EQ(load(directory), loadedLines(0, 0));
        EXPECT_EQ(egbbIsLoaded(), 1);
        EXPECT_EQ(record->loads, loads + 1);
        EXPECT_STREQ(record->path, directory.c_str());
        EXPECT_EQ(record->cacheSize, megabytes * 1048576);
        EXPECT_EQ(record->loadType, 2);
    }
}

struct BitbaseLineCase {
    int answer;  // the library's value of the position after the move, for the side to move there
    int score;   // the line's score, for the mover
    Wdl wdl;
    int probes;  // questions the line asks the library
};

// The line of a move into a position the bitbases know is as certain as their value, a draw
// included, whatever the search scored; a mate needs no question. The question is not one of the
// search's hits, and the root is left as it was.
TEST_F(EgbbRecordingTest, LinesIntoBitbasePositionsAreCertain)
{
    PositionPointer root = positionFromFen("4k3/8/8/8/8/8/8/3QK3 w - -");
    RootMoveList list;
    rootMovesGenerate(root.get(), &list);
    const Move move = list.moves[0].move;
    const uint64_t key = root->key;
    const BitbaseLineCase cases[] = {
        {7 - EgbbWinScore, 150, {1000, 0, 0}, 1},
        {EgbbWinScore - 7, 150, {0, 0, 1000}, 1},
        {0, 150, {0, 1000, 0}, 1},
        {0, -60, {0, 1000, 0}, 1},
        {EgbbNoValue, 150, wdlFromScore(150, wdlMaterial(root.get())), 1},
        {0, MateBound - 5, {1000, 0, 0}, 0},
        {0, 5 - MateBound, {0, 0, 1000}, 0},
    };
    for (const BitbaseLineCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " " << c.score);
        record->answer = c.answer;
        int probes = record->probes, hits = bbhits.load();
        Wdl wdl = wdlOfLine(root.get(), move, c.score);
        EXPECT_EQ(wdl.win, c.wdl.win);
        EXPECT_EQ(wdl.draw, c.wdl.draw);
        EXPECT_EQ(wdl.loss, c.wdl.loss);
        EXPECT_EQ(record->probes, probes + c.probes);
        EXPECT_EQ(bbhits.load(), hits);
        EXPECT_EQ(root->key, key);
    }
}

// After a move into a position the probe cannot name (more men than it takes, a castling right
// left) the line goes through the model, though the library would call every position a draw: a
// score of 0 there, a repetition's, is no certain draw.
TEST_F(EgbbRecordingTest, LinesTheProbeCannotNameAreModelled)
{
    const char *fens[] = {"4k3/8/8/8/8/8/8/RBNQK3 w - -", "r3k3/8/8/8/8/8/8/4K3 w q -"};
    record->answer = 0;
    for (const char *fen : fens) {
        SCOPED_TRACE(fen);
        PositionPointer root = positionFromFen(fen);
        RootMoveList list;
        rootMovesGenerate(root.get(), &list);
        for (int score : {0, 90}) {
            Wdl wdl = wdlOfLine(root.get(), list.moves[0].move, score);
            EXPECT_TRUE(wdl == wdlFromScore(score, wdlMaterial(root.get())));
            EXPECT_LT(wdl.draw, 1000);
        }
        EXPECT_EQ(record->probes, 0);
    }
}

// The library counts the Syzygy tables in thousands and the Gaviota tables in ones; the engine
// prints both counts after the line that says the bitbases are loaded.
TEST_F(EgbbRecordingTest, TheCountsOfTheLibrarysTablesFollowTheLoadedLine)
{
    const struct {
        int syzygy, gaviota;
    } cases[] = {{0, 0}, {0, 5}, {35, 0}, {145, 145}, {1, 999}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.syzygy << " " << c.gaviota);
        record->tables = c.syzygy * EgbbSyzygyTableUnit + c.gaviota;
        EXPECT_EQ(load(standinDirectory("recording")), loadedLines(c.syzygy, c.gaviota));
    }
}

TEST_F(EgbbTest, MissingLibraryIsReportedAndLeavesNoBitbases)
{
    const std::string directories[] = {standinDirectory("none"), tablesDirectory + "/nowhere/"};
    for (const std::string &directory : directories) {
        SCOPED_TRACE(directory);
        ASSERT_EQ(load(standinDirectory("recording")), loadedLines(0, 0));
        std::string output = load(directory);
        std::string tail = " (" + libraryFile(directory) + ")\n";
        ASSERT_GT(output.size(), std::string("info string ").size() + tail.size());
        EXPECT_EQ(output.substr(0, 12), "info string ");
        EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
        gchar *here = g_get_current_dir();
        EXPECT_NE(output.find(missingLibraryError(libraryFile(directory), here)), std::string::npos) << output;
        g_free(here);
        EXPECT_EQ(egbbIsLoaded(), 0);
    }
}

struct BrokenLibraryCase {
    const char *standin;
    std::string message;
};

TEST_F(EgbbTest, LibraryWithoutAnEntryPointIsFatal)
{
    const BrokenLibraryCase cases[] = {
        {"without-load", missingSymbolError("load_egbb_5men")},
        {"without-probe", missingSymbolError("probe_egbb_5men")},
    // A Windows library cannot export an entry point at address zero.
#ifndef _WIN32
        {"null-load", "Symbol load_egbb_5men is NULL"},
        {"null-probe", "Symbol probe_egbb_5men is NULL"},
#endif
    };
    for (const BrokenLibraryCase &c : cases) {
        SCOPED_TRACE(c.standin);
        EXPECT_EXIT(load(standinDirectory(c.standin)), testing::ExitedWithCode(1), c.message);
    }
}

// Our bitbase library, called directly rather than through the engine.
class BitbaseLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = g_module_open(libraryFile(tablesDirectory).c_str(), G_MODULE_BIND_LAZY);
        ASSERT_NE(handle, nullptr) << g_module_error();
        gpointer loadAddress, probeAddress;
        ASSERT_TRUE(g_module_symbol(handle, "load_egbb_5men", &loadAddress));
        ASSERT_TRUE(g_module_symbol(handle, "probe_egbb_5men", &probeAddress));
        loadEgbb = reinterpret_cast<decltype(&load_egbb_5men)>(loadAddress);
        probeEgbb = reinterpret_cast<decltype(&probe_egbb_5men)>(probeAddress);
    }

    void TearDown() override { g_module_close(handle); }

    GModule *handle = nullptr;
    decltype(&load_egbb_5men) loadEgbb = nullptr;
    decltype(&probe_egbb_5men) probeEgbb = nullptr;
};

TEST_F(BitbaseLibraryTest, LoadingAgainSwitchesToTheNewDirectory)
{
    constexpr int CacheSize = 1048576;
    const std::string withoutTables = standinDirectory("recording");
    // White: king e1, queen d1; Black: king e8; White to move.
    const auto kqk = [this] { return probeEgbb(WHITE, 4, 60, 2, 3, 0, 0, 0, 0); };
    ASSERT_EQ(loadEgbb(tablesDirectory.c_str(), CacheSize, 2), 5);
    int win = kqk();
    EXPECT_GT(win, 0);
    EXPECT_EQ(loadEgbb(withoutTables.c_str(), CacheSize, 2), 0);
    EXPECT_EQ(kqk(), EgbbNoValue);
    EXPECT_EQ(loadEgbb(tablesDirectory.c_str(), 2 * CacheSize, 2), 5);
    EXPECT_EQ(kqk(), win);
}

TEST_F(BitbaseLibraryTest, ArgumentsThatNameNoPositionHaveNoValue)
{
    ASSERT_EQ(loadEgbb(tablesDirectory.c_str(), 1048576, 2), 5);
    // Beside codes and squares that name no man: men on one square and pawns on a back rank.
    const std::array<int, 9> cases[] = {
        {2, 4, 60, 2, 3, 0, 0, 0, 0},     {WHITE, 64, 60, 2, 3, 0, 0, 0, 0}, {WHITE, 4, -1, 2, 3, 0, 0, 0, 0},
        {WHITE, 4, 60, 1, 3, 0, 0, 0, 0}, {WHITE, 4, 60, 7, 3, 0, 0, 0, 0},  {WHITE, 4, 60, 13, 3, 0, 0, 0, 0},
        {WHITE, 4, 60, 2, 64, 0, 0, 0, 0}, {WHITE, 4, 4, 2, 3, 0, 0, 0, 0},  {WHITE, 4, 60, 2, 4, 0, 0, 0, 0},
        {WHITE, 4, 60, 2, 60, 0, 0, 0, 0}, {BLACK, 4, 60, 2, 3, 9, 3, 0, 0}, {WHITE, 4, 60, 6, 3, 0, 0, 0, 0},
        {WHITE, 4, 60, 6, 59, 0, 0, 0, 0}, {BLACK, 4, 60, 12, 3, 0, 0, 0, 0},
        // The side not to move in check: by a queen, by the king, by a pawn, by a knight.
        {WHITE, 0, 60, 2, 12, 0, 0, 0, 0}, {WHITE, 0, 1, 2, 12, 0, 0, 0, 0},  {BLACK, 4, 60, 12, 13, 0, 0, 0, 0},
        {WHITE, 4, 60, 5, 45, 0, 0, 0, 0},
    };
    for (const auto &a : cases) {
        SCOPED_TRACE(testing::PrintToString(a));
        EXPECT_EQ(probeEgbb(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]), EgbbNoValue);
    }
}

// The engine with our library and the installed Gaviota tables.
class EgbbTablesTest : public EgbbTest {
protected:
    void SetUp() override { ASSERT_EQ(load(tablesDirectory), tablesLoaded); }
};

enum Verdict { Win, Draw, Loss, Mated, Unknown };

// A probe's verdict for the side to move.
Verdict verdictOf(int found, int score)
{
    if (!found)
        return Unknown;
    if (score == -EgbbWinScore)
        return Mated;
    return score > 0 ? Win : score < 0 ? Loss : Draw;
}

struct VerdictCase {
    const char *fen;
    Verdict verdict;
};

TEST_F(EgbbTablesTest, EndingsScoreForTheRightSide)
{
    const VerdictCase cases[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - -", Win},    {"4k3/8/8/8/8/8/8/3QK3 b - -", Loss},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", Win},    {"3qk3/8/8/8/8/8/8/4K3 b - -", Win},
        {"3rk3/8/8/8/8/8/8/4K3 w - -", Loss},   {"4k3/8/4K3/4P3/8/8/8/8 w - -", Win},
        {"4k3/8/4K3/4P3/8/8/8/8 b - -", Loss},  {"4K3/4q3/4k3/8/8/8/8/8 w - -", Mated},
        {"7k/8/5KQ1/8/8/8/8/8 b - -", Draw},    {"4k3/8/8/8/8/8/8/2N1K3 w - -", Draw},
        {"4k3/8/8/8/8/8/8/2b1K3 b - -", Draw},  {"4k3/8/8/8/8/8/8/4K3 w - -", Draw},
        {"4k2r/8/8/8/8/8/8/3QK3 w - -", Unknown},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.fen);
        PositionPointer position = positionFromFen(c.fen);
        int hits = bbhits.load(), score = 0;
        int found = egbbProbe(position.get(), &score);
        EXPECT_EQ(verdictOf(found, score), c.verdict) << score;
        EXPECT_EQ(bbhits.load(), hits + found);
    }
}

// The evaluation takes a bitbase value in place of material: a draw ends it at 0, a win or a
// loss keeps its sign and size with the other terms added; without an answer the recogniser
// and the full evaluation go on as without bitbases.
TEST_F(EgbbTablesTest, EvaluationStartsFromTheBitbaseValue)
{
    pawnHashCreate();
    const struct {
        const char *fen;
        int low, high;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - -", EgbbWinScore - 1000, EgbbWinScore + 1000},
        {"4k3/8/8/8/8/8/8/3QK3 b - -", -EgbbWinScore - 1000, -EgbbWinScore + 1000},
        {"3rk3/8/8/8/8/8/8/4K3 w - -", -EgbbWinScore - 1000, -EgbbWinScore + 1000},
        {"4k3/8/8/8/8/8/8/2N1K3 w - -", 0, 0},
        {"4k3/8/4K3/4P3/8/8/8/8 b - -", -EgbbWinScore - 1000, -EgbbWinScore + 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fen);
        PositionPointer position = positionFromFen(c.fen);
        int score = evaluate(position.get(), -30000, 30000);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
    PositionPointer fiveMen = positionFromFen("4k2r/8/8/8/8/8/8/3QK3 w - -");
    egbbClose();
    int withoutBitbases = evaluate(fiveMen.get(), -30000, 30000);
    load(tablesDirectory);
    EXPECT_EQ(evaluate(fiveMen.get(), -30000, 30000), withoutBitbases);

    // The search's cached evaluation follows the bitbases being closed and loaded again.
    PositionPointer won = positionFromFen(cases[0].fen);
    int withBitbases = evaluate(won.get(), -30000, 30000);
    EXPECT_EQ(evaluateCached(won.get(), -30000, 30000), withBitbases);
    egbbClose();
    int recognised = evaluate(won.get(), -30000, 30000);
    ASSERT_NE(recognised, withBitbases);
    EXPECT_EQ(evaluateCached(won.get(), -30000, 30000), recognised);
    load(tablesDirectory);
    EXPECT_EQ(evaluateCached(won.get(), -30000, 30000), withBitbases);
    pawnHashDestroy();
}

TEST_F(EgbbTablesTest, ConcurrentProbesAgreeWithSequentialOnesAndCountEveryHit)
{
    constexpr int Threads = 4;
    constexpr int Spread = 8;  // every eighth king and rook placement
    PositionPointer position(positionNew());
    std::vector<Placement> placements;
    int visited = 0;
    placementsVisit(position.get(), WHITE_ROOK, [&](const Placement &p) {
        if (visited++ % Spread == 0)
            placements.push_back(p);
    });
    // Probes every placement on a record of the caller's own.
    const auto probeAll = [&placements](std::vector<int> &scores) {
        PositionPointer own(positionNew());
        for (const Placement &p : placements) {
            positionPlace(own.get(), p);
            int score = 0;
            scores.push_back(egbbProbe(own.get(), &score) ? score : EgbbNoValue);
        }
    };
    std::vector<int> expected;
    probeAll(expected);
    int found = int(std::count_if(expected.begin(), expected.end(), [](int s) { return s != EgbbNoValue; }));
    ASSERT_GT(found, 0);
    std::vector<std::vector<int>> scores(Threads);
    bbhits.store(0);
    // Each thread counts its hits on a line of its own, as the engine's workers do.
    std::vector<std::thread> threads;
    for (int line = 1; line <= Threads; line++)
        threads.emplace_back([&probeAll, &scores, line] {
            counterLineSet(line);
            probeAll(scores[line - 1]);
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::vector<int> &s : scores)
        EXPECT_EQ(s, expected);
    EXPECT_EQ(bbhits.load(), Threads * found);
}

// The same placement with the colours exchanged and the board turned upside down.
Placement placementMirror(const Placement &p)
{
    constexpr int flipRanks = 56;
    return {p.player ^ 1, p.blackKing ^ flipRanks, p.whiteKing ^ flipRanks, p.code ^ 1, p.square ^ flipRanks};
}

std::string placementToString(const Placement &p)
{
    const auto square = [](int s) {
        char text[3];
        squareToString(s, text);
        return std::string(text);
    };
    return std::string(p.player == WHITE ? "white" : "black") + " to move, kings " + square(p.whiteKing) + " " +
           square(p.blackKing) + ", " + pieceToChar[p.code] + " on " + square(p.square);
}

// The bitbase value of the placement set up on position, EgbbNoValue when the probe finds none.
int positionValue(const Position *position)
{
    int score = 0;
    return egbbProbe(position, &score) ? score : EgbbNoValue;
}

TEST_F(EgbbTablesTest, BlackMenScoreAsTheirWhiteMirrorImages)
{
    const int blackMen[] = {BLACK_QUEEN, BLACK_ROOK, BLACK_BISHOP, BLACK_KNIGHT, BLACK_PAWN};
    PositionPointer position(positionNew()), mirror(positionNew());
    for (int code : blackMen) {
        SCOPED_TRACE(code);
        int mismatches = 0;
        std::string first;
        placementsVisit(position.get(), code, [&](const Placement &p) {
            positionPlace(mirror.get(), placementMirror(p));
            int value = positionValue(position.get()), mirrored = positionValue(mirror.get());
            if (value == EgbbNoValue || value != mirrored) {
                if (!mismatches++)
                    first = placementToString(p) + ": " + std::to_string(value) + " against " + std::to_string(mirrored);
            }
        });
        EXPECT_EQ(mismatches, 0) << first;
    }
}

// Bitbase values of every reachable placement of the kings and one white man, by placement
// (EgbbNoValue where the probe found none). The men of a position that a move reaches are again
// at most one white man.
class WhiteManValues {
public:
    static constexpr int men[] = {WHITE_QUEEN, WHITE_ROOK, WHITE_BISHOP, WHITE_KNIGHT, WHITE_PAWN};

    explicit WhiteManValues(Position *position) : values(Size, EgbbNoValue)
    {
        for (int code : men)
            placementsVisit(position, code, [&](const Placement &p) { values[index(p)] = positionValue(position); });
    }

    int operator[](const Placement &p) const { return values[index(p)]; }

private:
    static constexpr size_t Size = size_t(KING) * 2 * 64 * 64 * 64;

    static size_t index(const Placement &p)
    {
        return (((size_t(pieceType(p.code)) * 2 + p.player) * 64 + p.whiteKing) * 64 + p.blackKing) * 64 + p.square;
    }

    std::vector<int> values;
};

// The value of the position a move led to; bare kings are a draw.
int childValue(const Position *position, const WhiteManValues &values)
{
    Bitboard kings = position->pieces[WHITE_KING] | position->pieces[BLACK_KING];
    Bitboard men = (position->pieces[WHITE] | position->pieces[BLACK]) & ~kings;
    if (!men)
        return 0;
    int square = bitFirst(men);
    return values[{position->player, bitFirst(position->pieces[WHITE_KING]), bitFirst(position->pieces[BLACK_KING]),
                   position->board[square], square}];
}

// The value a position must have given the values one ply on, through the engine's move
// generator. A side without a move is mated when in check and stalemated otherwise. Else the best
// move decides: a move into a loss for the opponent makes a win, one ply further from mate than
// that loss; failing that, a move into a draw makes a draw; and when every move leads to a win for
// the opponent the position is lost, one ply nearer to mate than the longest defence allows.
int lookaheadValue(Position *position, RootMoveList *list, const WhiteManValues &values)
{
    rootMovesGenerate(position, list);
    if (list->count == 0)
        return position->inCheck ? -EgbbWinScore : 0;
    int best = -EgbbNoValue;
    for (int i = 0; i < list->count; i++) {
        if (!moveDo(position, list->moves[i].move))
            return EgbbNoValue;
        int child = childValue(position, values);
        moveUndo(position);
        if (child == EgbbNoValue)
            return EgbbNoValue;
        best = std::max(best, -child);
    }
    return best > 0 ? best - 1 : best < 0 ? best + 1 : 0;
}

TEST_F(EgbbTablesTest, EveryValueFollowsFromTheValuesOnePlyOn)
{
    PositionPointer position(positionNew());
    const WhiteManValues values(position.get());
    auto list = std::make_unique<RootMoveList>();
    for (int code : WhiteManValues::men) {
        SCOPED_TRACE(code);
        int mismatches = 0;
        std::string first;
        placementsVisit(position.get(), code, [&](const Placement &p) {
            int value = values[p], expected = lookaheadValue(position.get(), list.get(), values);
            if (value == EgbbNoValue || value != expected) {
                if (!mismatches++)
                    first = placementToString(p) + ": " + std::to_string(value) + ", one ply on " +
                            std::to_string(expected);
            }
        });
        EXPECT_EQ(mismatches, 0) << first;
    }
}

const std::string syzygyTables = SyzygyDirectory::Tables;
constexpr int SyzygyMaterials = SyzygyDirectory::Materials;

// The score's sign: the verdict for the side to move, whatever the distance.
int signOf(int score)
{
    return (score > 0) - (score < 0);
}

// Every 3-men position a game can reach has the same verdict from its Syzygy table as from its
// Gaviota table. A Syzygy win scores below every Gaviota win, which counts its distance, and far
// above any material balance.
TEST_F(EgbbTest, SyzygyThreeMenVerdictsAgreeWithGaviotaEverywhere)
{
    const int codes[] = {WHITE_QUEEN, WHITE_ROOK,   WHITE_BISHOP, WHITE_KNIGHT, WHITE_PAWN,
                         BLACK_QUEEN, BLACK_ROOK,   BLACK_BISHOP, BLACK_KNIGHT, BLACK_PAWN};
    SyzygyDirectory syzygy;
    ASSERT_EQ(load(syzygy.path()), loadedLines(SyzygyMaterials, 0));
    PositionPointer position(positionNew());
    std::vector<int> syzygyScores;
    for (int code : codes)
        placementsVisit(position.get(), code, [&](const Placement &) { syzygyScores.push_back(positionValue(position.get())); });
    ASSERT_EQ(load(tablesDirectory), tablesLoaded);
    size_t next = 0;
    int mismatches = 0, wins = 0, draws = 0;
    int highestSyzygyWin = 0, lowestSyzygyWin = EgbbNoValue, lowestGaviotaWin = EgbbNoValue;
    std::string first;
    for (int code : codes)
        placementsVisit(position.get(), code, [&](const Placement &p) {
            int fromSyzygy = syzygyScores[next++], fromGaviota = positionValue(position.get());
            if (fromSyzygy == EgbbNoValue || fromGaviota == EgbbNoValue || signOf(fromSyzygy) != signOf(fromGaviota)) {
                if (!mismatches++)
                    first = placementToString(p) + ": Syzygy " + std::to_string(fromSyzygy) + ", Gaviota " +
                            std::to_string(fromGaviota);
                return;
            }
            if (fromSyzygy == 0) {
                draws++;
                return;
            }
            wins++;
            highestSyzygyWin = std::max(highestSyzygyWin, std::abs(fromSyzygy));
            lowestSyzygyWin = std::min(lowestSyzygyWin, std::abs(fromSyzygy));
            lowestGaviotaWin = std::min(lowestGaviotaWin, std::abs(fromGaviota));
        });
    EXPECT_EQ(next, syzygyScores.size());
    EXPECT_EQ(mismatches, 0) << first;
    EXPECT_GT(wins, 0);
    EXPECT_GT(draws, 0);
    EXPECT_LT(highestSyzygyWin, lowestGaviotaWin);
    EXPECT_GE(lowestSyzygyWin, EgbbSyzygyWinScore - 9 * EgbbSyzygyMaterialStep);
    std::printf("compared: %zu positions, %d won or lost, %d drawn; Syzygy wins %d to %d, Gaviota wins from %d\n",
                next, wins, draws, lowestSyzygyWin, highestSyzygyWin, lowestGaviotaWin);
}

// A position of a few men drawn at random, as a FEN.
class RandomPositions {
public:
    RandomPositions() : generator(20261226) {}

    // A position of the material (a Syzygy table's name without its suffix), with the colours of
    // the sides and the side to move drawn at random; the men stand on distinct squares, no pawn on
    // a back rank, and the side not to move is not in check.
    std::string draw(const std::string &material, Position *position)
    {
        bool swapped = coin(generator);
        for (;;) {
            char board[64];
            std::fill(std::begin(board), std::end(board), '1');
            bool black = swapped, fits = true;
            for (char letter : material) {
                if (letter == 'v') {
                    black = !swapped;
                    continue;
                }
                int square = squares(generator);
                bool pawn = letter == 'P';
                if (board[square] != '1' || (pawn && (square < 8 || square >= 56)))
                    fits = false;
                board[square] = black ? char(letter | 0x20) : letter;
            }
            char player = coin(generator) ? 'w' : 'b';
            if (fits && isPlayable(board, player, position)) {
                std::string fen = fenOf(board, player);
                positionSetFen(position, fen.c_str());
                return fen;
            }
        }
    }

private:
    // Whether the kings stand apart and the side not to move is not in check, tried on position.
    static bool isPlayable(const char (&board)[64], char player, Position *position)
    {
        positionClear(position);
        for (int square = 0; square < 64; square++)
            if (board[square] != '1')
                addPiece(position, charToPiece(board[square]), square);
        if (attackKing[bitFirst(position->pieces[WHITE_KING])] & position->pieces[BLACK_KING])
            return false;
        position->player = player == 'w' ? BLACK : WHITE;
        return !positionIsInCheck(position);
    }

    static std::string fenOf(const char (&board)[64], char player)
    {
        std::string fen;
        for (int rank = 7; rank >= 0; rank--) {
            int empty = 0;
            for (int file = 0; file < 8; file++) {
                char c = board[8 * rank + file];
                if (c == '1') {
                    empty++;
                    continue;
                }
                if (empty)
                    fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty)
                fen += char('0' + empty);
            if (rank)
                fen += '/';
        }
        return fen + " " + player + " - - 0 1";
    }

    std::mt19937 generator;
    std::uniform_int_distribution<int> squares{0, 63};
    std::bernoulli_distribution coin;
};

// The materials of the shipped tables with the given number of men, as the tables name them.
std::vector<std::string> syzygyMaterials(size_t men)
{
    std::vector<std::string> materials;
    for (const auto &entry : std::filesystem::directory_iterator(syzygyTables)) {
        std::string name = entry.path().stem().string();
        if (name.size() == men + 1)
            materials.push_back(name);
    }
    std::sort(materials.begin(), materials.end());
    return materials;
}

// Men on the board besides the kings.
Bitboard positionMen(const Position *position)
{
    Bitboard kings = position->pieces[WHITE_KING] | position->pieces[BLACK_KING];
    return (position->pieces[WHITE] | position->pieces[BLACK]) & ~kings;
}

// True when the side to move can capture down to material that cannot mate: bare kings or a lone
// knight or bishop. It then holds at least a draw.
bool positionCapturesToADeadDraw(Position *position, RootMoveList *list)
{
    int before = bitCount(positionMen(position));
    rootMovesGenerate(position, list);
    for (int i = 0; i < list->count; i++) {
        if (!moveDo(position, list->moves[i].move))
            continue;
        Bitboard men = positionMen(position);
        int kind = men ? pieceType(position->board[bitFirst(men)]) : KNIGHT;
        bool dead = bitCount(men) < before && bitCount(men) <= 1 && (kind == KNIGHT || kind == BISHOP);
        moveUndo(position);
        if (dead)
            return true;
    }
    return false;
}

// The engine's own search, without bitbases, of a position to a fixed depth: the sign of a mate
// it finds for the side to move, 0 when it finds none.
int engineMateSign(Position *position, int depth)
{
    RootMoveList list;
    rootMovesGenerate(position, &list);
    if (list.count == 0)
        return position->inCheck ? -1 : 0;
    hashCreate();
    hashIncrement();
    RecordedSearch recorded;
    for (int d = 1; d <= depth; d++)
        rootSearch(position, &list, d, recorded.setup());
    hashDestroy();
    int score = list.moves[0].score;
    return std::abs(score) > MateBound - 1000 ? signOf(score) : 0;
}

// Random 4-men positions whose result the engine proves itself: a mate its search finds (a win
// for the mating side), or a capture down to material that cannot mate (at least a draw for the
// capturing side, exactly a draw when that side has its king alone). The Syzygy tables give the
// same verdicts.
TEST_F(EgbbTest, SyzygyFourMenVerdictsAgreeWithTheEnginesOwnProofs)
{
    constexpr int Positions = 3000;
    constexpr int SearchDepth = 5;
    const std::vector<std::string> materials = syzygyMaterials(4);
    ASSERT_EQ(materials.size(), 30u);
    pawnHashCreate();
    hashSize = 1;
    stopFlag.store(0);
    ponderSearch.store(0);
    RandomPositions random;
    PositionPointer position(positionNew());
    auto list = std::make_unique<RootMoveList>();
    struct Proven {
        std::string fen;
        int mate;           // the sign of the mate the search found, 0 for none
        bool atLeastDraw;   // the side to move captures down to a dead draw
        bool bareKing;      // and has nothing but its king
    };
    std::vector<Proven> proven;
    for (int i = 0; i < Positions; i++) {
        std::string fen = random.draw(materials[size_t(i) % materials.size()], position.get());
        bool bareKing = !(positionMen(position.get()) & position->pieces[position->player]);
        bool atLeastDraw = positionCapturesToADeadDraw(position.get(), list.get());
        int mate = engineMateSign(position.get(), SearchDepth);
        if (mate || atLeastDraw)
            proven.push_back({fen, mate, atLeastDraw, bareKing});
    }
    pawnHashDestroy();

    SyzygyDirectory syzygy;
    ASSERT_EQ(load(syzygy.path()), loadedLines(SyzygyMaterials, 0));
    int wins = 0, losses = 0, draws = 0, exactDraws = 0;
    for (const Proven &p : proven) {
        SCOPED_TRACE(p.fen);
        positionSetFen(position.get(), p.fen.c_str());
        int score = 0;
        ASSERT_EQ(egbbProbe(position.get(), &score), 1);
        if (p.mate) {
            EXPECT_EQ(signOf(score), p.mate) << score;
            (p.mate > 0 ? wins : losses)++;
        } else if (p.bareKing) {
            EXPECT_EQ(score, 0);
            exactDraws++;
        } else {
            EXPECT_GE(score, 0);
            draws++;
        }
    }
    // Enough of each kind that the comparison means something.
    EXPECT_GE(wins, 50);
    EXPECT_GE(losses, 10);
    EXPECT_GE(draws, 50);
    EXPECT_GE(exactDraws, 10);
    std::printf("proven: %d wins, %d losses, %d draws at least, %d exact draws of %d positions\n", wins, losses, draws,
                exactDraws, Positions);
}

// A position of each material a test damages, and of one it leaves alone.
struct MaterialCase {
    const char *table;
    const char *fen;
};

// Answers for a list of positions through the engine: the score, or EgbbNoValue without one.
std::vector<int> probeAll(const std::vector<const char *> &fens)
{
    std::vector<int> scores;
    for (const char *fen : fens) {
        PositionPointer position = positionFromFen(fen);
        scores.push_back(positionValue(position.get()));
    }
    return scores;
}

// Where the directory has a Syzygy table the answer comes from it, else from Gaviota's table: a
// Syzygy table that cannot be read counts as none.
TEST_F(EgbbTest, SyzygyAnswersFirstAndGaviotaWhereNoSyzygyTableIsRead)
{
    SyzygyDirectory directory({"KRvK.rtbw"});
    std::filesystem::resize_file(directory / "KRvK.rtbw", 100);
    directory.linkGaviota("kqk.gtb.cp4");
    directory.linkGaviota("krk.gtb.cp4");
    std::string output = load(directory.path());
    EXPECT_TRUE(output.ends_with(loadedLines(SyzygyMaterials - 1, 2))) << output;
    const char *kqk = "4k3/8/8/8/8/8/8/3QK3 w - -", *krk = "4k3/8/8/8/8/8/8/R3K3 w - -";
    std::vector<int> scores = probeAll({kqk, krk});
    // The queen's Syzygy win counts the queen's lead; the rook's Gaviota win counts its distance,
    // above every Syzygy win.
    EXPECT_EQ(scores[0], EgbbSyzygyWinScore + 9 * EgbbSyzygyMaterialStep);
    EXPECT_GT(scores[1], EgbbSyzygyWinScore + 27 * EgbbSyzygyMaterialStep);
    EXPECT_LT(scores[1], EgbbWinScore);
    // The same Gaviota table answers when it is the directory's only one.
    TemporaryDirectory gaviota;
    gaviota.link(LibraryName, libraryFile(tablesDirectory));
    gaviota.link("krk.gtb.cp4", tablesDirectory + "/krk.gtb.cp4");
    EXPECT_EQ(load(gaviota.path()), loadedLines(0, 1));
    EXPECT_EQ(probeAll({krk})[0], scores[1]);
}

enum Damage { Header, Truncated, Padded, Emptied, Directory, Dangling };

// Damages the table name of the directory, a copy of the shipped table.
void syzygyDamage(const SyzygyDirectory &directory, const std::string &name, Damage damage)
{
    const std::string file = directory / name;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    uintmax_t size = std::filesystem::file_size(file);
    switch (damage) {
    case Header: std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write("\0\0\0\0", 4); break;
    case Truncated: std::filesystem::resize_file(file, size / 2); break;
    case Padded: std::filesystem::resize_file(file, size + 1); break;
    case Emptied: std::filesystem::resize_file(file, 0); break;
    case Directory:
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
        break;
    case Dangling:
        std::filesystem::remove(file);
        std::filesystem::create_symlink(directory / "nowhere", file);
        break;
    }
}

// A damaged Syzygy table is reported when it is a file, counted out and never probed: the
// positions of its material have no value (those here have no capture that decides them from the
// smaller tables), and every other table still answers.
TEST_F(EgbbTest, DamagedSyzygyTablesAreReportedAndLeftOut)
{
    const struct {
        MaterialCase material;
        Damage damage;
    } cases[] = {
        {{"KQvKR.rtbw", "4k3/8/8/8/2r5/8/8/3QK3 w - -"}, Header},
        {{"KRvKR.rtbw", "4k3/7r/8/8/8/8/R7/4K3 w - -"}, Truncated},
        {{"KPvKP.rtbw", "4k3/4p3/8/8/8/8/4P3/4K3 w - -"}, Padded},
        {{"KNvKN.rtbw", "4k3/8/8/3n4/8/8/8/1N2K3 w - -"}, Emptied},
        {{"KBvKB.rtbw", "4k3/8/8/8/2b5/8/8/1B2K3 w - -"}, Directory},
#ifndef _WIN32
        // Symbolic links need a privilege under Windows that tests do not have.
        {{"KBvKN.rtbw", "4k3/8/8/8/2n5/8/8/1B2K3 w - -"}, Dangling},
#endif
    };
    std::vector<std::string> names;
    std::vector<const char *> damagedFens;
    for (const auto &c : cases) {
        names.push_back(c.material.table);
        damagedFens.push_back(c.material.fen);
    }
    SyzygyDirectory directory(names);
    for (const auto &c : cases)
        syzygyDamage(directory, c.material.table, c.damage);
    std::string output = load(directory.path());
    EXPECT_TRUE(output.ends_with(loadedLines(SyzygyMaterials - int(std::size(cases)), 0))) << output;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.material.table);
        std::string report = "info string Syzygy table " + fileInDirectory(directory.path(), c.material.table) +
                             " not read: damaged or incomplete\n";
        bool isFile = c.damage != Directory && c.damage != Dangling;
        EXPECT_EQ(output.find(report) != std::string::npos, isFile) << output;
    }
    EXPECT_EQ(probeAll(damagedFens), std::vector<int>(std::size(cases), EgbbNoValue));
    EXPECT_EQ(probeAll({"4k3/8/8/8/8/8/8/3QK3 w - -", "4k3/8/8/8/3n4/8/8/3QK3 w - -"}),
              std::vector<int>({EgbbSyzygyWinScore + 9 * EgbbSyzygyMaterialStep,
                                EgbbSyzygyWinScore + 6 * EgbbSyzygyMaterialStep}));
}

// A directory whose tables cannot be read loads none, and no probe has a value.
TEST_F(BitbaseLibraryTest, DirectoriesWithoutReadableTablesLoadNone)
{
    TemporaryDirectory scratch;
    const std::string file = scratch / "file";
    std::ofstream(file) << "no directory\n";
    std::vector<std::string> directories = {scratch / "nowhere", file};
#ifndef _WIN32
    // Links to nothing; symbolic links need a privilege under Windows that tests do not have.
    const std::string dangling = scratch / "dangling";
    std::filesystem::create_directory(dangling);
    for (const char *name : {"KQvK.rtbw", "kqk.gtb.cp4"})
        std::filesystem::create_symlink(scratch / "nowhere", dangling + "/" + name);
    directories.push_back(dangling);
    // A directory of tables its user may not read; root reads it all the same, and Windows does
    // not take the permissions from them.
    const bool locking = geteuid() != 0;
    if (locking) {
        const std::string locked = scratch / "locked";
        std::filesystem::create_directory(locked);
        std::filesystem::copy_file(syzygyTables + "/KQvK.rtbw", locked + "/KQvK.rtbw");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        directories.push_back(locked);
    }
#endif
    for (const std::string &directory : directories) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(loadEgbb(directory.c_str(), 1048576, 2), 0);
        EXPECT_EQ(probeEgbb(WHITE, 4, 60, 2, 3, 0, 0, 0, 0), EgbbNoValue);
    }
#ifndef _WIN32
    if (locking)
        std::filesystem::permissions(scratch / "locked", std::filesystem::perms::owner_all);
#endif
}

// A table cut short at a length its prober takes (16 more than a multiple of 64) would end the
// program at its first probe: the directory's Syzygy tables are left out, with a report, and its
// Gaviota tables still answer.
TEST_F(EgbbTest, TableCutShortLeavesEverySyzygyTableOut)
{
    const struct {
        const char *table;
        uintmax_t length;
    } cases[] = {{"KQvKR.rtbw", 80}, {"KQvKR.rtbw", 20496 / 2 / 64 * 64 + 16}, {"KPvKP.rtbw", 245328 - 1024}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << " " << c.length);
        SyzygyDirectory directory({c.table});
        std::filesystem::resize_file(directory / c.table, c.length);
        directory.linkGaviota("kqk.gtb.cp4");
        EXPECT_EQ(load(directory.path()), "info string Syzygy tables not read: " + fileInDirectory(directory.path(), c.table) +
                                              " is cut short\n" + loadedLines(0, 1));
        EXPECT_EQ(probeAll({"4k3/8/8/8/2r5/8/8/3QK3 w - -", "4k3/4p3/8/8/8/8/4P3/4K3 w - -", "4k3/8/8/8/8/8/8/R3K3 w - -"}),
                  std::vector<int>(3, EgbbNoValue));
        PositionPointer kqk = positionFromFen("4k3/8/8/8/8/8/8/3QK3 w - -");
        EXPECT_GT(positionValue(kqk.get()), EgbbSyzygyWinScore + 27 * EgbbSyzygyMaterialStep);
    }
}

// Arguments drawn at random, most of them naming no position (men on one square, pawns on back
// ranks, the side not to move in check, codes and squares out of range), never stop the library,
// and every answer is no value, a draw or a win or loss in the library's ranges.
TEST_F(BitbaseLibraryTest, RandomArgumentsGetAnAnswerInRange)
{
    SyzygyDirectory directory;
    directory.linkGaviota("kqk.gtb.cp4");
    directory.linkGaviota("kpk.gtb.cp4");
    ASSERT_EQ(loadEgbb(directory.path(), 1048576, 2), SyzygyMaterials * EgbbSyzygyTableUnit + 2);
    std::mt19937 generator(25);
    std::uniform_int_distribution<int> squares(-1, 64), codes(-1, 13), slots(0, 3), coin(0, 1);
    constexpr int Calls = 200000;
    int answered = 0, outOfRange = 0;
    std::string first;
    for (int i = 0; i < Calls; i++) {
        std::array<int, 9> a = {coin(generator), squares(generator), squares(generator)};
        for (int slot = 0, used = slots(generator); slot < used; slot++) {
            a[3 + 2 * slot] = codes(generator);
            a[4 + 2 * slot] = squares(generator);
        }
        int score = probeEgbb(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        int size = std::abs(score);
        bool syzygy = size >= EgbbSyzygyWinScore - 27 * EgbbSyzygyMaterialStep &&
                      size <= EgbbSyzygyWinScore + 27 * EgbbSyzygyMaterialStep;
        bool gaviota = size > EgbbWinScore - 1000 && size <= EgbbWinScore;
        if (score != EgbbNoValue && score != 0 && !syzygy && !gaviota && !outOfRange++)
            first = testing::PrintToString(a) + ": " + std::to_string(score);
        answered += score != EgbbNoValue;
    }
    EXPECT_EQ(outOfRange, 0) << first;
    EXPECT_GT(answered, Calls / 20);
}

}  // namespace
