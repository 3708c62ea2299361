#include "threadsearch.h"

#include "movedo.h"
#include "search.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

int32_t searchThreads = 1;
uint64_t parallelJobs = 0;
uint64_t parallelResults = 0;
uint64_t parallelAborted = 0;
double parallelOutSeconds = 0;
double parallelAloneSeconds[MASTER_STEPS] = {};
ThreadCounter<uint64_t> parallelWorkNanoseconds;
uint64_t parallelAbortedNanoseconds = 0;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The workers, searchThreads of them while searchThreads is above 1; none otherwise.
GThread **wThread = nullptr;

// Jobs from the master to the workers, and finished jobs back: with the thread joins, the only
// synchronised channels between the searching threads.
GAsyncQueue *masterSlave = nullptr;
GAsyncQueue *slaveMaster = nullptr;

// A thread that waits for a job or a result while a search runs watches its queue this long before
// it sleeps on it: waking a sleeping thread takes as long as a small job's search, and a worker that
// a node's cap on jobs out leaves idle often waits longer than one job. Watching yields the
// processor, so that a machine with fewer cores than threads runs the threads that have work.
// Between searches every thread sleeps. (Measured against 100 µs and 1 ms: 100 µs was slower to
// depth 11 and at 300 ms a move, 1 ms no faster than this.)
constexpr auto HandOverSpin = std::chrono::microseconds(400);

using Clock = std::chrono::steady_clock;

// The master's step, and when it began or when the jobs out last went from none to one or back,
// whichever came last.
MasterStep masterStep = MASTER_OUTSIDE;
Clock::time_point masterSince;

bool jobsOut()
{
    return parallelJobs != parallelResults + parallelAborted;
}

// The time since masterSince, from now on counted from now.
double masterLap()
{
    Clock::time_point now = Clock::now();
    double seconds = std::chrono::duration<double>(now - masterSince).count();
    masterSince = now;
    return seconds;
}

// The master's time alone in the step.
double &aloneSeconds(MasterStep step)
{
    g_assert(step < MASTER_STEPS);
    return parallelAloneSeconds[step];
}

// Called as the first job goes out: the master's time alone until then is its step's.
void jobsOutBegin()
{
    if (!jobsOut())
        aloneSeconds(masterStep) += masterLap();
}

// Called as a job comes back: once none is out, the time since the first went out is counted.
void jobsOutMeasure()
{
    if (!jobsOut())
        parallelOutSeconds += masterLap();
}

// The master begins the step; returns the step it was in. Steps change only while no job is out.
MasterStep masterEnter(MasterStep step)
{
    MasterStep previous = masterStep;
    aloneSeconds(previous) += masterLap();
    masterStep = step;
    return previous;
}

// The workers started by threadsCreate, which threadsDestroy ends.
int workerCount = 0;

// Job blocks. A node has at most one job per worker out at a time, and the master searches nested
// nodes only while none of its jobs are out, so one block per worker serves a whole search. Only
// the master takes and returns blocks, so the free list needs no lock.
SearchJob *jobBlocks = nullptr;
SearchJob **jobFree = nullptr;
int jobFreeCount = 0;

// GLib's queues lock with futexes, which ThreadSanitizer does not see; the hand-over of a block
// through a queue is announced to it, so that it knows the order the queue really gives.
void jobHandOver([[maybe_unused]] SearchJob *job)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(job);
#endif
}

void jobTakeOver([[maybe_unused]] SearchJob *job)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(job);
#endif
}

// How many blocks a queue holds, kept beside it so that a thread can watch it without its lock.
struct alignas(64) QueueCount {
    std::atomic<int> blocks{0};
};

QueueCount jobsQueued;
QueueCount resultsQueued;

QueueCount *queueCount(GAsyncQueue *queue)
{
    return queue == masterSlave ? &jobsQueued : &resultsQueued;
}

void jobPush(GAsyncQueue *queue, SearchJob *job)
{
    jobHandOver(job);
    g_async_queue_push(queue, job);
    queueCount(queue)->blocks.fetch_add(1, relaxed);
}

// Takes one of the blocks the count says the queue holds, for the caller alone: true when there was
// one. A thread that pops without claiming first gives its block up from the count after the pop.
bool jobClaim(QueueCount *count)
{
    int blocks = count->blocks.load(relaxed);
    while (blocks > 0)
        if (count->blocks.compare_exchange_weak(blocks, blocks - 1, relaxed))
            return true;
    return false;
}

// Watches the queue for at most HandOverSpin until it can claim a block: true when it did.
bool jobWatch(QueueCount *count)
{
    auto deadline = Clock::now() + HandOverSpin;
    while (!jobClaim(count)) {
        if (Clock::now() >= deadline)
            return false;
        sched_yield();
    }
    return true;
}

