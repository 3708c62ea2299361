/*
 * Checks the transposition table through its global state: the slots in data, the size hSize, the
 * free count hFree and the generation hOld. Most tests run on a one-megabyte table that the
 * fixture creates and destroys around them, while the size tests build their own. A typical test
 * writes a result, probes for it and unpacks the returned word, watching hFree to see whether a
 * slot joined the current search. Order matters throughout, because a probe that hits can itself
 * change an entry's generation. The last tests store whole lines of moves by position key and have
 * hashCollectPV walk them back.
 */
#include "hash.h"
#include "init.h"
#include "move.h"
#include "movedo.h"
#include "position.h"
#include "square.h"
#include "stopflags.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// One megabyte is 1,048,576 bytes, so 65,536 entries leave 16 bytes for an entry: a 64-bit lock
// and a 64-bit data word.
constexpr uint32_t EntriesPerMegabyte = 65536;

// The table and its settings are globals, so tests of this fixture cannot share a process in
// parallel. Each gets a newly created table, which puts hOld at 1 and every slot in the free
// count.
class HashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before it is overwritten, since hashCreate takes its size from this global and
        // HashSizeTest expects to find the default of 64 again.
        defaultSize = hashSize;
        hashSize = 1;
        hashCreate();
        // A stop flag left at 1 would make the writes of the test do nothing.
        stopFlag.store(0);
    }

    void TearDown() override
    {
        hashDestroy();
        hashSize = defaultSize;
        stopFlag.store(0);
    }

    // Writes as a search does, probing first. The result of hashFind is ignored because it sets
    // entry on a miss too, and hashWrite then decides whether the occupant may be replaced. The
    // write can therefore be refused: callers that need it to land use an empty slot or a depth no
    // smaller than the occupant's.
    static void write(uint64_t key, int depth, int score, HashType type, Move move)
    {
        HashEntry *entry;
        uint64_t word;
        hashFind(&entry, key, &word);
        hashWrite(entry, key, depth, score, type, move);
    }

    // The slot's data word when it holds the key, else nothing.
    static std::optional<uint64_t> find(uint64_t key)
    {
        // Not a pure read: a hit on an entry of an earlier search moves it into the current one
        // and lowers hFree. Use slotWord to look without that effect.
        HashEntry *entry;
        uint64_t word;
        if (!hashFind(&entry, key, &word))
            return std::nullopt;
        return word;
    }

    // Reads the slot directly, whichever key it holds, and changes neither its age nor the free
    // count. An empty slot gives 0.
    static uint64_t slotWord(uint64_t key)
    {
        return data[key % hSize].data.load();
    }

    int32_t defaultSize = 0;
};

TEST_F(HashTest, WrittenFieldsAreFoundUnchanged)
{
    struct Case {
        uint64_t key;
        int depth;
        int score;
        HashType type;
        Move move;
    };
    // The values sit at the edges of their fields: depth 255, scores from -32768 to 32767, squares
    // 0 and 63, and a move of 0. The keys differ in their low 16 bits, so with 65,536 slots no
    // case meets the entry of another and no write is refused.
    const Case cases[] = {
        {0x123456789abcdef0, 1, 0, HASH_EXACT, moveNew(NORMAL, 12, 28)},
        {0xfedcba9876543210, 40, -1, HASH_LOWER, CASTLE_BLACK_KING_SIDE},
        {0x0f0f0f0f0f0f0f0f, 255, 29999, HASH_UPPER, moveNew(PROMOTE_QUEEN, 52, 60)},
        {0x8000000000000001, 7, -29999, HASH_EXACT, 0},
        {0x7fffffffffffffff, 3, 30000, HASH_LOWER, moveNew(EN_PASSANT, 36, 43)},
        {0xaaaaaaaaaaaaaaaa, 12, -30000, HASH_UPPER, moveNew(CAPTURE, 63, 0)},
        {0x5555555555555555, 2, 32767, HASH_EXACT, moveNew(PROMOTE_KNIGHT, 11, 2)},
        {0x0123012301230123, 9, -32768, HASH_LOWER, moveNew(NORMAL, 0, 63)},
    };
    for (const Case &c : cases) {
        write(c.key, c.depth, c.score, c.type, c.move);
        std::optional<uint64_t> word = find(c.key);
        ASSERT_TRUE(word) << c.key;
        EXPECT_EQ(hashDepth(*word), c.depth) << c.key;
        EXPECT_EQ(hashScore(*word), c.score) << c.key;
        EXPECT_EQ(hashType(*word), c.type) << c.key;
        EXPECT_EQ(hashMove(*word), c.move) << c.key;
        EXPECT_EQ(hashAge(*word), hOld) << c.key;
    }
}

