// Searches a fixed set of positions to a fixed depth, one thread and a fresh table for each, and
// prints the nodes of each search and last their total with the speed. The total is a signature
// of the search and the evaluation: the same binary gives the same number on every run, and only
// a change of what the engine searches changes it.
//
// With --scaling it searches the same positions with 1, 2, 4 and 8 threads instead (or the thread
// counts --threads lists, one thread first), R rounds (default 3) of each thread count in turn, so
// that a machine whose speed drifts slows every thread count alike, and prints for each the medians
// of the time, of the speed-up over one thread within a round, of the nodes and the speed,
// how many threads were busy on average, how many jobs the master handed out per second and what
// share of them it threw away unfinished, and for what share of the time any job was out (the rest
// of the time the master searched alone). A second table accounts for the master's time alone, by
// the step it was in (a root move too shallow for jobs, a node's start with its internal deepening,
// its null move, its eldest brother, the hand-out, the serial phase of the moves called back), and
// shows how busy the workers were while jobs were out. Since the master's time alone is time no
// other thread searches, the wall time is at least that, and one thread's time over it bounds the
// speed-up. The table ends with what the threads' search cost against one thread's: the speed-up
// the time alone leaves that many workers, their work, the part of it lost to aborted jobs, and the
// speed-up had no worker been idle (benchAloneTable says how each is taken).
//
// --positions only lists the positions, one FEN a line, for measuring other engines on them.
//
//   ostrevan-bench [--depth D] [--hash MB] [--scaling [--runs R] [--threads 1,T,...]] [--positions]

#include "counter.h"
#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "move.h"
#include "position.h"
#include "search.h"
#include "startsearch.h"
#include "threadsearch.h"

#include "arguments.h"

#include <glib.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int DefaultDepth = 8;
constexpr int DefaultHash = 16;

// The scaling mode searches with these thread counts unless told others, each as often as asked.
const std::vector<int> ScalingThreads = {1, 2, 4, 8};
constexpr int DefaultRuns = 3;
constexpr int MaxRuns = 99;

// Opening, middlegame and endgame positions from the perft, Bratko-Kopec and Win-at-Chess sets.
const char *const benchPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - -",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - -",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - -",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - -",
    "1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - -",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -",
    "2kr1bnr/pbpq4/2n1pp2/3p3p/3P1P1B/2N2N1Q/PPP3PP/2KR1B1R w - -",
    "3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - -",
    "2r1nrk1/p2q1ppp/bp1p4/n1pPp3/P1P1P3/2PBB1N1/4QPPP/R4RK1 w - -",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - -",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - -",
    "8/k1b5/P4p2/1Pp2p1p/K1P2P1P/8/3B4/8 w - -",
    "5rk1/p5pp/8/8/2Pbp3/1P4P1/7P/4RN1K b - -",
    "2Q2n2/2R4p/1p1qpp1k/8/3P3P/3B2P1/5PK1/r7 w - -",
    "2rqrn1k/pb4pp/1p2pp2/n2P4/2P3N1/P2B2Q1/1B3PPP/2R1R1K1 w - -",
    "2b2r1k/4q2p/3p2pQ/2pBp3/8/6P1/1PP2P1P/R5K1 w - -",
    "2k2r2/2p5/1pq5/p1p1n3/P1P2n1B/1R4Pp/2QR4/6K1 b - -",
    "5r1k/3b2p1/p6p/1pRpR3/1P1P2q1/P4pP1/5QnP/1B4K1 w - -",
    "4r3/1Q1qk2p/p4pp1/3Pb3/P7/6PP/5P2/4R1K1 w - -",
};

// The search's progress is not shown; only its answer is kept for the position's line.
std::string lastBestMove;

const SearchReport benchReport = searchAnswerReport([](Move move, Move) {
    char text[6];
    moveToString(move, text);
    lastBestMove = move ? text : "(none)";
});

