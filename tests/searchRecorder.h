#pragma once

#include "move.h"
#include "search.h"
#include "threadsearch.h"

#include <glib.h>

#include <cstdint>
#include <vector>

// What a search run in the test's own process reported, call by call, in the order of the calls.
struct ReportedCall {
    enum Kind { CurrentMove, BeginDepth, MultiPv, EndDepth, BestMove };
    Kind kind;
    uint32_t depth = 0;  // all but BestMove
    int number = 0;      // CurrentMove: the root move's index; MultiPv: the count of variations
    Move move = 0;       // BestMove: the answer and the expected reply
    Move ponderMove = 0;
};

inline std::vector<ReportedCall> reportedCalls;

// Keeps every call of a search in reportedCalls.
inline const SearchReport recordingReport{
    [](uint32_t depth, int index, const RootMoveList *) {
        reportedCalls.push_back({ReportedCall::CurrentMove, depth, index});
    },
    [](uint32_t depth) { reportedCalls.push_back({ReportedCall::BeginDepth, depth}); },
    [](const Position *, uint32_t depth, int count, const RootMoveList *) {
        reportedCalls.push_back({ReportedCall::MultiPv, depth, count});
    },
    [](uint32_t depth, uint64_t) { reportedCalls.push_back({ReportedCall::EndDepth, depth}); },
    [](Move move, Move ponderMove) { reportedCalls.push_back({ReportedCall::BestMove, 0, 0, move, ponderMove}); },
};

// A search in the test's process as the engine would start it: the recording report, a clock
// started now and the root search for the workers there are (searchThreads as it stands). The
// record of earlier calls is emptied.
class RecordedSearch {
public:
    RecordedSearch() : clock(g_timer_new()), record{&recordingReport, clock, threadsSearchFunction()}
    {
        reportedCalls.clear();
    }
    ~RecordedSearch() { g_timer_destroy(clock); }
    RecordedSearch(const RecordedSearch &) = delete;
    RecordedSearch &operator=(const RecordedSearch &) = delete;

    const SearchSetup *setup() const { return &record; }

private:
    GTimer *clock;
    SearchSetup record;
};