// Depths outside the 8-bit field are clamped to it and leave the other fields intact.
TEST_F(HashTest, DepthsOutsideTheFieldAreClamped)
{
    struct Case {
        int depth;
        int stored;
    };
    // Plain truncation to 8 bits would turn 256 into 0, 300 into 44 and -1 into 255, so these
    // cases tell clamping from cutting off.
    const Case cases[] = {{256, 255}, {300, 255}, {1000, 255}, {1 << 20, 255}, {-1, 0}, {-40, 0}};
    const uint64_t key = 77;
    const Move move = moveNew(NORMAL, 1, 18);
    for (const Case &c : cases) {
        // Without an empty table the depth of 0 stored for -1 would be shallower than the 255 left
        // by the case before, and hashWrite would keep the old entry.
        hashReset();
        write(key, c.depth, -15, HASH_UPPER, move);
        std::optional<uint64_t> word = find(key);
        ASSERT_TRUE(word) << c.depth;
        EXPECT_EQ(hashDepth(*word), c.stored) << c.depth;
        EXPECT_EQ(hashType(*word), HASH_UPPER) << c.depth;
        EXPECT_EQ(hashScore(*word), -15) << c.depth;
        EXPECT_EQ(hashMove(*word), move) << c.depth;
        EXPECT_EQ(hashAge(*word), hOld) << c.depth;
        // Emptied again so that the word found below can only come from hashWriteBestMove, not
        // from the equal fields hashWrite has just stored.
        hashReset();
        hashWriteBestMove(key, c.depth, -15, move);
        word = find(key);
        ASSERT_TRUE(word) << c.depth;
        EXPECT_EQ(hashDepth(*word), c.stored) << c.depth;
        EXPECT_EQ(hashScore(*word), -15) << c.depth;
    }
}

TEST_F(HashTest, AnotherKeyOnTheSlotIsAMissThatStillShowsTheOccupant)
{
    uint64_t key = 1000;
    write(key, 6, 50, HASH_LOWER, moveNew(NORMAL, 6, 21));
    HashEntry *entry, *foreignEntry;
    uint64_t word, foreignWord;
    ASSERT_EQ(hashFind(&entry, key, &word), 1);
    // Adding hSize keeps the remainder: 1000 and 66536 both fall on slot 1000. Only the comparison
    // with the key tells them apart, and the caller still gets the occupant's word to judge a
    // replacement by.
    EXPECT_EQ(hashFind(&foreignEntry, key + hSize, &foreignWord), 0);
    EXPECT_EQ(foreignEntry, entry);
    EXPECT_EQ(foreignWord, word);
    EXPECT_EQ(hashDepth(foreignWord), 6);
    // Key 1001 falls on the next slot, which is empty, so its word is 0.
    EXPECT_EQ(hashFind(&foreignEntry, key + 1, &foreignWord), 0);
    EXPECT_NE(foreignEntry, entry);
    EXPECT_EQ(foreignWord, 0u);
}

// A slot read between the two stores of a writer holds one word of each write.
TEST_F(HashTest, TornEntryIsAMiss)
{
    uint64_t key = 4242;
    write(key, 5, 100, HASH_EXACT, moveNew(NORMAL, 12, 28));
    HashEntry *entry;
    uint64_t first;
    ASSERT_EQ(hashFind(&entry, key, &first), 1);
    uint64_t firstLock = entry->lock.load();
    // Depth 6 over 5 in the same search, so the write replaces the entry. A shallower one would be
    // refused and leave both pairs of words equal, with nothing to mix.
    write(key, 6, -20, HASH_LOWER, moveNew(NORMAL, 11, 27));
    uint64_t second = entry->data.load();
    uint64_t secondLock = entry->lock.load();
    // Shows that the second pair is valid as a whole, so the misses below come from the mixing
    // alone.
    ASSERT_TRUE(find(key));

    // The two stores are replayed by hand in both orders. The lock has to depend on the data word
    // as well as on the key, or these pairs of the same key would pass as hits.
    entry->data.store(second);
    entry->lock.store(firstLock);
    EXPECT_FALSE(find(key)) << "new data word, old lock";
    entry->data.store(first);
    entry->lock.store(secondLock);
    EXPECT_FALSE(find(key)) << "old data word, new lock";
}