// Takes the next block from the queue, waiting for one; a thread that waits during a search first
// watches the queue (jobWatch) and sleeps only when nothing comes in that time. Watchers claim the
// block they see before they pop it, so that a block pushed while several watch wakes one of them
// and does not send the others to sleep in the pop.
SearchJob *jobPop(GAsyncQueue *queue, bool searching)
{
    QueueCount *count = queueCount(queue);
    bool claimed = searching && jobWatch(count);
    auto *job = static_cast<SearchJob *>(g_async_queue_pop(queue));
    if (!claimed)
        count->blocks.fetch_sub(1, relaxed);
    jobTakeOver(job);
    return job;
}

void jobPoolCreate(int blocks)
{
    jobBlocks = g_new(SearchJob, blocks);
    jobFree = g_new(SearchJob *, blocks);
    for (int i = 0; i < blocks; i++)
        jobFree[i] = &jobBlocks[i];
    jobFreeCount = blocks;
}

void jobPoolDestroy()
{
    g_free(jobFree);
    g_free(jobBlocks);
    jobFree = nullptr;
    jobBlocks = nullptr;
    jobFreeCount = 0;
}

SearchJob *jobTake()
{
    g_assert(jobFreeCount > 0);
    return jobFree[--jobFreeCount];
}

void jobRelease(SearchJob *job)
{
    jobFree[jobFreeCount++] = job;
}

// The record up to its history, and of the history only the entries since the last capture, pawn
// move or null move: all that repetition tests read, and at the same places, so ply stays valid.
// The rest of the history, most of the record, is left out; the worker's own moves fill the
// entries from ply on.
static_assert(std::is_trivially_copyable_v<Position>);

void jobCopyPosition(Position *to, const Position *from)
{
    memcpy(to, from, offsetof(Position, moveHistory));
    uint32_t first = from->ply - std::min(from->staticMoves, from->ply);
    memcpy(&to->moveHistory[first], &from->moveHistory[first], (from->ply - first) * sizeof(HistoryEntry));
}

// Pops the results of the busy jobs and throws them away, with every worker node returning at once
// meanwhile; with moves, the jobs' moves are appended to it, the full-window re-searches first,
// then the null windows at full depth (an early move's first search, or a reduced probe's
// re-search), then the reduced probes of late moves, each kind in the order it came back: a move
// searched again because it beat alpha, or one the selector ranked early, is the likeliest to raise
// alpha or refute the node, which makes the others cheaper for the master that searches them one
// after another.
void parallelCollect(int busy, MoveList *moves)
{
    SearchJob *collected[CounterThreads];
    parallelStopFlag.store(1, relaxed);
    for (int i = 0; i < busy; i++) {
        collected[i] = jobPop(slaveMaster, true);
        parallelAborted++;
        parallelAbortedNanoseconds += collected[i]->workNanoseconds;
        jobsOutMeasure();
    }
    parallelStopFlag.store(0, relaxed);
    if (moves) {
        std::stable_sort(collected, collected + busy, [](const SearchJob *a, const SearchJob *b) { return a->type > b->type; });
        for (int i = 0; i < busy; i++)
            moves->moves[moves->count++] = collected[i]->move;
    }
    for (int i = 0; i < busy; i++)
        jobRelease(collected[i]);
}

}  // namespace

void threadsCreate()
{
    if (searchThreads == 1)
        return;
    g_assert(searchThreads < CounterThreads);
    masterSlave = g_async_queue_new();
    slaveMaster = g_async_queue_new();
    jobPoolCreate(searchThreads);
    wThread = g_new(GThread *, searchThreads);
    for (workerCount = 0; workerCount < searchThreads; workerCount++)
        wThread[workerCount] = g_thread_new("worker", wThreadStart, GINT_TO_POINTER(workerCount + 1));
    parallelJobs = parallelResults = parallelAborted = 0;
    parallelOutSeconds = 0;
    std::fill(std::begin(parallelAloneSeconds), std::end(parallelAloneSeconds), 0.0);
    parallelWorkNanoseconds.store(0);
    parallelAbortedNanoseconds = 0;
}

// Every worker gets the same end message; the pool is whole again, since no search runs.
void threadsDestroy()
{
    stopFlag.store(1, relaxed);
    if (workerCount == 0)
        return;
    SearchJob *end = jobTake();
    end->kind = JOB_END;
    for (int i = 0; i < workerCount; i++)
        jobPush(masterSlave, end);
    for (int i = 0; i < workerCount; i++)
        g_thread_join(wThread[i]);
    workerCount = 0;
    jobPoolDestroy();
    g_free(wThread);
    wThread = nullptr;
    g_async_queue_unref(masterSlave);
    g_async_queue_unref(slaveMaster);
    masterSlave = slaveMaster = nullptr;
}

