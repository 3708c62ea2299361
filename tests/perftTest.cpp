#include "perftTable.h"

#include "init.h"
#include "movegenerator.h"
#include "position.h"

#include <gtest/gtest.h>

namespace {

// Each position runs its deepest listed depth within this many leaves (the whole table stays
// within seconds in a release build); ostrevan-perft goes deeper.
constexpr uint64_t PerftLeafCap = 1000000;

const std::vector<PerftCase> &perftTable()
{
    static const std::vector<PerftCase> table = perftTableLoad();
    return table;
}

class PerftTest : public ::testing::TestWithParam<PerftCase> {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
};

TEST(PerftTableTest, HoldsEveryPositionItsHeaderDeclares)
{
    int declared = perftTableDeclaredSize();
    ASSERT_GT(declared, 0) << "no position count in the header of " << perftTablePath();
    EXPECT_EQ(perftTable().size(), size_t(declared));
    for (const PerftCase &entry : perftTable())
        EXPECT_FALSE(entry.counts.empty()) << "line " << entry.line;
}

TEST_P(PerftTest, LeafCountMatchesTable)
{
    const PerftCase &entry = GetParam();
    auto [depth, expected] = perftDepthWithin(entry, PerftLeafCap);
    Position position;
    positionSetFen(&position, entry.fen.c_str());
    Position before = position;
    EXPECT_EQ(movesPerft(&position, depth), expected) << entry.fen << " depth " << depth;
    EXPECT_EQ(memcmp(&position, &before, offsetof(Position, moveHistory)), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PerftTest, ::testing::ValuesIn(perftTable()),
                         [](const ::testing::TestParamInfo<PerftCase> &info) {
                             return "Line" + std::to_string(info.param.line);
                         });

}  // namespace