TEST_F(HashTest, ReplacementRule)
{
    struct Case {
        const char *name;
        int oldDepth;       // 0: the slot is empty
        bool earlierSearch; // the occupant was written before the last hashIncrement
        bool sameKey;       // the occupant has the key of the new result
        int newDepth;
        bool replaced;
        int slotsTaken;     // drop of the free count
    };
    // A result replaces an empty slot, an occupant of an earlier search, or one of the same search
    // that is no deeper, whichever key the occupant has. The free count drops by one exactly when
    // the slot did not yet belong to the current search.
    const Case cases[] = {
        {"empty slot", 0, false, true, 1, true, 1},
        {"shallower, same search", 5, false, true, 3, false, 0},
        {"as deep, same search", 5, false, true, 5, true, 0},
        {"deeper, same search", 5, false, true, 7, true, 0},
        {"shallower, earlier search", 5, true, true, 3, true, 1},
        {"deeper, earlier search", 5, true, true, 8, true, 1},
        {"other key, shallower, same search", 5, false, false, 4, false, 0},
        {"other key, as deep, same search", 5, false, false, 5, true, 0},
        {"other key, shallower, earlier search", 5, true, false, 1, true, 1},
    };
    const uint64_t oldKey = 31337;
    for (const Case &c : cases) {
        hashReset();
        // A multiple of hSize leads to the same slot under another key: 31337 + 7 * 65536 =
        // 490089, whose remainder by 65536 is again 31337.
        uint64_t key = c.sameKey ? oldKey : oldKey + 7 * uint64_t(hSize);
        if (c.oldDepth)
            write(oldKey, c.oldDepth, 11, HASH_UPPER, moveNew(NORMAL, 8, 16));
        HashEntry *entry;
        uint64_t word;
        // The probe comes before hashIncrement on purpose. Probing the same key afterwards would
        // take the old entry into the current search, and the shallower result of depth 3 would
        // then be refused instead of stored.
        hashFind(&entry, key, &word);
        if (c.earlierSearch)
            hashIncrement();
        uint64_t before = entry->data.load();
        // Read after hashIncrement, which sets every slot free again; an earlier reading would
        // make the difference below meaningless.
        uint32_t free = hFree.load();
        hashWrite(entry, key, c.newDepth, -22, HASH_LOWER, moveNew(NORMAL, 9, 17));
        if (c.replaced) {
            // The entry found here already carries the current generation, so this probe does not
            // disturb the free count compared below.
            std::optional<uint64_t> found = find(key);
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(hashDepth(*found), c.newDepth) << c.name;
            EXPECT_EQ(hashScore(*found), -22) << c.name;
            EXPECT_EQ(hashAge(*found), hOld) << c.name;
        } else {
            EXPECT_EQ(entry->data.load(), before) << c.name;
        }
        EXPECT_EQ(free - hFree.load(), uint32_t(c.slotsTaken)) << c.name;
    }
}

// A probe that finds an entry of an earlier search takes it into the current one, so it is then
// protected from shallower results like an entry written now.
TEST_F(HashTest, FoundEntryOfEarlierSearchJoinsTheCurrentOne)
{
    uint64_t key = 99;
    write(key, 5, 40, HASH_EXACT, moveNew(NORMAL, 1, 18));
    hashIncrement();
    uint32_t free = hFree.load();
    std::optional<uint64_t> word = find(key);
    ASSERT_TRUE(word);
    EXPECT_EQ(free - hFree.load(), 1u);
    // Read from the slot itself, to show that the new age was stored in the table and not merely
    // put into the returned word.
    EXPECT_EQ(hashAge(slotWord(key)), hOld);
    ASSERT_TRUE(find(key));
    EXPECT_EQ(free - hFree.load(), 1u) << "a second probe counts nothing";
    // Depth 3 against 5: while the entry was old this would have replaced it, but the probe has
    // made it current and it stays.
    write(key, 3, 7, HASH_LOWER, 0);
    word = find(key);
    ASSERT_TRUE(word);
    EXPECT_EQ(hashDepth(*word), 5);
    EXPECT_EQ(hashScore(*word), 40);
}

