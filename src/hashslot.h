#pragma once

#include "bit.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The entries of the transposition table, the pawn hash and the evaluation cache, and where a
// key's entry lies, in a header of their own: making and selecting moves starts loading the entries
// of the new keys and needs nothing else of the tables.

// One slot of the transposition table: what a search last learned about a position. The data
// word packs, from bit 0: depth (8 bits, 0 marks a never-used slot), bound type (8), move (16),
// generation (16) and score (16, signed, from the side to move's point of view, mate scores
// unadjusted). lock is the position key XOR the data word.
//
// All search threads share the table without locks. A writer stores the data word, then the lock;
// a reader that meets one word of one write and one of another finds lock XOR data word different
// from its key and takes the slot for a miss. The words are relaxed atomics, so such a torn read
// is an expected outcome rather than a data race.
struct HashEntry {
    std::atomic<uint64_t> lock;
    std::atomic<uint64_t> data;
};
static_assert(sizeof(HashEntry) == 16);

// The table of hSize entries, null when there is none.
extern HashEntry *data;
extern uint32_t hSize;

// The slot of a key is entry key % hSize. The table holds a whole number of blocks of 65,536
// entries (one block per megabyte), so that remainder is the key's low 16 bits below the
// remainder of its upper 48 bits by the number of blocks; that one comes from a reciprocal
// computed when the table is sized instead of a division (exact for every 48-bit dividend and up
// to 65,536 blocks: the reciprocal carries 64 bits, at least 48 plus the 16 bits of the divisor).
inline constexpr int HashBlockBits = 16;

struct HashSlotDivisor {
    uint64_t reciprocal;  // 2^64 / blocks, rounded up, modulo 2^64
    uint64_t blocks;
};

extern HashSlotDivisor hDivisor;

// The divisor of a table of the number of blocks, 1 to 65,536.
inline constexpr HashSlotDivisor hashSlotDivisor(uint64_t blocks)
{
    return {~uint64_t(0) / blocks + 1, blocks};
}

// key % (divisor.blocks * 65,536).
inline uint64_t hashSlotIndex(const HashSlotDivisor &divisor, uint64_t key)
{
    uint64_t fraction = divisor.reciprocal * (key >> HashBlockBits);
    uint64_t block = uint64_t((unsigned __int128)fraction * divisor.blocks >> 64);
    return block << HashBlockBits | (key & ((uint64_t(1) << HashBlockBits) - 1));
}

// Starts loading the key's slot into the cache ahead of its probe.
inline void hashPrefetch(uint64_t key)
{
    if (data)
        __builtin_prefetch(&data[hashSlotIndex(hDivisor, key)]);
}

// One slot of the pawn hash: the pawn-structure scores and passed pawns of one pawn placement.
// Search threads share the table without locks, so every word is a relaxed atomic and a slot may
// hold words of two different writes. hashCheck is the key XOR-ed with the other three words:
// such a mixture, or memory never written, fails verification and reads as a miss.
struct PawnHashEntry {
    std::atomic<uint64_t> hashCheck;
    std::atomic<int32_t> opening;        // White minus Black
    std::atomic<int32_t> endgame;        // White minus Black
    std::atomic<Bitboard> passedPawns[2];  // by colour
};
static_assert(sizeof(PawnHashEntry) == 32);
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

// Size of the pawn hash in megabytes (a compiled-in setting, no option changes it).
inline constexpr size_t pawnHashSize = 1;

extern PawnHashEntry *pawnData;
// The number of entries; a power of two, so the slot of a key (key % phSize) is its low bits.
inline constexpr size_t phSize = pawnHashSize * (size_t(1) << 20) / sizeof(PawnHashEntry);
static_assert((phSize & (phSize - 1)) == 0);

// Starts loading the slot of a pawn key into the cache ahead of its probe.
inline void pawnHashPrefetch(uint64_t pawnKey)
{
    if (pawnData)
        __builtin_prefetch(&pawnData[pawnKey % phSize]);
}

// One slot of the evaluation cache: what the evaluation found for a recent position, by key, so
// that a position the search meets again (in the next iteration, or by transposition) is not
// evaluated again: the score its lazy exit tests and its full score, in the data word, so that
// the slot answers for any window as the evaluation would. Search threads share the cache without
// locks: check is the key XOR the data word, so memory never written or a slot holding the words
// of two writes reads as a miss.
struct EvalCacheEntry {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
};

// Small enough to stay in the processor's cache: 16,384 slots of 16 bytes (in the bench a third
// of the evaluations hit, and four times as many slots ran slower). The slot of a key is its low
// bits.
inline constexpr size_t EvalCacheEntries = size_t(1) << 14;
extern EvalCacheEntry evalCache[EvalCacheEntries];

// Starts loading the slot of a position key into the cache ahead of the evaluation.
inline void evalCachePrefetch(uint64_t key)
{
    __builtin_prefetch(&evalCache[key % EvalCacheEntries]);
}