gpointer wThreadStart(gpointer line)
{
    counterLineSet(GPOINTER_TO_INT(line));
    for (bool searching = false;; searching = true) {
        SearchJob *job = jobPop(masterSlave, searching);
        switch (job->kind) {
        case JOB_END:
            return nullptr;
        case JOB_SEARCH: {
            Clock::time_point start = Clock::now();
            job->score = search(&job->position, job->alpha, job->beta, job->depth, uint32_t(job->ply), job->nullAllowed);
            job->workNanoseconds = uint64_t(std::chrono::nanoseconds(Clock::now() - start).count());
            parallelWorkNanoseconds.add(job->workNanoseconds);
            jobPush(slaveMaster, job);
            break;
        }
        default:
            g_error("Thread message is wrong! (%u)\n", unsigned(job->kind));
        }
    }
}

SearchFunction threadsSearchFunction()
{
    return searchThreads > 1 ? threadSearchChild : search;
}

void parallelSearch(const Position *position, Move move, int alpha, int beta, int depth, uint32_t ply,
                    int nullAllowed, int type)
{
    SearchJob *job = jobTake();
    job->kind = JOB_SEARCH;
    jobCopyPosition(&job->position, position);
    job->alpha = alpha;
    job->beta = beta;
    job->depth = depth;
    job->ply = int32_t(ply);
    job->nullAllowed = nullAllowed;
    job->move = move;
    job->type = type;
    jobsOutBegin();
    parallelJobs++;
    jobPush(masterSlave, job);
}

int parallelSearchResult(Move *move, int *alpha, int *type)
{
    SearchJob *job = jobPop(slaveMaster, true);
    *move = job->move;
    *alpha = job->alpha;
    *type = job->type;
    int score = job->score;
    jobRelease(job);
    parallelResults++;
    jobsOutMeasure();
    return score;
}

void parallelSearchStop(int idle)
{
    if (idle < searchThreads)
        parallelCollect(searchThreads - idle, nullptr);
}