TEST_F(HashTest, BestMoveAlwaysReplaces)
{
    struct Case {
        const char *name;
        int oldDepth;
        bool earlierSearch;
        int slotsTaken;
    };
    // Unlike hashWrite, hashWriteBestMove lowers the free count for an empty slot but not when it
    // overwrites an entry of an earlier search, hence the 0 in the last case.
    const Case cases[] = {
        {"empty slot", 0, false, 1},
        {"deeper, same search", 9, false, 0},
        {"deeper, earlier search", 9, true, 0},
    };
    const uint64_t key = 0xdeadbeef;
    for (const Case &c : cases) {
        hashReset();
        // The occupant has another key on the same slot, so the find below misses unless it was
        // really replaced.
        if (c.oldDepth)
            write(key + hSize, c.oldDepth, 11, HASH_UPPER, moveNew(NORMAL, 8, 16));
        if (c.earlierSearch)
            hashIncrement();
        uint32_t free = hFree.load();
        hashWriteBestMove(key, 2, 65, moveNew(NORMAL, 12, 28));
        std::optional<uint64_t> word = find(key);
        ASSERT_TRUE(word) << c.name;
        EXPECT_EQ(hashDepth(*word), 2) << c.name;
        EXPECT_EQ(hashType(*word), HASH_EXACT) << c.name;
        EXPECT_EQ(hashScore(*word), 65) << c.name;
        EXPECT_EQ(hashMove(*word), moveNew(NORMAL, 12, 28)) << c.name;
        EXPECT_EQ(free - hFree.load(), uint32_t(c.slotsTaken)) << c.name;
    }
}

// Neither a stopped search nor a worker whose job the master is throwing away writes to the table.
TEST_F(HashTest, StoppedSearchWritesNothing)
{
    for (std::atomic<int32_t> *flag : {&stopFlag, &parallelStopFlag}) {
        hashReset();
        uint64_t key = 555;
        write(key, 4, 10, HASH_EXACT, moveNew(NORMAL, 1, 18));
        // Makes the occupant old, so that with the flag clear a depth of 9 over 4 would be stored
        // for two reasons. The unchanged slot is then due to the flag.
        hashIncrement();
        HashEntry *entry;
        uint64_t word;
        // A miss leaves the occupant's age alone, so word still equals the slot's content when it
        // is compared after the refused writes.
        ASSERT_EQ(hashFind(&entry, key + hSize, &word), 0);
        uint64_t lock = entry->lock.load();
        uint32_t free = hFree.load();
        flag->store(1);
        hashWrite(entry, key + hSize, 9, 20, HASH_LOWER, moveNew(NORMAL, 2, 19));
        hashWriteBestMove(key + hSize, 9, 20, moveNew(NORMAL, 2, 19));
        // An empty slot is tried as well, where no occupant could be the reason for a refusal.
        hashWriteBestMove(key + 1, 9, 20, moveNew(NORMAL, 2, 19));
        // Cleared here because TearDown resets stopFlag but not parallelStopFlag, and a set flag
        // would silence the writes of later tests.
        flag->store(0);
        EXPECT_EQ(entry->data.load(), word);
        EXPECT_EQ(entry->lock.load(), lock);
        EXPECT_EQ(slotWord(key + 1), 0u);
        EXPECT_EQ(hFree.load(), free);
    }
}

TEST_F(HashTest, GenerationWrapKeepsEntriesFindableButOld)
{
    const uint64_t early = 1234, late = 5678;
    write(early, 6, 30, HASH_EXACT, moveNew(NORMAL, 12, 28));
    // hOld starts at 1, so 65,533 steps lead to 65534 and the next one to 65535, the largest
    // 16-bit value.
    for (int search = 0; search < 65533; search++)
        hashIncrement();
    EXPECT_EQ(hOld, 65534);
    hashIncrement();
    EXPECT_EQ(hOld, 65535);
    write(late, 4, -30, HASH_LOWER, moveNew(NORMAL, 52, 36));
    EXPECT_EQ(hashAge(slotWord(late)), 65535);

    // The generation returns to 1 and skips 0, which is left for entries older than any current
    // search. Without setting the stored ages to 0, the early entry, written in generation 1,
    // would look as if it belonged to the new one.
    hashIncrement();
    EXPECT_EQ(hOld, 1);
    EXPECT_EQ(hFree.load(), hSize);
    EXPECT_EQ(hashAge(slotWord(early)), 0);
    EXPECT_EQ(hashAge(slotWord(late)), 0);
    EXPECT_EQ(slotWord(early + 1), 0u) << "empty slots stay empty";

    std::optional<uint64_t> word = find(early);
    ASSERT_TRUE(word);
    EXPECT_EQ(hashDepth(*word), 6);
    EXPECT_EQ(hashScore(*word), 30);
    word = find(late);
    ASSERT_TRUE(word);
    EXPECT_EQ(hashMove(*word), moveNew(NORMAL, 52, 36));
    // The two probes above each took one old entry into generation 1.
    EXPECT_EQ(hFree.load(), hSize - 2);
    EXPECT_EQ(hashAge(slotWord(late)), 1);
}

