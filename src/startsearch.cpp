#include "startsearch.h"

#include "level.h"
#include "piece.h"
#include "search.h"
#include "threadsearch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

int32_t moveOverhead = 0;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The limits of the current search, written before its thread starts and only read by it.
uint32_t maxDepth = 1;
uint64_t maxNodes = UINT64_MAX;  // all ones: no limit
uint32_t searchTime = 0;         // milliseconds; 0: no time limit

// The running search thread, or one that has ended and is not yet joined; only the main thread
// starts and joins it.
GThread *searchThread = nullptr;

// Raised by the search thread as its last step: the thread has ended by itself and can be joined
// without waiting.
std::atomic<bool> searchEnded{false};

// The armed time-out. The search thread holds its own reference: the time-out may fire and end on
// the main loop at any moment, and destroying a source that has already ended is harmless.
GSource *stopTimer = nullptr;

// What the search thread searches: copied by searchStart on the main thread, so a command that
// changes the front end's position while the thread starts cannot touch it.
Position searchPosition;

// Where the search thread reports and what it searches the root moves with, set with the position.
SearchSetup searchSetup;

// A level's search ends by its node limit, but a ponder search answers only after "ponderhit" or
// "stop", and an infinite one after "stop": its answer waits, polling the flags every millisecond.
const SearchReport *levelReport = nullptr;  // where the answer goes once it may
bool levelInfinite = false;
SearchReport levelHeldReport;

constexpr gulong LevelPollMicroseconds = 1000;

void levelHeldBestMove(Move move, Move ponderMove)
{
    while (ponderSearch.load(relaxed) || (levelInfinite && !stopFlag.load(relaxed)))
        g_usleep(LevelPollMicroseconds);
    levelReport->bestMove(move, ponderMove);
}

// The report of a limited search: the given one, its answer held as above.
const SearchReport *levelHold(const SearchReport *report, bool infinite)
{
    levelReport = report;
    levelInfinite = infinite;
    levelHeldReport = *report;
    levelHeldReport.bestMove = levelHeldBestMove;
    return &levelHeldReport;
}

// Waits for the search thread to end, if there is one, and releases it.
void searchJoin()
{
    if (!searchThread)
        return;
    g_thread_join(searchThread);
    searchThread = nullptr;
}

// The time budget was first computed in x87 extended precision, and its values depend on that
// rounding: the arithmetic below gives the same values on every processor. A positive number is a
// 64-bit significand times a power of two; every operation is exact in 128 bits and then rounded
// to a 64-bit significand, to nearest with ties to even, as x87 rounds.
struct Extended {
    uint64_t significand;
    int exponent;
};

using Wide = unsigned __int128;

int bitWidth(Wide value)
{
    uint64_t high = uint64_t(value >> 64);
    return high ? 64 + int(std::bit_width(high)) : int(std::bit_width(uint64_t(value)));
}

// value × 2^exponent rounded to a 64-bit significand; inexact: the exact number has nonzero bits
// below the lowest of value, which then needs at least 65 bits.
Extended rounded(Wide value, int exponent, bool inexact = false)
{
    int excess = bitWidth(value) - 64;
    if (excess <= 0)
        return {uint64_t(value), exponent};
    Wide kept = value >> excess;
    Wide rest = value - (kept << excess);
    Wide half = Wide(1) << (excess - 1);
    if (rest > half || (rest == half && (inexact || (kept & 1))))
        ++kept;
    if (kept >> 64) {  // rounded up to 2^64
        kept >>= 1;
        ++excess;
    }
    return {uint64_t(kept), exponent + excess};
}

Extended product(Extended a, Extended b)
{
    return rounded(Wide(a.significand) * b.significand, a.exponent + b.exponent);
}

// dividend ÷ divisor (divisor not 0): the quotient of dividend × 2^96 carries at least 65 bits.
Extended quotient(uint32_t dividend, uint32_t divisor)
{
    Wide scaled = Wide(dividend) << 96;
    return rounded(scaled / divisor, -96, scaled % divisor != 0);
}

constexpr Extended exact(uint64_t value)
{
    return {value, 0};
}

// The double nearest the given number, exactly.
constexpr Extended exact(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return {(bits & ((uint64_t(1) << 52) - 1)) | uint64_t(1) << 52, int(bits >> 52 & 0x7ff) - 1075};
}

// Whether the number is 2^power or more.
bool atLeastPowerOfTwo(Extended x, int power)
{
    return x.significand && int(std::bit_width(x.significand)) - 1 + x.exponent >= power;
}

// The number truncated toward zero; it must be below 2^64.
uint64_t truncated(Extended x)
{
    if (x.exponent >= 0)
        return x.significand << x.exponent;
    return x.exponent > -64 ? x.significand >> -x.exponent : 0;
}

// The per-move share is enlarged by 30 %; the fallback spends 95 % of the clock over the moves to
// go. Both factors are the double values nearest 1.3 and 0.95.
constexpr Extended ShareScale = exact(1.3);
constexpr Extended FallbackShare = exact(0.95);