[[noreturn]] void benchUsage()
{
    std::fprintf(stderr,
                 "usage: ostrevan-bench [--depth 1..%u] [--hash 1..4096] [--scaling [--runs 1..%d] [--threads 1,2..%d,...]]"
                 " [--positions]\n",
                 SearchMaxDepth, MaxRuns, CounterThreads - 1);
    std::exit(2);
}

struct BenchOptions {
    int depth = DefaultDepth;
    bool scaling = false;
    bool positions = false;
    int runs = DefaultRuns;
    std::vector<int> threads = ScalingThreads;
};

// A list of thread counts separated by commas, one thread first (the speed-ups are over it), each
// of the others from 2 to what the counters have lines for.
bool benchThreads(const char *text, std::vector<int> *threads)
{
    threads->clear();
    gchar **words = g_strsplit(text, ",", -1);
    bool read = true;
    for (gchar **word = words; *word && read; word++) {
        bool first = threads->empty();
        int count = 0;
        read = argumentNumber(*word, first ? 1 : 2, first ? 1 : CounterThreads - 1, &count);
        threads->push_back(count);
    }
    g_strfreev(words);
    return read && !threads->empty();
}

BenchOptions benchOptions(int argc, char **argv)
{
    BenchOptions options;
    hashSize = DefaultHash;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--scaling")) {
            options.scaling = true;
            continue;
        }
        if (!strcmp(argv[i], "--positions")) {
            options.positions = true;
            continue;
        }
        const char *value = i + 1 < argc ? argv[++i] : "";
        bool read = (!strcmp(argv[i - 1], "--depth") && argumentNumber(value, 1, int(SearchMaxDepth), &options.depth)) ||
                    (!strcmp(argv[i - 1], "--hash") && argumentNumber(value, 1, 4096, &hashSize)) ||
                    (!strcmp(argv[i - 1], "--runs") && argumentNumber(value, 1, MaxRuns, &options.runs)) ||
                    (!strcmp(argv[i - 1], "--threads") && benchThreads(value, &options.threads));
        if (!read)
            benchUsage();
    }
    return options;
}

// One search of every bench position: its nodes, wall time, the processor time of all its threads,
// and the master's job counts.
struct BenchRun {
    uint64_t nodes = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t jobs = 0;
    uint64_t aborted = 0;
    double outSeconds = 0;
    double aloneSeconds[MASTER_STEPS] = {};
    double workSeconds = 0;
    double abortedSeconds = 0;
};

#ifdef _WIN32
double benchCpuSeconds()
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    // 100-nanosecond ticks.
    auto seconds = [](const FILETIME &t) { return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}
#else
double benchCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
#endif

