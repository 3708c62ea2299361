#include "counter.h"
#include "hash.h"
#include "init.h"
#include "movegenerator.h"
#include "position.h"
#include "search.h"
#include "searchRecorder.h"
#include "searchSession.h"
#include "threadsearch.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = SearchSession::Lines;

constexpr auto relaxed = std::memory_order_relaxed;

// A quiet middlegame with many moves, none of which refutes a full window.
const char *const Middlegame = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10";

// The tables every search reads, built once for all tests of the file: attack tables and keys, a
// small transposition table and the pawn hash.
class SearchTables : public ::testing::Environment {
public:
    void SetUp() override
    {
        GRand *keys = g_rand_new_with_seed(0);
        init(keys);
        g_rand_free(keys);
        hashSize = 1;
        hashCreate();
        pawnHashCreate();
    }

    void TearDown() override
    {
        pawnHashDestroy();
        hashDestroy();
    }
};

const auto *const searchTables = ::testing::AddGlobalTestEnvironment(new SearchTables);

// One node searched by the master of a parallel search, next to the same node searched serially.
class ThreadSearchNodeTest : public ::testing::Test {
protected:
    void SetUp() override { position = positionNew(); }

    void TearDown() override
    {
        positionFree(position);
        searchThreads = 1;
    }

    // What a node search leaves behind: its score, the table entry of its position and the history
    // table.
    struct Outcome {
        int score;
        int type;
        Move move;
        std::vector<int32_t> history;
    };

    // Searches the position from an empty table (but for an entry that only names the hash move,
    // when there is one) and an empty history.
    Outcome searchNode(SearchFunction node, Move firstMove, int alpha, int beta, int depth)
    {
        stopFlag.store(0);
        hashReset();
        hashIncrement();
        for (auto &row : history)
            for (auto &cell : row)
                cell.store(0, relaxed);
        if (firstMove) {
            HashEntry *entry;
            uint64_t word;
            hashFind(&entry, position->key, &word);
            // At depth 0 the entry bounds nothing: it only names the move.
            hashWrite(entry, position->key, 0, 0, HASH_UPPER, firstMove);
        }
        Outcome outcome{node(position, alpha, beta, depth, 0, 0), 0, 0, {}};
        HashEntry *entry;
        uint64_t word;
        EXPECT_TRUE(hashFind(&entry, position->key, &word));
        outcome.type = hashType(word);
        outcome.move = hashMove(word);
        for (auto &row : history)
            for (auto &cell : row)
                outcome.history.push_back(cell.load());
        return outcome;
    }

    Move findMove(const char *text)
    {
        RootMoveList list;
        rootMovesGenerate(position, &list);
        for (int i = 0; i < list.count; i++) {
            char name[6];
            moveToString(list.moves[i].move, name);
            if (!strcmp(name, text))
                return list.moves[i].move;
        }
        ADD_FAILURE() << text << " is no legal move";
        return 0;
    }

    Position *position = nullptr;
};

