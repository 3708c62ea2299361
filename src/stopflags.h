#pragma once

#include <atomic>
#include <cstdint>

// The flags that end a search, in a header of their own: every module that searches or stores
// results reads them, and none of those needs to know who raises them. Search control raises
// stopFlag and ponderSearch; the master of a parallel search raises parallelStopFlag.

// 1 asks the running search to stop. Written by the main thread and read by every searching thread
// without locks; a thread that reads it late only searches one node more.
inline std::atomic<int32_t> stopFlag{0};

// 1 while the running search is a ponder search, which ignores the stop flag until "ponderhit" or
// "stop" clears this. Written by the main thread and read by every searching thread without locks.
inline std::atomic<int32_t> ponderSearch{0};

// 1 while the master throws away the jobs still running: every worker node returns at once and
// nothing is written to the table. Written by the master only, read by every node without locks.
inline std::atomic<int32_t> parallelStopFlag{0};