// Searches every position on a fresh table, with the workers there are; verbose prints a line for
// each.
BenchRun benchSearchAll(Position *position, int depth, bool verbose)
{
    GTimer *searchClock = g_timer_new();
    const SearchSetup setup{&benchReport, searchClock, threadsSearchFunction()};
    BenchRun run;
    uint64_t jobs = parallelJobs, aborted = parallelAborted;
    double out = parallelOutSeconds;
    double alone[MASTER_STEPS];
    std::copy(std::begin(parallelAloneSeconds), std::end(parallelAloneSeconds), alone);
    uint64_t work = parallelWorkNanoseconds.load();
    uint64_t abortedWork = parallelAbortedNanoseconds;
    double cpu = benchCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int index = 1;
    for (const char *fen : benchPositions) {
        positionSetFen(position, fen);
        hashCreate();
        stopFlag.store(0);
        g_timer_start(searchClock);
        iterativeDeepening(position, UINT64_MAX, uint32_t(depth), &setup);
        hashDestroy();
        uint64_t nodes = searchNodes.load();
        run.nodes += nodes;
        if (verbose)
            std::printf("position %d nodes %llu bestmove %s\n", index++, (unsigned long long)nodes,
                        lastBestMove.c_str());
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = benchCpuSeconds() - cpu;
    run.jobs = parallelJobs - jobs;
    run.aborted = parallelAborted - aborted;
    run.outSeconds = parallelOutSeconds - out;
    for (int step = 0; step < MASTER_STEPS; step++)
        run.aloneSeconds[step] = parallelAloneSeconds[step] - alone[step];
    run.workSeconds = double(parallelWorkNanoseconds.load() - work) / 1e9;
    run.abortedSeconds = double(parallelAbortedNanoseconds - abortedWork) / 1e9;
    g_timer_destroy(searchClock);
    return run;
}

void benchSignature(Position *position, int depth)
{
    BenchRun run = benchSearchAll(position, depth, true);
    auto ms = uint64_t(run.seconds * 1000);
    std::printf("nodes %llu time %llu nps %llu\n", (unsigned long long)run.nodes, (unsigned long long)ms,
                (unsigned long long)(ms ? run.nodes * 1000 / ms : 0));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Field>
double benchMedian(const std::vector<BenchRun> &runs, Field field)
{
    std::vector<double> values;
    for (const BenchRun &run : runs)
        values.push_back(field(run));
    return median(values);
}

// The master's time alone in the searched steps; the root's bookkeeping outside them is not counted.
double benchAloneSeconds(const BenchRun &run)
{
    double seconds = 0;
    for (int step = MASTER_ROOT; step < MASTER_STEPS; step++)
        seconds += run.aloneSeconds[step];
    return seconds;
}

// Where the master's time alone went, in milliseconds, medians of the runs: by step, the rest of
// the wall time outside any job (other), the workers' busy share of the time jobs were out, the
// bound on the speed-up that the time alone sets, and cap, the speed-up had the workers shared the
// rest of one thread's search among them with nothing lost: one thread's time over the time alone
// plus the rest of one thread's time divided by the thread count. Then what the threads' search
// cost against one thread's: work is the time all threads searched (the master alone, the workers
// on their jobs, aborted ones included) over one thread's time, lost the part of it spent on the
// jobs aborted (their results thrown away, their moves searched again), and full the speed-up had
// the workers searched all the time jobs were out: one thread's time over the time alone plus the
// workers' time shared out among them. Between full and the measured speed-up lies the workers'
// idle time; between full and cap, the extra work.
void benchAloneTable(const std::vector<int> &threadCounts, const std::vector<std::vector<BenchRun>> &runsByThreads,
                     double serialSeconds)
{
    std::printf("\nthe master alone, ms (medians)\n");
    std::printf("%7s %7s %7s %7s %7s %7s %7s %7s %7s %8s %7s %5s %5s %5s %5s\n", "threads", "alone", "root",
                "start", "null", "eldest", "hand", "serial", "other", "workers", "bound", "cap", "work", "lost", "full");
    for (size_t t = 1; t < runsByThreads.size(); t++) {
        const std::vector<BenchRun> &runs = runsByThreads[t];
        int threads = threadCounts[t];
        double alone = benchMedian(runs, benchAloneSeconds);
        std::printf("%7d %7.0f", threads, alone * 1000);
        for (int step = MASTER_ROOT; step < MASTER_STEPS; step++)
            std::printf(" %7.0f", 1000 * benchMedian(runs, [step](const BenchRun &run) { return run.aloneSeconds[step]; }));
        double other = benchMedian(runs, [](const BenchRun &run) {
            return run.seconds - run.outSeconds - benchAloneSeconds(run);
        });
        double workers = benchMedian(runs, [threads](const BenchRun &run) {
            return run.outSeconds > 0 ? 100.0 * run.workSeconds / (run.outSeconds * threads) : 0.0;
        });
        double work = benchMedian(runs, [serialSeconds](const BenchRun &run) {
            return (benchAloneSeconds(run) + run.workSeconds) / serialSeconds;
        });
        double cap = serialSeconds / (alone + (serialSeconds - alone) / threads);
        double lost = benchMedian(runs, [serialSeconds](const BenchRun &run) {
            return run.abortedSeconds / serialSeconds;
        });
        double full = benchMedian(runs, [serialSeconds, threads](const BenchRun &run) {
            return serialSeconds / (benchAloneSeconds(run) + run.workSeconds / threads);
        });
        std::printf(" %7.0f %7.1f%% %7.2f %5.2f %5.2f %5.2f %5.2f\n", other * 1000, workers, serialSeconds / alone, cap,
                    work, lost, full);
    }
}

// In each of the runs every thread count searches all positions in turn; each column is the median
// of a thread count's runs, the speed-up that of its runs' speed-ups over the one-thread run of the
// same round. busy is the processor time of all threads over the wall time: how many threads
// worked at once.
void benchScaling(Position *position, const BenchOptions &options)
{
    std::printf("depth %d, %zu positions, %d runs each, medians\n", options.depth, std::size(benchPositions),
                options.runs);
    std::printf("%7s %9s %8s %11s %9s %5s %8s %7s %7s\n", "threads", "time ms", "speed-up", "nodes", "nps", "busy",
                "jobs/s", "aborted", "out");
    const std::vector<int> &threadCounts = options.threads;
    std::vector<std::vector<BenchRun>> runsByThreads(threadCounts.size());
    for (int r = 0; r < options.runs; r++)
        for (size_t t = 0; t < threadCounts.size(); t++) {
            searchThreads = threadCounts[t];
            threadsCreate();
            runsByThreads[t].push_back(benchSearchAll(position, options.depth, false));
            threadsDestroy();
        }
    const std::vector<BenchRun> &serialRuns = runsByThreads[0];
    double serialSeconds = benchMedian(serialRuns, [](const BenchRun &run) { return run.seconds; });
    for (size_t t = 0; t < threadCounts.size(); t++) {
        const std::vector<BenchRun> &runs = runsByThreads[t];
        double seconds = benchMedian(runs, [](const BenchRun &run) { return run.seconds; });
        std::vector<double> speedUps;
        for (size_t r = 0; r < runs.size(); r++)
            speedUps.push_back(serialRuns[r].seconds / runs[r].seconds);
        double speedUp = median(speedUps);
        double nodes = benchMedian(runs, [](const BenchRun &run) { return double(run.nodes); });
        double nps = benchMedian(runs, [](const BenchRun &run) { return double(run.nodes) / run.seconds; });
        double busy = benchMedian(runs, [](const BenchRun &run) { return run.cpuSeconds / run.seconds; });
        double jobs = benchMedian(runs, [](const BenchRun &run) { return double(run.jobs) / run.seconds; });
        double aborted = benchMedian(runs, [](const BenchRun &run) {
            return run.jobs ? 100.0 * double(run.aborted) / double(run.jobs) : 0.0;
        });
        double out = benchMedian(runs, [](const BenchRun &run) { return 100.0 * run.outSeconds / run.seconds; });
        std::printf("%7d %9.0f %8.2f %11.0f %9.0f %5.2f %8.0f %6.1f%% %6.1f%%\n", threadCounts[t], seconds * 1000,
                    speedUp, nodes, nps, busy, jobs, aborted, out);
    }
    benchAloneTable(threadCounts, runsByThreads, serialSeconds);
}

}  // namespace

int main(int argc, char **argv)
{
    BenchOptions options = benchOptions(argc, argv);
    if (options.positions) {
        for (const char *fen : benchPositions)
            std::printf("%s\n", fen);
        return 0;
    }
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    pawnHashCreate();
    Position *position = positionNew();
    if (options.scaling)
        benchScaling(position, options);
    else
        benchSignature(position, options.depth);
    positionFree(position);
    pawnHashDestroy();
    g_rand_free(random);
    return 0;
}
