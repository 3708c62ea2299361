#pragma once

#include "bit.h"
#include "counter.h"
#include "move.h"
#include "position.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// Bound type of a stored score.
enum HashType { HASH_EXACT = 0, HASH_LOWER = 1, HASH_UPPER = 2 };

// The longest principal variation read from the table; a pv buffer holds one word more for the
// terminating 0.
inline constexpr int HashPVLength = 13;

// The largest depth the 8-bit field holds: deeper results are stored at this depth (and a depth
// below 0, which the search never stores, as 0).
inline constexpr int HashMaxDepth = 255;

// Size of the table in megabytes (the "Hash" option); read by hashCreate.
extern int32_t hashSize;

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

// Slots not yet written or found in the current generation. Every search thread decrements it on
// its own line; only the "hashfull" figure depends on it.
extern ThreadCounter<uint32_t> hFree;

// The current generation, 1..65535: advanced once per search, so slots of earlier searches are
// recognised as old. Changed only while no search runs.
extern uint16_t hOld;

// Where the fields sit in a data word; the depth takes the low byte.
inline constexpr int HashTypeShift = 8;
inline constexpr int HashMoveShift = 16;
inline constexpr int HashAgeShift = 32;
inline constexpr int HashScoreShift = 48;

inline int hashDepth(uint64_t word)
{
    return int(word & 0xff);
}

inline int hashType(uint64_t word)
{
    return int((word >> HashTypeShift) & 0xff);
}

inline Move hashMove(uint64_t word)
{
    return Move((word >> HashMoveShift) & 0xffff);
}

inline int hashAge(uint64_t word)
{
    return int((word >> HashAgeShift) & 0xffff);
}

inline int hashScore(uint64_t word)
{
    return int16_t(word >> HashScoreShift);
}

// Allocates an empty table of hashSize megabytes; generation 1.
void hashCreate();

// Releases the table.
void hashDestroy();

// Empties every slot; generation 1.
void hashReset();

// Starts the generation of a new search and counts every slot as free for it.
void hashIncrement();

// How much of the table the current search has used, in per mille.
int hashUsage();

// Looks a key up. Always hands back the key's slot (for a later hashWrite) and a copy of the slot's
// data word, whoever occupies it; returns 1 when the slot holds this key, else 0. A found entry of
// an earlier search is taken into the current generation.
int hashFind(HashEntry **entry, uint64_t key, uint64_t *word);

// Stores a search result into the slot hashFind gave for the key, unless a deeper result of the
// current search is there. Nothing is stored once the search has been stopped.
void hashWrite(HashEntry *entry, uint64_t key, int depth, int score, HashType type, Move move);

// Stores the exact result of a completed root iteration, whatever the slot holds. Nothing is
// stored once the search has been stopped.
void hashWriteBestMove(uint64_t key, int depth, int score, Move move);

// Reads the continuation the table holds for the position into pv (at most HashPVLength moves, then
// a 0 word) by making each stored move in turn; the position is left as it was. A move the position
// refuses ends the line. Entries of earlier searches met on the way join the current one.
void hashCollectPV(Position *position, Move *pv);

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

// The key of the position's pawn placement, recomputed from its pawns: the Zobrist square keys of
// its pawns of both colours (0 without pawns). The colours must count: a White and a Black pawn on
// the same square are different structures. Moves keep it in the position's pawnKey.
uint64_t pawnHashKey(const Position *position);

// Starts loading the slot of a pawn key into the cache ahead of its probe.
inline void pawnHashPrefetch(uint64_t pawnKey)
{
    if (pawnData)
        __builtin_prefetch(&pawnData[pawnKey % phSize]);
}

// Allocates the table at start-up and releases it on quit (pawnData is null afterwards).
void pawnHashCreate();
void pawnHashDestroy();

// Looks the pawn placement up by its key: always hands back its slot and the slot's passed pawns;
// returns 1 with the stored opening and endgame scores when the slot verifies.
int pawnHashFind(uint64_t pawnKey, size_t *slot, int32_t scores[2], Bitboard passed[2]);

// Overwrites the slot that pawnHashFind handed back with the placement's scores and passed pawns.
void pawnHashWrite(uint64_t pawnKey, size_t slot, const int32_t scores[2], const Bitboard passed[2]);
