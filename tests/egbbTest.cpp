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
#include "square.h"
#include "standin.h"

#include <glib.h>
#include <gmodule.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The build's bitbase directory: our library and the installed Gaviota tables.
const std::string tablesDirectory = OSTREVAN_EGBB;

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
void positionPlace(Position *position, const Placement &placement)
{
    static const Position cleared{};
    memcpy(position, &cleared, offsetof(Position, moveHistory));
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
    ASSERT_EQ(loadEgbb(tablesDirectory.c_str(), CacheSize, 2), 1);
    int win = kqk();
    EXPECT_GT(win, 0);
    EXPECT_EQ(loadEgbb(withoutTables.c_str(), CacheSize, 2), 0);
    EXPECT_EQ(kqk(), EgbbNoValue);
    EXPECT_EQ(loadEgbb(tablesDirectory.c_str(), 2 * CacheSize, 2), 1);
    EXPECT_EQ(kqk(), win);
}

TEST_F(BitbaseLibraryTest, ArgumentsThatNameNoPositionHaveNoValue)
{
    ASSERT_EQ(loadEgbb(tablesDirectory.c_str(), 1048576, 2), 1);
    const std::array<int, 9> cases[] = {
        {2, 4, 60, 2, 3, 0, 0, 0, 0},     {WHITE, 64, 60, 2, 3, 0, 0, 0, 0}, {WHITE, 4, -1, 2, 3, 0, 0, 0, 0},
        {WHITE, 4, 60, 1, 3, 0, 0, 0, 0}, {WHITE, 4, 60, 7, 3, 0, 0, 0, 0},  {WHITE, 4, 60, 13, 3, 0, 0, 0, 0},
        {WHITE, 4, 60, 2, 64, 0, 0, 0, 0},
    };
    for (const auto &a : cases) {
        SCOPED_TRACE(testing::PrintToString(a));
        EXPECT_EQ(probeEgbb(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]), EgbbNoValue);
    }
}

// The engine with our library and the installed Gaviota tables.
class EgbbTablesTest : public EgbbTest {
protected:
    void SetUp() override { ASSERT_EQ(load(tablesDirectory), "info string endgame bitbases loaded\n"); }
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
            counterLine = line;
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

}  // namespace
