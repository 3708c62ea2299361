#include "hash.h"

#include "movedo.h"
#include "movegenerator.h"
#include "stopflags.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef G_OS_WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/mman.h>
#endif

int32_t hashSize = 64;
HashEntry *data = nullptr;
uint32_t hSize = 0;
HashSlotDivisor hDivisor{0, 0};
ThreadCounter<uint32_t> hFree;
uint16_t hOld = 1;

namespace {

constexpr uint32_t EntriesPerMegabyte = 1048576 / sizeof(HashEntry);
static_assert(EntriesPerMegabyte == uint32_t(1) << HashBlockBits);
constexpr uint16_t LastGeneration = 65535;
constexpr uint64_t AgeMask = uint64_t(0xffff) << HashAgeShift;

constexpr auto relaxed = std::memory_order_relaxed;

HashEntry *hashSlot(uint64_t key)
{
    return &data[hashSlotIndex(hDivisor, key)];
}

// The depth is clamped to its 8-bit field so that it never spills into the other fields.
uint64_t hashPack(int depth, HashType type, Move move, uint16_t age, int score)
{
    return uint64_t(std::clamp(depth, 0, HashMaxDepth)) | uint64_t(type) << HashTypeShift |
           uint64_t(move & 0xffff) << HashMoveShift | uint64_t(age) << HashAgeShift |
           uint64_t(uint16_t(score)) << HashScoreShift;
}

// The table comes straight from the system, which hands out memory that reads as zero: every slot
// starts as never used (an entry whose words are 0, as a value-initialised one) without the engine
// writing it. The system backs a page with memory only at its first write, and that first touch is
// slow (up to seconds a gigabyte where Linux compacts memory for huge pages), so threads of their
// own touch the new table's pages, and the engine waits for them no longer than TouchWait: then
// they go on in the background while the engine answers, and a search that starts before they
// finish touches itself the pages it needs.
//
// On Linux the table starts on a huge-page boundary, and the kernel is asked to back it with huge
// pages where it can: probes land all over the table, and with small pages nearly every one that
// misses the cache also misses the address translation cache and walks the page tables.
constexpr gsize HugePage = 2 * 1048576;
constexpr gsize TouchStep = 4096 / sizeof(HashEntry);  // entries a small page holds
constexpr int TouchThreadsMax = 4;
constexpr std::chrono::milliseconds TouchWait{500};

void *tableMapping = nullptr;  // what the system handed out, data within it
gsize tableMappingBytes = 0;

struct TouchRange {
    HashEntry *begin;
    HashEntry *end;
};

TouchRange touchRanges[TouchThreadsMax];
GThread *touchThreads[TouchThreadsMax];
int touchThreadCount = 0;
std::atomic<bool> touchCancelled{false};
// How many of the touching threads are done, under the mutex; the condition tells each one.
std::mutex touchMutex;
std::condition_variable touchCond;
int touchFinished = 0;

// A write that leaves the slot as it is: an atomic addition of 0, which a search thread's store to
// the same slot can neither lose nor tear. The touching threads run at the system's idle priority:
// a search on the same processor goes first and touches itself the pages it reaches before them.
gpointer hashTouch(gpointer argument)
{
#ifdef G_OS_WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
#elif defined(SCHED_IDLE)
    sched_param idle{};
    sched_setscheduler(0, SCHED_IDLE, &idle);  // Linux: the calling thread's policy
#endif
    const auto *range = static_cast<const TouchRange *>(argument);
    for (HashEntry *entry = range->begin; entry < range->end && !touchCancelled.load(relaxed); entry += TouchStep)
        entry->data.fetch_add(0, relaxed);
    {
        std::lock_guard<std::mutex> lock(touchMutex);
        touchFinished++;
    }
    touchCond.notify_one();
    return nullptr;
}

void hashTouchStart(uint32_t entries)
{
    touchCancelled.store(false, relaxed);
    touchFinished = 0;  // no touching thread runs
    touchThreadCount = int(std::clamp(g_get_num_processors(), 1u, guint(TouchThreadsMax)));
    gsize share = (entries + touchThreadCount - 1) / touchThreadCount;
    for (int i = 0; i < touchThreadCount; i++) {
        gsize first = std::min(gsize(entries), i * share);
        touchRanges[i] = {data + first, data + std::min(gsize(entries), first + share)};
        touchThreads[i] = g_thread_new("hash", hashTouch, &touchRanges[i]);
    }
}

// Waits until the touching threads are done, or TouchWait has passed.
void hashTouchWait()
{
    std::unique_lock<std::mutex> lock(touchMutex);
    touchCond.wait_for(lock, TouchWait, [] { return touchFinished == touchThreadCount; });
}

// Ends the touching threads, at once if they are not done.
void hashTouchEnd()
{
    touchCancelled.store(true, relaxed);
    for (int i = 0; i < touchThreadCount; i++)
        g_thread_join(touchThreads[i]);
    touchThreadCount = 0;
}

#ifdef G_OS_WIN32
HashEntry *hashAllocate(uint32_t entries)
{
    tableMappingBytes = gsize(entries) * sizeof(HashEntry);
    tableMapping = VirtualAlloc(nullptr, tableMappingBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!tableMapping)
        g_error("hashCreate(): VirtualAlloc(): error %lu\n", GetLastError());
    return static_cast<HashEntry *>(tableMapping);
}

void hashRelease()
{
    if (tableMapping)
        VirtualFree(tableMapping, 0, MEM_RELEASE);
    tableMapping = nullptr;
}
#else
HashEntry *hashAllocate(uint32_t entries)
{
    gsize bytes = gsize(entries) * sizeof(HashEntry);
    tableMappingBytes = bytes + HugePage;
    tableMapping = mmap(nullptr, tableMappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (tableMapping == MAP_FAILED)
        g_error("hashCreate(): mmap(): %s\n", g_strerror(errno));
    auto start = (uintptr_t(tableMapping) + HugePage - 1) & ~uintptr_t(HugePage - 1);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<HashEntry *>(start);
}

void hashRelease()
{
    if (tableMapping)
        munmap(tableMapping, tableMappingBytes);
    tableMapping = nullptr;
}
#endif

uint64_t hashWithAge(uint64_t word, uint16_t age)
{
    return (word & ~AgeMask) | uint64_t(age) << HashAgeShift;
}

// The data word first, then the lock that validates it.
void hashStore(HashEntry *entry, uint64_t key, uint64_t word)
{
    entry->data.store(word, relaxed);
    entry->lock.store(key ^ word, relaxed);
}

// Results of an interrupted search never enter the table, nor those of a job the master is
// throwing away.
bool hashWritesStopped()
{
    return stopFlag.load(relaxed) != 0 || parallelStopFlag.load(relaxed) != 0;
}

}  // namespace

void hashCreate()
{
    hSize = uint32_t(hashSize) * EntriesPerMegabyte;
    hDivisor = hashSlotDivisor(uint64_t(hashSize));
    data = hashAllocate(hSize);
    hashTouchStart(hSize);
    hashTouchWait();
    hFree.store(hSize);
    hOld = 1;
}

void hashDestroy()
{
    hashTouchEnd();
    hashRelease();
    data = nullptr;
}

void hashReset()
{
    for (uint32_t i = 0; i < hSize; i++) {
        data[i].data.store(0, relaxed);
        data[i].lock.store(0, relaxed);
    }
    hFree.store(hSize);
    hOld = 1;
}

// When the generation would wrap, every slot is made old (generation 0) but stays valid for its key.
void hashIncrement()
{
    if (hOld < LastGeneration) {
        hOld++;
    } else {
        for (uint32_t i = 0; i < hSize; i++) {
            uint64_t word = data[i].data.load(relaxed);
            uint64_t key = data[i].lock.load(relaxed) ^ word;
            hashStore(&data[i], key, hashWithAge(word, 0));
        }
        hOld = 1;
    }
    hFree.store(hSize);
}

int hashUsage()
{
    double used = double(hSize) - double(hFree.load());
    return int(used / double(hSize) * 1000.0);
}

int hashFind(HashEntry **entry, uint64_t key, uint64_t *word)
{
    HashEntry *slot = hashSlot(key);
    uint64_t found = slot->data.load(relaxed);
    uint64_t lock = slot->lock.load(relaxed);
    *entry = slot;
    *word = found;
    if ((lock ^ found) != key)
        return 0;
    if (hashAge(found) < hOld) {
        hFree.subtract(1);
        hashStore(slot, key, hashWithAge(found, hOld));
    }
    return 1;
}

// A shallower result never replaces a deeper one of the current search; anything else replaces
// the slot, whichever key held it.
void hashWrite(HashEntry *entry, uint64_t key, int depth, int score, HashType type, Move move)
{
    if (hashWritesStopped())
        return;
    uint64_t word = hashPack(depth, type, move, hOld, score);
    uint64_t old = entry->data.load(relaxed);
    bool oldIsCurrent = hashAge(old) >= hOld;
    if (hashDepth(word) < hashDepth(old) && oldIsCurrent)
        return;
    if (hashDepth(old) == 0 || !oldIsCurrent)
        hFree.subtract(1);
    hashStore(entry, key, word);
}

void hashWriteBestMove(uint64_t key, int depth, int score, Move move)
{
    if (hashWritesStopped())
        return;
    HashEntry *entry = hashSlot(key);
    if (hashDepth(entry->data.load(relaxed)) == 0)
        hFree.subtract(1);
    hashStore(entry, key, hashPack(depth, HASH_EXACT, move, hOld, score));
}

namespace {

// Whether a line ends where it stands: the search scores the position a draw, or the side to move
// has no legal move. Whatever the table holds for such a position is no continuation of the game.
bool hashLineEnds(Position *position)
{
    if (positionIsDraw(position))
        return true;
    MoveList moves;
    moves.stage = STAGE_START;
    if (!nextMoveDo(position, &moves))
        return true;
    moveUndo(position);
    return false;
}

}  // namespace

void hashCollectPV(Position *position, Move *pv)
{
    int length = 0;
    HashEntry *entry;
    uint64_t word;
    if (!hashLineEnds(position))
        while (hashFind(&entry, position->key, &word) && hashMove(word) && length < HashPVLength &&
               moveDo(position, hashMove(word))) {
            pv[length++] = hashMove(word);
            if (hashLineEnds(position))
                break;
        }
    pv[length] = 0;
    for (int made = length; made > 0; made--)
        moveUndo(position);
}

PawnHashEntry *pawnData;

namespace {

// Both scores in one word: opening in the low half, endgame in the high half.
uint64_t packScores(int32_t opening, int32_t endgame)
{
    return uint64_t(uint32_t(opening)) | uint64_t(uint32_t(endgame)) << 32;
}

}  // namespace

void pawnHashCreate()
{
    pawnData = g_new(PawnHashEntry, phSize);
    // Starting the atomics' lifetimes zeroes the slots; a zero slot verifies only for the
    // placement without pawns, whose scores and passed pawns are all zero.
    std::uninitialized_value_construct_n(pawnData, phSize);
}

void pawnHashDestroy()
{
    g_free(pawnData);
    pawnData = nullptr;
}

int pawnHashFind(uint64_t pawnKey, size_t *slot, int32_t scores[2], Bitboard passed[2])
{
    *slot = pawnKey % phSize;
    const PawnHashEntry &entry = pawnData[*slot];
    uint64_t check = entry.hashCheck.load(relaxed);
    int32_t opening = entry.opening.load(relaxed);
    int32_t endgame = entry.endgame.load(relaxed);
    passed[0] = entry.passedPawns[0].load(relaxed);
    passed[1] = entry.passedPawns[1].load(relaxed);
    if ((check ^ passed[0] ^ passed[1] ^ packScores(opening, endgame)) != pawnKey)
        return 0;
    scores[0] = opening;
    scores[1] = endgame;
    return 1;
}

void pawnHashWrite(uint64_t pawnKey, size_t slot, const int32_t scores[2], const Bitboard passed[2])
{
    PawnHashEntry &entry = pawnData[slot];
    entry.hashCheck.store(pawnKey ^ passed[0] ^ passed[1] ^ packScores(scores[0], scores[1]), relaxed);
    entry.opening.store(scores[0], relaxed);
    entry.endgame.store(scores[1], relaxed);
    entry.passedPawns[0].store(passed[0], relaxed);
    entry.passedPawns[1].store(passed[1], relaxed);
}