TEST_F(HashTest, ResetEmptiesTheTable)
{
    for (uint64_t key = 0; key < 100; key++)
        write(key * 3 + 1, 5, 1, HASH_EXACT, moveNew(NORMAL, 1, 18));
    // Two steps take hOld to 3, so finding 1 below shows that hashReset sets the generation back
    // too.
    hashIncrement();
    hashIncrement();
    hashReset();
    EXPECT_EQ(hOld, 1);
    EXPECT_EQ(hFree.load(), hSize);
    EXPECT_EQ(hashUsage(), 0);
    for (uint64_t key = 0; key < 100; key++)
        EXPECT_FALSE(find(key * 3 + 1)) << key;
}

TEST_F(HashTest, UsageCountsSlotsOfTheCurrentSearchInPerMille)
{
    struct Case {
        uint32_t slots;
        int usage;
    };
    // 65 of 65,536 slots are 0.99 per mille, 66 are 1.007.
    const Case cases[] = {{0, 0}, {1, 0}, {65, 0}, {66, 1}, {32768, 500}, {65535, 999}, {65536, 1000}};
    for (const Case &c : cases) {
        hashReset();
        hashIncrement();
        // Used as keys, 1 to 65536 fill different slots, the last of them falling on slot 0, so a
        // full table takes exactly 65,536 writes with no replacement.
        for (uint32_t slot = 1; slot <= c.slots; slot++)
            write(slot, 3, 0, HASH_EXACT, 0);
        EXPECT_EQ(hashUsage(), c.usage) << c.slots;
        hashIncrement();
        EXPECT_EQ(hashUsage(), 0) << "a new search starts with every slot free";
        // The probes are made for their side effect: each hit brings its entry into the new search
        // and is counted as used.
        for (uint32_t slot = 1; slot <= c.slots; slot++)
            find(slot);
        EXPECT_EQ(hashUsage(), c.usage) << "found again: " << c.slots;
    }
}

TEST(HashSizeTest, SizeInMegabytesGivesTheEntryCountAndSlotsByRemainder)
{
    // Kept to be put back at the end, as this test has no fixture to restore it.
    const int32_t defaultSize = hashSize;
    EXPECT_EQ(defaultSize, 64);
    // Three megabytes give 196,608 entries, which is no power of two, so masking the key's low
    // bits would not pass for the remainder.
    const int32_t sizes[] = {1, 3, 64};
    for (int32_t size : sizes) {
        hashSize = size;
        hashCreate();
        EXPECT_EQ(hSize, uint32_t(size) * EntriesPerMegabyte) << size;
        EXPECT_EQ(hFree.load(), hSize) << size;
        EXPECT_EQ(hOld, 1) << size;
        EXPECT_EQ(hashUsage(), 0) << size;
        // The system's fresh memory is the empty table, read while its pages are still being
        // touched in the background.
        uint32_t written = 0;
        // Both words of every slot are read; summing the failures gives one check per size instead
        // of millions.
        for (uint32_t i = 0; i < hSize; i++)
            written += data[i].data.load() != 0 || data[i].lock.load() != 0;
        EXPECT_EQ(written, 0u) << size;
        // These lead to slots 7, the last one, 0 and 7 again. The key of all ones falls on the
        // last slot for sizes 1 and 64, but for size 3 on slot 65535 of 196,608.
        const uint64_t keys[] = {7, hSize - 1u, hSize, 5 * uint64_t(hSize) + 7, ~uint64_t(0)};
        for (uint64_t key : keys) {
            HashEntry *entry;
            uint64_t word;
            EXPECT_EQ(hashFind(&entry, key, &word), 0) << size << " " << key;
            EXPECT_EQ(entry, data + key % hSize) << size << " " << key;
            EXPECT_EQ(word, 0u) << size << " " << key;
        }
        hashDestroy();
        EXPECT_EQ(data, nullptr);
    }
    hashSize = defaultSize;
}

