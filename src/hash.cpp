#include "hash.h"

#include "init.h"
#include "piece.h"

#include <glib.h>

#include <memory>

PawnHashEntry *pawnData;
size_t phSize;

namespace {

constexpr size_t Megabyte = size_t(1) << 20;

// Both scores in one word: opening in the low half, endgame in the high half.
uint64_t packScores(int32_t opening, int32_t endgame)
{
    return uint64_t(uint32_t(opening)) | uint64_t(uint32_t(endgame)) << 32;
}

}  // namespace

uint64_t pawnHashKey(const Position *position)
{
    uint64_t key = 0;
    for (int code : {WHITE_PAWN, BLACK_PAWN})
        for (Bitboard pawns = position->pieces[code]; pawns;)
            key ^= squareKey[code][bitPopFirst(pawns)];
    return key;
}

void pawnHashCreate()
{
    phSize = pawnHashSize * Megabyte / sizeof(PawnHashEntry);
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
    uint64_t check = entry.hashCheck.load(std::memory_order_relaxed);
    int32_t opening = entry.opening.load(std::memory_order_relaxed);
    int32_t endgame = entry.endgame.load(std::memory_order_relaxed);
    passed[0] = entry.passedPawns[0].load(std::memory_order_relaxed);
    passed[1] = entry.passedPawns[1].load(std::memory_order_relaxed);
    if ((check ^ passed[0] ^ passed[1] ^ packScores(opening, endgame)) != pawnKey)
        return 0;
    scores[0] = opening;
    scores[1] = endgame;
    return 1;
}

void pawnHashWrite(uint64_t pawnKey, size_t slot, const int32_t scores[2], const Bitboard passed[2])
{
    PawnHashEntry &entry = pawnData[slot];
    entry.hashCheck.store(pawnKey ^ passed[0] ^ passed[1] ^ packScores(scores[0], scores[1]),
                          std::memory_order_relaxed);
    entry.opening.store(scores[0], std::memory_order_relaxed);
    entry.endgame.store(scores[1], std::memory_order_relaxed);
    entry.passedPawns[0].store(passed[0], std::memory_order_relaxed);
    entry.passedPawns[1].store(passed[1], std::memory_order_relaxed);
}