// At depth 1 every child is a quiescence search, so the node below is the only one that hands out
// jobs and its result is the serial one whatever order the workers finish in. Every job handed out
// is read back or aborted before the node returns.
TEST_F(ThreadSearchNodeTest, HandsOutMovesAfterTheFirstAndCollectsEveryJob)
{
    constexpr int Any = -1;
    struct Case {
        const char *what;
        const char *fen;
        const char *hashMove;  // or none
        int alpha;
        int beta;
        int workers;
        int jobs;     // Any where it depends on the order the workers finish in
        int aborted;
    };
    // White's king can take the rook (a draw) or walk away from it (lost).
    const char *const KingAndRook = "4k2r/6K1/8/8/8/8/8/8 w k - 0 1";
    // Only the rook takes the queen; White's other moves leave it to Black.
    const char *const QueenEnPrise = "4k3/8/8/3q4/8/8/1B4P1/3RK1N1 w - - 0 1";
    const Case cases[] = {
        {"the first move fails high", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", nullptr,
         -MateBound, -MateBound + 1000, 4, 0, 0},
        {"fewer moves than workers", KingAndRook, nullptr, -MateBound, MateBound, 4, 2, 2},
        {"fewer moves than workers, the hash move handed out again", KingAndRook, "g7f6", -MateBound, MateBound, 8,
         3, 3},
        {"a worker's cut-off aborts the other jobs", QueenEnPrise, "e1f1", -MateBound, 600, 4, Any, 3},
        {"a worker's cut-off aborts the other job", QueenEnPrise, "e1f1", -MateBound, 600, 2, Any, 1},
        {"the last moves go out to four workers, three jobs called back", Middlegame, nullptr, -MateBound, MateBound, 4,
         Any, 3},
        {"the last moves go out to no more than four of eight workers", Middlegame, nullptr, -MateBound, MateBound, 8,
         Any, 3},
        {"the last moves go out to no more than four of sixteen workers", Middlegame, nullptr, -MateBound, MateBound,
         16, Any, 3},
    };
    for (const Case &c : cases) {
        positionSetFen(position, c.fen);
        Move hashMove = c.hashMove ? findMove(c.hashMove) : 0;
        searchThreads = 1;
        Outcome serial = searchNode(search, hashMove, c.alpha, c.beta, 1);
        searchThreads = c.workers;
        threadsCreate();
        uint64_t jobs = parallelJobs, results = parallelResults, aborted = parallelAborted;
        uint64_t abortedWork = parallelAbortedNanoseconds;
        Outcome parallel = searchNode(threadSearch, hashMove, c.alpha, c.beta, 1);
        jobs = parallelJobs - jobs;
        results = parallelResults - results;
        aborted = parallelAborted - aborted;
        abortedWork = parallelAbortedNanoseconds - abortedWork;
        threadsDestroy();
        EXPECT_EQ(parallel.score, serial.score) << c.what;
        EXPECT_EQ(parallel.type, serial.type) << c.what;
        EXPECT_EQ(parallel.move, serial.move) << c.what;
        EXPECT_EQ(parallel.history, serial.history) << c.what;
        if (c.jobs != Any) {
            EXPECT_EQ(jobs, uint64_t(c.jobs)) << c.what;
        }
        EXPECT_EQ(aborted, uint64_t(c.aborted)) << c.what;
        EXPECT_EQ(jobs, results + aborted) << c.what;
        EXPECT_EQ(abortedWork > 0, aborted > 0) << c.what << ": the time of the aborted jobs";
        EXPECT_EQ(parallelStopFlag.load(), 0) << c.what;
    }
}

// A node of the master with fewer plies left than the minimum depth, whatever the thread count, is
// searched by the master alone; one with that many hands out jobs.
TEST_F(ThreadSearchNodeTest, NodesBelowTheMinimumDepthHandOutNoJobs)
{
    for (int workers : {2, 4, 8}) {
        searchThreads = workers;
        threadsCreate();
        positionSetFen(position, Middlegame);
        for (int depth : {ParallelMinDepth - 1, ParallelMinDepth}) {
            uint64_t jobs = parallelJobs;
            searchNode(threadSearchChild, 0, -MateBound, MateBound, depth);
            jobs = parallelJobs - jobs;
            if (depth < ParallelMinDepth) {
                EXPECT_EQ(jobs, 0u) << workers << " workers, depth " << depth;
            } else {
                EXPECT_GT(jobs, 0u) << workers << " workers, depth " << depth;
            }
        }
        threadsDestroy();
    }
}