// The slot computed without a division is the remainder by the table's size for every size the
// "Hash" option allows (and beyond, up to the largest the 32-bit entry count holds), on keys at the
// edges of the remainder's ranges and on random keys.
TEST(HashSizeTest, SlotIndexIsTheRemainderByTheTableSize)
{
    // The fixed seed repeats the same keys in every run, so a failing pair of blocks and key can
    // be reproduced.
    std::mt19937_64 random(15);
    std::vector<uint64_t> blockCounts;
    for (uint64_t blocks = 1; blocks <= 4096; blocks++)
        blockCounts.push_back(blocks);
    // 65535 blocks are 4,294,901,760 entries; one block more would be 2^32, which a 32-bit count
    // cannot hold.
    for (uint64_t blocks : {4097, 6151, 32768, 65521, 65535})
        blockCounts.push_back(blocks);
    for (uint64_t blocks : blockCounts) {
        const HashSlotDivisor divisor = hashSlotDivisor(blocks);
        const uint64_t size = blocks * EntriesPerMegabyte;
        // As the size is a multiple of 65536, a key's low 16 bits pass into the remainder
        // unchanged. The keys 0xffff and 0x10000 stand on either side of that border, and size - 1
        // and size on either side of the first wrap to slot 0.
        std::vector<uint64_t> keys = {0, 1, 0xffff, 0x10000, size - 1, size, size + 1, ~uint64_t(0),
                                      ~uint64_t(0) - 1, uint64_t(1) << 63, (uint64_t(1) << 48) - 1,
                                      uint64_t(1) << 48};
        uint64_t top = ~uint64_t(0) / size * size;  // the largest multiple of the size
        // From top, adding size - 1 can pass 2^64 and wrap to a small number. That does no harm,
        // since the expected slot is computed from the wrapped key.
        for (uint64_t multiple : {size * 7, size * 12345, top - size, top})
            for (uint64_t key : {multiple - 1, multiple, multiple + 1, multiple + size - 1})
                keys.push_back(key);
        for (int i = 0; i < 200; i++)
            keys.push_back(random());
        for (uint64_t key : keys)
            ASSERT_EQ(hashSlotIndex(divisor, key), key % size) << "blocks " << blocks << " key " << key;
    }
}

// Threads overwriting and probing one slot never see an entry that mixes two writes: every hit
// carries the fields written together for that key.
TEST_F(HashTest, ConcurrentWritersNeverYieldMixedEntries)
{
    constexpr uint64_t Keys = 8;
    constexpr int Rounds = 100000;
    auto keyOf = [](uint64_t k) { return 3 + k * hSize; };  // all on one slot
    auto worker = [&](int seed) {
        for (int round = 0; round < Rounds; round++) {
            // Steps of 7 taken modulo 8 visit all the keys in turn, and the seed shifts the
            // threads against each other.
            uint64_t k = uint64_t(round * 7 + seed) % Keys;
            // Depths run from 1 to 60, so the depth also fits as the target square of the move.
            int depth = 1 + (round + seed) % 60;
            HashEntry *entry;
            uint64_t word;
            if (hashFind(&entry, keyOf(k), &word)) {
                // Score and move are derived from key and depth: k = 5 at depth 4 is stored with
                // score 504 and the move from square 5 to 4. The check uses the depth in the word,
                // not this round's, because another thread may have written the entry.
                EXPECT_EQ(hashScore(word), int(k) * 100 + hashDepth(word));
                EXPECT_EQ(hashMove(word), moveNew(NORMAL, int(k), hashDepth(word)));
            }
            // hashWrite would refuse shallower results; this call replaces whatever is there, so
            // the slot keeps changing under the readers.
            hashWriteBestMove(keyOf(k), depth, int(k) * 100 + depth, moveNew(NORMAL, int(k), depth));
        }
    };
    std::thread first(worker, 0), second(worker, 1), third(worker, 2);
    first.join();
    second.join();
    third.join();
}

// Adds to the one-megabyte table the engine set-up that real positions and moves need. It runs
// once for the suite, while the table is still made anew for each test.
class HashPVTest : public HashTest {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }

    // Stores each move of the line at the position it is played from, as a search would leave
    // them; a 0 word or a move the position refuses is stored and ends the line.
    static void storeLine(Position *position, const std::vector<Move> &line)
    {
        int made = 0;
        for (Move move : line) {
            // Stored before the move is made, as the key must be that of the position the move is
            // played from.
            write(position->key, 5, 0, HASH_EXACT, move);
            if (!move || !moveDo(position, move))
                break;
            made++;
        }
        // Just the moves that were really made are taken back, so the caller's position is as it
        // was when the line is collected.
        for (; made > 0; made--)
            moveUndo(position);
    }
};