namespace {

// A node of threadSearch: what search keeps, and the workers' share.
struct MasterNode {
    Position *position;
    MoveList *list;
    SearchNode node;
    int alpha;
    int beta;
    int depth;
    uint32_t ply;
    int tried;  // moves tried so far, pruned ones and those handed out included
    int idle;   // workers without a job of this node
};

// The first move, searched by the master alone before any job is handed out: true, with the
// score, when it refutes the node.
bool threadSearchEldest(MasterNode *m, int *score)
{
    Move move = searchFirstMove(m->position, &m->node, m->list);
    if (!move)
        return false;
    m->tried = 1;
    if (searchIsFutile(m->position, &m->node, m->alpha)) {
        moveUndo(m->position);
        return false;
    }
    if (!searchTry(m->position, &m->node, &m->alpha, m->beta, m->depth, m->ply, 0, move, threadSearchChild, score))
        return false;
    *score = searchCutOff(m->position, &m->node, move, m->depth, *score, m->list->stage == STAGE_STATIC);
    return true;
}

// The selector's next move that futility does not prune, made; 0 when none is left.
Move threadNextMove(MasterNode *m)
{
    for (Move move; (move = nextMoveDo(m->position, m->list)); m->tried++) {
        if (!searchIsFutile(m->position, &m->node, m->alpha))
            return move;
        moveUndo(m->position);
    }
    return 0;
}

// A new move for a worker: a null window at the current alpha, a late quiet move a ply shallower.
void threadHandOut(MasterNode *m, Move move)
{
    if (searchIsReduced(m->position, &m->node, m->depth, m->tried))
        parallelSearch(m->position, move, -m->alpha - 1, -m->alpha, m->depth - 2, m->ply + 1, 1, JOB_REDUCED);
    else
        parallelSearch(m->position, move, -m->alpha - 1, -m->alpha, m->depth - 1, m->ply + 1, 1, JOB_NULL_WINDOW);
    m->idle--;
    moveUndo(m->position);
    m->tried++;
}

// A finished job's move searched again at full depth with a new window.
void threadSearchAgain(MasterNode *m, Move move, int alpha, int beta, int type)
{
    moveDo(m->position, move);
    parallelSearch(m->position, move, alpha, beta, m->depth - 1, m->ply + 1, 1, type);
    moveUndo(m->position);
    m->idle--;
}

// Weighs the next finished job: a reduced probe that beats the alpha it was issued at is searched
// again at full depth, a null window that lands inside the window is searched again with the full
// window. True, with the score, when the result refutes the node: the other jobs are then aborted.
bool threadTakeResult(MasterNode *m, int *score)
{
    Move move;
    int alpha, type;
    *score = -parallelSearchResult(&move, &alpha, &type);
    m->idle++;
    int issuedAt = -alpha - 1;
    if (type == JOB_REDUCED && *score > issuedAt) {
        threadSearchAgain(m, move, alpha, -issuedAt, JOB_NULL_WINDOW);
        return false;
    }
    if (type == JOB_NULL_WINDOW && issuedAt < *score && *score < m->beta) {
        threadSearchAgain(m, move, -m->beta, -issuedAt, JOB_FULL_WINDOW);
        return false;
    }
    if (!searchRaise(&m->node, &m->alpha, m->beta, *score, move))
        return false;
    parallelSearchStop(m->idle);
    *score = searchCutOff(m->position, &m->node, move, m->depth, *score, moveType(move) == NORMAL);
    return true;
}

// Whether the node hands out its next move now: a worker is idle and, once the moves left are known,
// fewer jobs are out than the node's width for them.
bool threadHandOutNow(const MasterNode *m)
{
    if (m->idle == 0)
        return false;
    if (m->list->stage != STAGE_STATIC)
        return true;
    return searchThreads - m->idle < parallelWidth(m->list->count - m->list->next, searchThreads);
}

// Keeps the workers busy with the node's moves, as many as its width allows, and weighs each result
// as it comes: true, with the score, when one refutes the node; false once the moves have run out,
// jobs possibly running.
bool threadHandOutMoves(MasterNode *m, int *score)
{
    for (;;) {
        while (threadHandOutNow(m)) {
            Move move = threadNextMove(m);
            if (!move)
                return false;
            threadHandOut(m, move);
        }
        if (threadTakeResult(m, score))
            return true;
    }
}

// The jobs still running are called back unfinished; their moves, in the order they come back, are
// all the selector yields from now on.
void threadCollectMoves(MasterNode *m)
{
    m->list->count = 0;
    m->list->next = 0;
    if (m->idle < searchThreads)
        parallelCollect(searchThreads - m->idle, m->list);
    m->idle = searchThreads;
    m->list->sorted = m->list->count;
}

// The moves called back, searched by the master one after the other.
int threadSearchSerial(MasterNode *m)
{
    for (Move move; (move = nextMoveDo(m->position, m->list)); m->tried++) {
        int score;
        if (searchTry(m->position, &m->node, &m->alpha, m->beta, m->depth, m->ply, m->tried, move,
                      threadSearchChild, &score))
            return searchCutOff(m->position, &m->node, move, m->depth, score, moveType(move) == NORMAL);
    }
    return searchNodeEnd(m->position, &m->node, m->alpha, m->depth, m->ply, m->tried);
}

// The null move of a node of threadSearch.
int threadNullMove(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    MasterStep caller = masterEnter(MASTER_NULL_MOVE);
    int score = threadSearchChild(position, alpha, beta, depth, ply, nullAllowed);
    masterEnter(caller);
    return score;
}

// threadSearch once the stop flag has been looked at, each of its steps accounted for.
int threadSearchNode(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    MoveList list;
    MasterNode m{position, &list, {}, alpha, beta, depth, ply, 0, searchThreads};
    int score;
    if (searchNodeStart(position, &m.node, &m.alpha, &m.beta, &m.depth, ply, nullAllowed, threadNullMove, &score))
        return score;
    list.stage = STAGE_START;
    masterEnter(MASTER_ELDEST);
    if (threadSearchEldest(&m, &score))
        return score;
    masterEnter(MASTER_HAND_OUT);
    if (m.tried > 0 && threadHandOutMoves(&m, &score))
        return score;
    threadCollectMoves(&m);
    masterEnter(MASTER_SERIAL);
    return threadSearchSerial(&m);
}

// search for a subtree too shallow for jobs, accounted to the root when no node of the master's
// holds it.
int threadSearchShallow(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    if (masterStep != MASTER_OUTSIDE)
        return search(position, alpha, beta, depth, ply, nullAllowed);
    masterEnter(MASTER_ROOT);
    int score = search(position, alpha, beta, depth, ply, nullAllowed);
    masterEnter(MASTER_OUTSIDE);
    return score;
}

}  // namespace

int threadSearch(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    if (searchIsStopped())
        return 0;
    MasterStep caller = masterEnter(MASTER_NODE_START);
    int score = threadSearchNode(position, alpha, beta, depth, ply, nullAllowed);
    masterEnter(caller);
    return score;
}

int threadSearchChild(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    if (depth < ParallelMinDepth)
        return threadSearchShallow(position, alpha, beta, depth, ply, nullAllowed);
    return threadSearch(position, alpha, beta, depth, ply, nullAllowed);
}