// With this many moves or fewer left to the time control the fallback budget is always used.
constexpr uint32_t FallbackMovesToGo = 10;

// One side's share of its clock for this move, the increments of the moves to go included,
// enlarged and truncated.
uint32_t scaledShare(uint32_t time, uint32_t increment, uint32_t movesToGo)
{
    uint32_t share = (time + increment * (movesToGo - 1)) / movesToGo;
    return uint32_t(truncated(product(exact(uint64_t(share)), ShareScale)));
}

// own × (own ÷ opponent); none when the opponent has no share or the result exceeds int32.
std::optional<uint32_t> proportionalBudget(uint32_t own, uint32_t opponent)
{
    if (opponent == 0)
        return std::nullopt;
    Extended budget = product(exact(uint64_t(own)), quotient(own, opponent));
    if (atLeastPowerOfTwo(budget, 31))
        return std::nullopt;
    return uint32_t(truncated(budget));
}

uint32_t fallbackBudget(uint32_t time, uint32_t movesToGo)
{
    Extended spent = product(exact(uint64_t(time)), FallbackShare);
    return uint32_t(truncated(product(spent, quotient(1, movesToGo))));
}

}  // namespace

// The own share, scaled by how it compares with the opponent's; 95 % of the clock over the moves
// to go when that would exceed the clock or the time control is near; never 0 while the side to
// move has time left.
uint32_t getSearchTime(const Position *position, const SearchParameter *parameters)
{
    const SearchParameter &p = *parameters;
    if (p.movetime)
        return p.movetime;
    uint32_t m = p.movestogo;
    uint32_t white = scaledShare(p.wtime, p.winc, m);
    uint32_t black = scaledShare(p.btime, p.binc, m);
    bool whiteToMove = position->player == WHITE;
    uint32_t time = whiteToMove ? p.wtime : p.btime;
    std::optional<uint32_t> budget = whiteToMove ? proportionalBudget(white, black) : proportionalBudget(black, white);
    uint32_t t = budget.value_or(0);
    if (!budget || t > time || m <= FallbackMovesToGo)
        t = fallbackBudget(time, m);
    return t ? t : time;
}

uint32_t searchTimeLimit(const Position *position, const SearchParameter *parameters)
{
    const SearchParameter &p = *parameters;
    uint32_t budget = getSearchTime(position, parameters);
    uint32_t clock = position->player == WHITE ? p.wtime : p.btime;
    if (!p.movetime && !clock)
        return budget;
    if (!p.movetime)
        budget = clock > ClockReserve ? std::min(budget, clock - ClockReserve) : 0;
    uint32_t overhead = uint32_t(moveOverhead);
    return budget > overhead ? budget - overhead : 1;
}

void searchStart(const Position *position, SearchParameter *parameters, const SearchReport *report, GTimer *clock)
{
    SearchParameter &p = *parameters;
    stopFlag.store(0, relaxed);
    bool limited = levelStart();
    maxNodes = std::min(p.nodes ? p.nodes : UINT64_MAX, levelNodeLimit(position));
    if (!p.movestogo)
        p.movestogo = DefaultMovesToGo;
    searchTime = searchTimeLimit(position, parameters);
    if (p.depth)
        maxDepth = p.infinite ? SearchMaxDepth : p.depth;
    else
        maxDepth = searchTime || p.nodes || p.infinite ? SearchMaxDepth : 1;
    searchPosition = *position;
    if (limited)
        searchSetup = {levelHold(report, p.infinite), clock, search, p.searchMoves, true};
    else
        searchSetup = {report, clock, threadsSearchFunction(), p.searchMoves};
    searchEnded.store(false, relaxed);
    searchThread = g_thread_new("search", searchThreadStart, &searchPosition);
}

gboolean searchStop(gpointer)
{
    stopFlag.store(1, relaxed);
    if (!ponderSearch.load(relaxed))
        searchJoin();
    return FALSE;
}

void searchCollect()
{
    if (searchEnded.load(std::memory_order_acquire))
        searchJoin();
}

gpointer searchThreadStart(gpointer position)
{
    if (searchTime)
        searchTimerStart(searchTime);
    iterativeDeepening(static_cast<const Position *>(position), maxNodes, maxDepth, &searchSetup);
    searchTimerStop();
    searchEnded.store(true, std::memory_order_release);
    return nullptr;
}

void searchTimerStart(uint32_t milliseconds)
{
    if (stopTimer)
        g_error("Timer is alredy in use!\n");
    stopTimer = g_timeout_source_new(milliseconds);
    g_source_set_callback(stopTimer, searchStop, nullptr, nullptr);
    g_source_attach(stopTimer, nullptr);
}

void searchTimerStop()
{
    if (!stopTimer)
        return;
    g_source_destroy(stopTimer);
    g_source_unref(stopTimer);
    stopTimer = nullptr;
}