// Takes four characters such as "g1f3", the origin and then the target. The type is NORMAL, so it
// does not serve for captures, castlings, en passant or promotions.
Move quiet(const char *text)
{
    return moveNew(NORMAL, stringToSquare(text), stringToSquare(text + 2));
}

// Both sides' knights out and back: the start position again after four moves.
std::vector<Move> knightDanceLine()
{
    return {quiet("g1f3"), quiet("g8f6"), quiet("f3g1"), quiet("f6g8")};
}

// The record and its history up to ply; history entries above ply are free space.
bool samePosition(const Position &a, const Position &b)
{
    // The comparison stops at moveHistory and then takes the used history entries alone. A field
    // declared after moveHistory would not be compared.
    return std::memcmp(&a, &b, offsetof(Position, moveHistory)) == 0 &&
           std::memcmp(a.moveHistory, b.moveHistory, a.ply * sizeof(HistoryEntry)) == 0;
}

TEST_F(HashPVTest, CollectsTheStoredLineAndRestoresThePosition)
{
    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char *pinned = "4r1k1/8/8/8/8/8/4B3/4K3 b - - 0 1";  // the bishop on e2 shields its king
    const std::vector<Move> knightDance = knightDanceLine();
    std::vector<Move> pawnSteps;  // a2a3 a7a6 b2b3 ... h2h3 h7h6: fifteen moves and no repetition
    // Each pass adds White's step and Black's on one file, sixteen moves in all.
    for (char file = 'a'; file <= 'h'; file++)
        for (const char *step : {"2 3", "7 6"})
            pawnSteps.push_back(quiet((std::string{file, step[0], file, step[2]}).c_str()));
    // Two moves beyond the limit, so that the limit and not a miss ends the line. The length must
    // not pass the sixteen moves built above, or resize would fill up with 0, an entry without a
    // move.
    pawnSteps.resize(HashPVLength + 2);
    struct Case {
        const char *name;
        const char *fen;
        std::vector<Move> stored;
        std::vector<Move> pv;
        uint32_t refreshed;  // distinct entries of the earlier search found on the way
    };
    // The refreshed count includes the entry at which the line stops: the one without a move, the
    // one with the refused move, and one probed after the longest line. A final miss adds nothing.
    const Case cases[] = {
        {"ends at a miss", start, {quiet("g1f3"), quiet("g8f6"), quiet("b1c3")},
         {quiet("g1f3"), quiet("g8f6"), quiet("b1c3")}, 3},
        {"ends at an entry without a move", start, {quiet("e2e4"), quiet("e7e5"), 0},
         {quiet("e2e4"), quiet("e7e5")}, 3},
        {"ends at a refused move", pinned, {quiet("g8h8"), quiet("e2d3")}, {quiet("g8h8")}, 2},
        {"ends after the longest line", start, pawnSteps,
         std::vector<Move>(pawnSteps.begin(), pawnSteps.begin() + HashPVLength), HashPVLength + 1},
        {"a cycle ends at the move that repeats the start", start, knightDance, knightDance, 4},
    };
    for (const Case &c : cases) {
        hashReset();
        Position position;
        positionSetFen(&position, c.fen);
        storeLine(&position, c.stored);
        const Position before = position;
        // Ages the stored entries and sets every slot free, so that the slots in use afterwards
        // are exactly the entries hashCollectPV found.
        hashIncrement();
        // One place more than the longest line, for the 0 that ends it.
        Move pv[HashPVLength + 1];
        // Filled with a value other than 0, so that the closing 0 checked below must have been
        // written by hashCollectPV.
        std::fill(std::begin(pv), std::end(pv), Move(0xffff));
        hashCollectPV(&position, pv);
        ASSERT_LE(c.pv.size(), size_t(HashPVLength)) << c.name;
        for (size_t i = 0; i < c.pv.size(); i++)
            EXPECT_EQ(pv[i], c.pv[i]) << c.name << ", move " << i;
        EXPECT_EQ(pv[c.pv.size()], 0u) << c.name;
        EXPECT_TRUE(samePosition(position, before)) << c.name;
        EXPECT_EQ(hSize - hFree.load(), c.refreshed) << c.name;
    }
}

