/*
 * Tests the table that caches pawn evaluations by pawn key, both directly through pawnHashFind and
 * pawnHashWrite and through evalPawns, which stores its result on a miss. Two keys that share a
 * slot are used throughout to push entries out and force a recomputation. The table is global and
 * keeps its contents between calls, so tests write the entries they depend on first. The last
 * tests cover damaged entries, the key of a board without pawns, and threads that write and read
 * one slot at once.
 */
#include "hash.h"

#include "evalTestSupport.h"
#include "evaluator.h"
#include "piece.h"
#include "square.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class PawnHashTest : public EvalTest {};

// What the pawn structure hands to the rest of the evaluation.
struct PawnResult {
    int32_t opening, endgame;
    Bitboard passed[2];
    bool operator==(const PawnResult &) const = default;
};

PawnResult pawnResult(const Position &position)
{
    // Starting from zeros leaves in the scores just what the pawn evaluation put there, whether it
    // came from the table or was computed.
    EvalInfo info{};
    evalPawns(&position, &info);
    return {info.opening, info.endgame, {info.passedPawns[WHITE], info.passedPawns[BLACK]}};
}

bool inTable(uint64_t key)
{
    size_t slot;
    int32_t scores[2];
    Bitboard passed[2];
    return pawnHashFind(key, &slot, scores, passed);
}

// Relies on pawnHashFind setting the slot on a miss as well as on a hit; the result of the lookup
// is ignored.
size_t slotOf(uint64_t key)
{
    size_t slot;
    int32_t scores[2];
    Bitboard passed[2];
    pawnHashFind(key, &slot, scores, passed);
    return slot;
}

// A different key for the same slot.
uint64_t collidingKey(uint64_t key)
{
    // With a power of two as table size, adding it leaves the low bits that choose the slot
    // unchanged, even if the sum wraps past 64 bits.
    return key + phSize;
}

TEST_F(PawnHashTest, OneMegabyteOfEntries)
{
    // One megabyte divided by 32768 entries leaves 32 bytes for each.
    EXPECT_EQ(phSize, 32768u);
    EXPECT_NE(pawnData, nullptr);
    pawnHashDestroy();
    EXPECT_EQ(pawnData, nullptr);
    // The later tests use the same global table, so it has to exist again when this one ends.
    pawnHashCreate();
    EXPECT_NE(pawnData, nullptr);
}

// What a hit hands back equals what evalPawns computes again once a colliding entry has taken the
// slot, and that entry is gone in turn.
void expectHitEqualsRecomputation(const Position &position)
{
    // Unlikely values, so that a result taken from the wrong entry would stand out in the
    // comparison.
    const int32_t otherScores[2] = {12345, -6789};
    const Bitboard otherPassed[2] = {bitOf(A2), bitOf(H7)};
    uint64_t key = position.pawnKey;
    // The first call makes sure the entry exists, whether or not it was there before; the second
    // call is then certain to be a hit.
    pawnResult(position);
    ASSERT_TRUE(inTable(key));
    PawnResult hit = pawnResult(position);

    pawnHashWrite(collidingKey(key), slotOf(key), otherScores, otherPassed);
    ASSERT_FALSE(inTable(key));
    PawnResult recomputed = pawnResult(position);
    ASSERT_EQ(hit, recomputed);
    // The recomputation must have stored its result again, which in turn pushes out the colliding
    // entry.
    ASSERT_FALSE(inTable(collidingKey(key)));
}

TEST_F(PawnHashTest, HitsEqualRecomputation)
{
    for (const std::string &fen : suiteFens()) {
        SCOPED_TRACE(fen);
        Position position = fenPosition(fen);
        // A failed ASSERT leaves just the helper it stands in, so the wrapper is needed to end
        // this test too.
        ASSERT_NO_FATAL_FAILURE(expectHitEqualsRecomputation(position));
        ASSERT_NO_FATAL_FAILURE(expectHitEqualsRecomputation(mirrorPosition(position)));
    }
    randomPlayouts(20, 120, [](const Position &position, int game, int ply) {
        SCOPED_TRACE(testing::Message() << "game " << game << ", ply " << ply);
        // evalPawns looks up the key kept in the position. If a move updated it wrongly, the
        // lookup could return another structure's result, so it is compared with a key computed
        // from the board.
        ASSERT_EQ(position.pawnKey, positionPawnKey(&position)) << "the moves kept the pawn key";
        expectHitEqualsRecomputation(position);
    });
}

// The same squares with other colours are other structures.
TEST_F(PawnHashTest, ColoursTellStructuresApart)
{
    const char *pairs[][2] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", "4k3/8/8/8/8/8/4p3/4K3 w - -"},
        {"4k3/8/8/3p4/3P4/8/8/4K3 w - -", "4k3/8/8/3P4/3p4/8/8/4K3 w - -"},
    };
    for (const auto &pair : pairs) {
        Position first = fenPosition(pair[0]), second = fenPosition(pair[1]);
        // With equal keys, one structure would be given the scores stored for the other.
        EXPECT_NE(positionPawnKey(&first), positionPawnKey(&second)) << pair[0];
        PawnResult alone = pawnResult(second);
        pawnResult(first);
        EXPECT_EQ(pawnResult(second), alone) << pair[1];
    }
}

