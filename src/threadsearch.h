#pragma once

#include "counter.h"
#include "move.h"
#include "position.h"
#include "search.h"
#include "stopflags.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>

// What a job asks of a worker.
enum SearchJobKind { JOB_END = 0, JOB_SEARCH = 1 };

// Which search of its move a job is: the first probe of a late move one ply shallower, the null
// window at full depth, or the full window of a move that landed inside it.
enum SearchJobType { JOB_REDUCED = 0, JOB_NULL_WINDOW = 1, JOB_FULL_WINDOW = 2 };

// One job, passed from the master to a worker through masterSlave and back through slaveMaster.
// Whoever holds the block owns it; only the master takes blocks and gives them back.
struct SearchJob {
    int32_t kind;  // SearchJobKind
    int32_t alpha;
    int32_t beta;
    int32_t depth;
    int32_t ply;
    int32_t nullAllowed;
    Move move;      // the move that leads from the master's node to the position
    int32_t score;  // the worker's result, from the worker's side
    int32_t type;   // SearchJobType
    uint64_t workNanoseconds;  // how long the worker searched it
    // The master's position with the move made. Only what the worker's search reads is copied: the
    // fields and the history since the last irreversible move.
    Position position;
};

// The "Threads" option: how many workers search beside the master; 1 searches with none.
extern int32_t searchThreads;

// Jobs the master has handed out, results it has read, and jobs whose results it threw away
// unread (aborted at a cut-off, or called back when its node ran out of moves), since the workers
// were started. Only the master counts them.
extern uint64_t parallelJobs;
extern uint64_t parallelResults;
extern uint64_t parallelAborted;

// The wall time, in seconds, during which at least one job was out, since the workers were
// started; the rest of a search's time the master searched alone. Only the master measures it.
extern double parallelOutSeconds;

// What the master is doing, for the account of its time alone: outside any node of its own (the
// root's bookkeeping, not counted), searching a root move's subtree too shallow for jobs, or at a
// node of threadSearch: its start (the table probe and internal deepening), its null move, its
// eldest brother, its hand-out of the other moves, or the serial phase of the moves called back.
enum MasterStep {
    MASTER_OUTSIDE,
    MASTER_ROOT,
    MASTER_NODE_START,
    MASTER_NULL_MOVE,
    MASTER_ELDEST,
    MASTER_HAND_OUT,
    MASTER_SERIAL,
    MASTER_STEPS
};

// The wall time, in seconds, the master spent with no job out in each step, since the workers were
// started, the step counted being the innermost one: time alone in a nested node is that node's.
// Only the master measures it.
extern double parallelAloneSeconds[MASTER_STEPS];

// The workers' time searching jobs, in nanoseconds, each worker timing its own jobs on its own line.
extern ThreadCounter<uint64_t> parallelWorkNanoseconds;

// Of that time, what went into the jobs whose results the master threw away unread (those counted
// in parallelAborted), since the workers were started. Only the master adds it up.
extern uint64_t parallelAbortedNanoseconds;

// Starts searchThreads workers waiting for jobs, when searchThreads is above 1.
void threadsCreate();

// Raises the stop flag and ends and joins the workers there are. No search may be running.
void threadsDestroy();

// A worker's loop: searches the jobs it receives until it is told to end. line is the worker's
// number from 1, its line in the counters of the search.
gpointer wThreadStart(gpointer line);

// The search of the root moves' subtrees: threadSearchChild while there are workers, else search.
SearchFunction threadsSearchFunction();

// Hands the search of the position (the move made on it) to the next idle worker.
void parallelSearch(const Position *position, Move move, int alpha, int beta, int depth, uint32_t ply,
                    int nullAllowed, int type);

// Waits for the next finished job and returns its score, from the worker's side, with its move,
// its alpha and its type.
int parallelSearchResult(Move *move, int *alpha, int *type);

// Aborts the jobs still running when fewer than searchThreads workers are idle, and throws their
// results away.
void parallelSearchStop(int idle);

// Nodes with less depth left than this are searched by the master alone, with search: their jobs
// would hold too little work to pay for handing them over and back. Measured with 4 and 8 threads
// against 3 and 5: at 3 the bench to depth 8 gains, but deeper searches lose to the cost of the
// jobs; at 5 the master searches too much alone, on its eldest brothers and null moves.
constexpr int ParallelMinDepth = 4;

// How many jobs a node may have out at once while movesLeft of its moves are left to hand out, once
// they are known (its quiet moves generated): no more than the moves left, and never fewer than
// four. Every job still out when the moves run out is called back and searched again by the master
// alone, one after another, so with many workers the jobs handed out for a node's last moves mostly
// came to nothing. Below four, four threads lost more to their idle workers than their serial
// phase gained.
constexpr int parallelWidth(int movesLeft, int threads)
{
    constexpr int TailJobs = 4;
    return std::min(threads, std::max(TailJobs, movesLeft));
}

// search on the master of a parallel search: the first move of a node is searched by the master,
// the others by the workers, and whatever they have not finished when the moves run out by the
// master again.
int threadSearch(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed);

// A node below the root or a node of the master: threadSearch when at least ParallelMinDepth plies
// are left, search otherwise.
int threadSearchChild(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed);
