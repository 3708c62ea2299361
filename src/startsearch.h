#pragma once

#include "position.h"

#include <atomic>
#include <cstdint>

// The limits of one "go" command; 0 in a field means the keyword was not given.
struct SearchParameter {
    uint32_t depth;
    uint64_t nodes;
    uint32_t movestogo;
    uint32_t wtime;  // remaining clock times and increments, milliseconds
    uint32_t winc;
    uint32_t btime;
    uint32_t binc;
    uint32_t movetime;
    int32_t infinite;
    int32_t mate;  // recorded only: no part of the search reads it
};

// 1 asks the running search to stop. Written by the main thread and read by every searching thread
// without locks; a thread that reads it late only searches one node more.
extern std::atomic<int32_t> stopFlag;

// The time budget of a search in milliseconds for the side to move. movestogo must be at least 1.
uint32_t getSearchTime(const Position *position, const SearchParameter *parameters);