TEST_F(PawnHashTest, CollidingKeysReplaceEachOther)
{
    const uint64_t keys[2] = {0x123456789abcdef0, collidingKey(0x123456789abcdef0)};
    const int32_t scores[2][2] = {{10, -20}, {-30, 40}};
    const Bitboard passed[2][2] = {{bitOf(B4), 0}, {0, bitOf(G5)}};
    ASSERT_EQ(slotOf(keys[0]), slotOf(keys[1]));
    // Four rounds let each key both replace the other and be replaced by it.
    for (int round = 0; round < 4; round++) {
        int current = round % 2;
        pawnHashWrite(keys[current], slotOf(keys[current]), scores[current], passed[current]);
        size_t slot;
        int32_t found[2];
        Bitboard foundPassed[2];
        ASSERT_TRUE(pawnHashFind(keys[current], &slot, found, foundPassed));
        EXPECT_EQ(found[0], scores[current][0]);
        EXPECT_EQ(found[1], scores[current][1]);
        EXPECT_EQ(foundPassed[WHITE], passed[current][WHITE]);
        EXPECT_EQ(foundPassed[BLACK], passed[current][BLACK]);
        EXPECT_FALSE(inTable(keys[current ^ 1]));
    }
}

// An entry with any one word changed, as a torn write leaves it, is a miss.
TEST_F(PawnHashTest, ATornEntryIsAMiss)
{
    const uint64_t key = 0x0f0e0d0c0b0a0908;
    const int32_t scores[2] = {-15, 25};
    const Bitboard passed[2] = {bitOf(C5), bitOf(F4)};
    const size_t slot = slotOf(key);
    PawnHashEntry &entry = pawnData[slot];
    // One change for each word of the entry. All of them must cause a miss, so the check word has
    // to depend on the scores and both bitboards as well as on the key.
    void (*tears[])(PawnHashEntry &) = {
        [](PawnHashEntry &e) { e.hashCheck.fetch_xor(1 << 9); },
        [](PawnHashEntry &e) { e.opening.fetch_add(1); },
        [](PawnHashEntry &e) { e.endgame.fetch_sub(1); },
        [](PawnHashEntry &e) { e.passedPawns[WHITE].fetch_xor(bitOf(C6)); },
        [](PawnHashEntry &e) { e.passedPawns[BLACK].fetch_xor(bitOf(F3)); },
    };
    for (auto tear : tears) {
        // Writes a whole entry again, so each round tests a single changed word and not the sum of
        // earlier changes.
        pawnHashWrite(key, slot, scores, passed);
        ASSERT_TRUE(inTable(key));
        tear(entry);
        EXPECT_FALSE(inTable(key));
    }
}

TEST_F(PawnHashTest, NoPawnsStoreTheZeroEntry)
{
    Position position = fenPosition("4k3/8/8/8/8/8/8/R3K3 w - -");
    ASSERT_EQ(positionPawnKey(&position), 0u);
    const int32_t scores[2] = {7, 8};
    const Bitboard passed[2] = {bitOf(D4), 0};
    // Fills slot 0 with other contents first, so the zero entry found below must have been stored
    // by the evaluation and cannot be left from an empty table.
    pawnHashWrite(collidingKey(0), 0, scores, passed);
    EXPECT_EQ(pawnResult(position), (PawnResult{0, 0, {0, 0}}));
    // Key 0 with zero scores and no passed pawns gives a check word of 0, so an all-zero entry is
    // a valid hit for a board without pawns.
    EXPECT_EQ(pawnData[0].hashCheck.load(), 0u);
    EXPECT_TRUE(inTable(0));
}

// Threads writing two entries into one slot while others read it: every hit is one whole entry.
TEST_F(PawnHashTest, ConcurrentWritesNeverHitAMixture)
{
    const uint64_t keys[2] = {0x5555aaaa5555aaaa, collidingKey(0x5555aaaa5555aaaa)};
    const int32_t scores[2][2] = {{1, 2}, {-3, -4}};
    const Bitboard passed[2][2] = {{bitOf(A3), bitOf(B6)}, {bitOf(G2), bitOf(H5)}};
    const size_t slot = slotOf(keys[0]);
    constexpr int Rounds = 100000;
    // Both readers add to these counters, so they are atomic; they are compared after the threads
    // have been joined.
    std::atomic<int> mixtures{0}, hits{0};
    // A whole entry stands in the slot from the start, so readers that run before the writers or
    // after them hit as well.
    pawnHashWrite(keys[0], slot, scores[0], passed[0]);
    std::vector<std::thread> threads;
    // The writer number is captured by value because the loop variable changes while the thread
    // runs.
    for (int writer = 0; writer < 2; writer++)
        threads.emplace_back([&, writer] {
            for (int round = 0; round < Rounds; round++)
                pawnHashWrite(keys[writer], slot, scores[writer], passed[writer]);
        });
    for (int reader = 0; reader < 2; reader++)
        threads.emplace_back([&] {
            for (int round = 0; round < Rounds; round++)
                for (int which = 0; which < 2; which++) {
                    size_t found;
                    int32_t foundScores[2];
                    Bitboard foundPassed[2];
                    // A miss is a normal outcome here: the other key may hold the slot, or a write
                    // may be half done.
                    if (!pawnHashFind(keys[which], &found, foundScores, foundPassed))
                        continue;
                    hits++;
                    // The contents must belong to the key that was asked for; a single word from
                    // the other writer counts as a mixture.
                    if (foundScores[0] != scores[which][0] || foundScores[1] != scores[which][1] ||
                        foundPassed[0] != passed[which][0] || foundPassed[1] != passed[which][1])
                        mixtures++;
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mixtures.load(), 0);
    // Guards against an empty success: if no lookup ever hit, the absence of mixtures would prove
    // nothing.
    EXPECT_GT(hits.load(), 0);
}

}  // namespace
