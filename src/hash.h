#pragma once

#include "bit.h"
#include "counter.h"
#include "hashslot.h"
#include "move.h"
#include "position.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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
// refuses ends the line, and so does the game: the line stops after a move that repeats a position
// of the game or of the line, reaches the fifty-move limit, or leaves no legal reply, and is empty
// when the position itself is such an end. Entries of earlier searches met on the way join the
// current one.
void hashCollectPV(Position *position, Move *pv);

// Allocates the table at start-up and releases it on quit (pawnData is null afterwards).
void pawnHashCreate();
void pawnHashDestroy();

// Looks the pawn placement up by its key: always hands back its slot and the slot's passed pawns;
// returns 1 with the stored opening and endgame scores when the slot verifies.
int pawnHashFind(uint64_t pawnKey, size_t *slot, int32_t scores[2], Bitboard passed[2]);

// Overwrites the slot that pawnHashFind handed back with the placement's scores and passed pawns.
void pawnHashWrite(uint64_t pawnKey, size_t slot, const int32_t scores[2], const Bitboard passed[2]);