// A line from the table ends where the game would: at a move that repeats a position of the game
// or of the line, that reaches the fifty-move limit, or after which the side to move has no legal
// move, whatever the table holds beyond (here a null move, which move making takes in any
// position). It is empty when the position collected from has ended already.
TEST_F(HashPVTest, LineEndsWhereTheGameEnds)
{
    const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const char *rook = "4k3/8/8/8/8/8/8/4K2R w - - 0 1";
    const Move beyond = moveNew(NULL_MOVE, 0, 0);
    struct Case {
        const char *name;
        const char *fen;
        uint32_t staticMoves;       // plies since a capture or pawn move, before the game's moves
        std::vector<Move> game;     // played before the line is collected
        std::vector<Move> stored;   // the table's moves from the position on, round a cycle as well
        std::vector<Move> pv;
    };
    // Played after g1f3 g8f6, these four moves lead round to the same position again, so the table
    // has a move for every position of the cycle and never ends the line by a miss.
    const std::vector<Move> back = {quiet("f3g1"), quiet("f6g8"), quiet("g1f3"), quiet("g8f6")};
    // The move that ends the game still belongs to the line. From FiftyMoveLimit - 3 the third
    // quiet move reaches the limit and is kept, while the stored fourth is dropped. From
    // FiftyMoveLimit - 2 the king move gives one less than the limit and a7a6 then clears the
    // count, so all four moves stay.
    const Case cases[] = {
        {"a cycle back to a position inside the line", start, 0, {},
         {quiet("e2e3"), quiet("g8f6"), quiet("g1f3"), quiet("f6g8"), quiet("f3g1")},
         {quiet("e2e3"), quiet("g8f6"), quiet("g1f3"), quiet("f6g8"), quiet("f3g1")}},
        {"back to a position of the game", start, 0, {quiet("g1f3"), quiet("g8f6")}, back,
         {quiet("f3g1"), quiet("f6g8")}},
        {"back to a position of the game, one move later", start, 0, {quiet("g1f3"), quiet("g8f6"), quiet("f3g1")},
         {quiet("f6g8"), quiet("g1f3"), quiet("g8f6"), quiet("f3g1")}, {quiet("f6g8")}},
        {"the fifty-move limit", rook, FiftyMoveLimit - 3, {},
         {quiet("h1h2"), quiet("e8d8"), quiet("h2h3"), quiet("d8e8")}, {quiet("h1h2"), quiet("e8d8"), quiet("h2h3")}},
        {"the fifty-move limit reached by the game", rook, FiftyMoveLimit - 1, {quiet("h1h2")}, {quiet("e8d8")}, {}},
        {"a pawn move starts the count again", "4k3/p7/8/8/8/8/8/4K3 w - - 0 1", FiftyMoveLimit - 2, {},
         {quiet("e1d1"), quiet("a7a6"), quiet("d1e1"), quiet("e8d8")},
         {quiet("e1d1"), quiet("a7a6"), quiet("d1e1"), quiet("e8d8")}},
        {"checkmate", start, 0, {}, {quiet("f2f3"), quiet("e7e5"), quiet("g2g4"), quiet("d8h4"), beyond},
         {quiet("f2f3"), quiet("e7e5"), quiet("g2g4"), quiet("d8h4")}},
        {"stalemate", "k7/8/8/2Q5/8/8/8/K7 w - - 0 1", 0, {}, {quiet("c5b6"), beyond}, {quiet("c5b6")}},
        {"a position already stalemate", "k7/8/1Q6/8/8/8/8/K7 b - - 0 1", 0, {}, {beyond}, {}},
        {"a position already repeated", start, 0, knightDanceLine(), {quiet("g1f3")}, {}},
    };
    for (const Case &c : cases) {
        hashReset();
        Position position;
        positionSetFen(&position, c.fen);
        // Set before the game's moves, which count on from it: FiftyMoveLimit - 1 and the move
        // h1h2 reach the limit before anything is collected.
        position.staticMoves = c.staticMoves;
        // The moves are made on the position rather than given as a later FEN, so that its history
        // holds the earlier positions a repetition is found by.
        for (Move move : c.game)
            ASSERT_TRUE(moveDo(&position, move)) << c.name;
        storeLine(&position, c.stored);
        const Position before = position;
        Move pv[HashPVLength + 1];
        std::fill(std::begin(pv), std::end(pv), Move(0xffff));
        hashCollectPV(&position, pv);
        for (size_t i = 0; i < c.pv.size(); i++)
            EXPECT_EQ(pv[i], c.pv[i]) << c.name << ", move " << i;
        EXPECT_EQ(pv[c.pv.size()], 0u) << c.name;
        EXPECT_TRUE(samePosition(position, before)) << c.name;
    }
}

}  // namespace
