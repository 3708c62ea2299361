#pragma once

#include "bit.h"
#include "position.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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
extern size_t phSize;  // number of entries

// The key of the position's pawn placement: the Zobrist square keys of its pawns of both colours
// (0 without pawns). The colours must count: a White and a Black pawn on the same square are
// different structures.
uint64_t pawnHashKey(const Position *position);

// Allocates the table at start-up and releases it on quit (pawnData is null afterwards).
void pawnHashCreate();
void pawnHashDestroy();

// Looks the pawn placement up by its key: always hands back its slot and the
// slot's passed pawns; returns 1 with the stored opening and endgame scores when the slot verifies.
int pawnHashFind(uint64_t pawnKey, size_t *slot, int32_t scores[2], Bitboard passed[2]);

// Overwrites the slot that pawnHashFind handed back with the placement's scores and passed pawns.
void pawnHashWrite(uint64_t pawnKey, size_t slot, const int32_t scores[2], const Bitboard passed[2]);