// Deeper nodes hand out jobs on every level the master visits, with re-searches; whatever order
// the workers finish in, the root finds the mates in two of the Win at Chess suite and scores
// them by their distance.
TEST_F(ThreadSearchNodeTest, RootSearchWithWorkersFindsMates)
{
    constexpr int MateInTwo = MateBound - 2;
    constexpr int MateDepth = 5;
    const char *const mates[] = {
        "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
        "5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -",
        "7k/pp4np/2p3p1/3pN1q1/3P4/Q7/1r3rPP/2R2RK1 w - -",
    };
    for (int workers : {2, 4, 8})
        for (const char *fen : mates) {
            searchThreads = workers;
            threadsCreate();
            positionSetFen(position, fen);
            hashReset();
            hashIncrement();
            stopFlag.store(0);
            RootMoveList list;
            rootMovesGenerate(position, &list);
            RecordedSearch recorded;
            for (int depth = 1; depth <= MateDepth; depth++)
                rootSearch(position, &list, depth, recorded.setup());
            threadsDestroy();
            EXPECT_EQ(list.moves[0].score, MateInTwo) << fen << " with " << workers << " workers";
        }
}

// Every searching thread counts on its own line and a read sums them: nothing one thread counts is
// lost to another's, decrements wrap, and storing a value discards what the lines held.
TEST(ThreadCounter, SumsWhatEveryThreadCounts)
{
    constexpr uint32_t Additions = 100000;
    constexpr uint32_t Start = 7;
    ThreadCounter<uint32_t> counter;
    counter.store(123);
    counter.add(5);
    counter.store(Start);
    std::vector<std::thread> threads;
    for (int line = 0; line < CounterThreads; line++)
        threads.emplace_back([&counter, line] {
            counterLineSet(line);
            for (uint32_t i = 0; i < Additions; i++)
                counter.add(2);
            for (uint32_t i = 0; i < Additions; i++)
                counter.subtract(1);
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(counter.load(), Start + CounterThreads * Additions);
    counter.store(Start);
    counter.subtract(Start + 1);
    EXPECT_EQ(counter.load(), UINT32_MAX);
}

#ifdef _WIN32
// The engine's threads, as a snapshot of the system's threads lists them.
size_t threadCount(int pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    size_t count = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (bool more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == DWORD(pid);
    CloseHandle(snapshot);
    return count;
}
#else
// The engine's threads, as /proc lists them.
size_t threadCount(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = opendir(path.c_str());
    if (!tasks)
        return 0;
    size_t count = 0;
    while (const dirent *entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}
#endif

// The fewest threads the engine has over a short while, with no thread starting meanwhile.
size_t fewestThreads(int pid)
{
    size_t fewest = threadCount(pid);
    for (int sample = 0; sample < 20; sample++) {
        std::this_thread::sleep_for(10ms);
        fewest = std::min(fewest, threadCount(pid));
    }
    return fewest;
}

// The engine's thread count once it has settled at the expected one, or as it stands after a
// generous while: a thread that has just been joined can still be listed for a moment.
size_t settledThreadCount(int pid, size_t expected)
{
    size_t count = threadCount(pid);
    for (auto deadline = SearchSession::Clock::now() + 5s; count != expected && SearchSession::Clock::now() < deadline;
         count = threadCount(pid))
        std::this_thread::sleep_for(10ms);
    return count;
}

// The score of the last principal variation before "bestmove", in centipawns; mates count as
// beyond any material.
std::optional<int> lastScore(const Lines &lines)
{
    std::optional<int> score;
    for (const std::string &line : lines) {
        int value;
        if (sscanf(line.c_str(), "info score cp %d", &value) == 1)
            score = value;
        else if (sscanf(line.c_str(), "info score mate %d", &value) == 1)
            score = value > 0 ? MateBound : -MateBound;
    }
    return score;
}

// The legal moves of the position a FEN describes, as the engine writes them.
std::vector<std::string> legalMoves(const char *fen)
{
    Position *position = positionNew();
    positionSetFen(position, fen);
    RootMoveList list;
    rootMovesGenerate(position, &list);
    positionFree(position);
    std::vector<std::string> moves;
    for (int i = 0; i < list.count; i++) {
        char name[6];
        moveToString(list.moves[i].move, name);
        moves.push_back(name);
    }
    return moves;
}

std::string bestMove(const Lines &lines)
{
    std::optional<std::string> line = bestMoveLine(lines);
    if (!line)
        return {};
    char move[8] = "";
    sscanf(line->c_str(), "bestmove %7s", move);
    return move;
}

// Positions of the bench, with the score range any sound search of a few plies gives them (White's
// or Black's point of view, whoever is to move).
struct ScoredPosition {
    const char *fen;
    int low;
    int high;
};

const ScoredPosition scoredPositions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", -100, 100},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", -300, 300},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", -300, 300},
    {Middlegame, -300, 300},
    {"2Q2n2/2R4p/1p1qpp1k/8/3P3P/3B2P1/5PK1/r7 w - -", 300, MateBound},
    {"8/k1b5/P4p2/1Pp2p1p/K1P2P1P/8/3B4/8 w - -", 0, 800},
};

// A search through the engine answers with a legal move and a score in the position's range.
void expectSoundAnswer(const ScoredPosition &p, const Lines &lines, const std::string &what)
{
    std::vector<std::string> moves = legalMoves(p.fen);
    std::string move = bestMove(lines);
    EXPECT_NE(std::find(moves.begin(), moves.end(), move), moves.end()) << what << ": bestmove " << move;
    std::optional<int> score = lastScore(lines);
    ASSERT_TRUE(score) << what;
    EXPECT_GE(*score, p.low) << what;
    EXPECT_LE(*score, p.high) << what;
}

TEST(ThreadsOption, SearchesWithWorkersAnswerSoundly)
{
    SearchSession engine;
    for (int threads : {2, 4, 8}) {
        engine.send("setoption name Threads value " + std::to_string(threads));
        for (const ScoredPosition &p : scoredPositions)
            for (const char *go : {"go depth 7", "go movetime 300"}) {
                std::string what = std::to_string(threads) + " threads, " + p.fen + ", " + go;
                Lines lines = engine.search({std::string("position fen ") + p.fen, go});
                expectSoundAnswer(p, lines, what);
            }
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

// Every setting ends the workers there are and starts as many as asked, none with 1, also when the
// value does not change; searches run in between.
TEST(ThreadsOption, ChangesNeverLeaveOrLoseWorkers)
{
    SearchSession engine;
    // Counted after a first search, which starts whatever helper threads the run-time library adds
    // with the first thread (a sanitizer's, for one).
    EXPECT_TRUE(bestMoveLine(engine.search({"go depth 6"})));
    engine.send("stop");
    engine.send("isready");
    ASSERT_EQ(engine.readLine(), "readyok");
    size_t alone = fewestThreads(engine.processId());
    ASSERT_GT(alone, 0u);
    for (int threads : {1, 4, 4, 2, 1, 16, 2}) {
        std::string setting = std::to_string(threads);
        engine.send("setoption name Threads value " + setting);
        EXPECT_EQ(engine.readLine(), "info string Threads set to " + setting);
        EXPECT_TRUE(bestMoveLine(engine.search({"go depth 6"}))) << setting;
        // "stop" joins the search thread that wrote "bestmove".
        engine.send("stop");
        engine.send("isready");
        ASSERT_EQ(engine.readLine(), "readyok") << setting;
        size_t expected = alone + (threads > 1 ? threads : 0);
        EXPECT_EQ(settledThreadCount(engine.processId(), expected), expected) << setting;
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

// "stop" and "quit" end a parallel search at once, with its answer; after "stop" the workers serve
// the next search as before.
TEST(ThreadsOption, StopAndQuitEndAParallelSearch)
{
    for (const char *end : {"stop", "quit"}) {
        SearchSession engine;
        engine.send("setoption name Threads value 4");
        engine.send(std::string("position fen ") + Middlegame);
        engine.send("go infinite");
        EXPECT_EQ(countPrefix(engine.readFor(300ms), "bestmove"), 0u) << end;
        EXPECT_TRUE(bestMoveLine(engine.search({end}))) << end;
        if (!strcmp(end, "stop")) {
            expectSoundAnswer(scoredPositions[3], engine.search({"go depth 6"}), "after stop");
            engine.send("quit");
        }
        EXPECT_EQ(engine.wait(), 0) << end;
        EXPECT_EQ(engine.errors(), "") << end;
    }
}

}  // namespace
