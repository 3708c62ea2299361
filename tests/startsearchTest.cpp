#include "piece.h"
#include "position.h"
#include "startsearch.h"

#include <gtest/gtest.h>

namespace {

struct BudgetCase {
    uint32_t wtime, btime, winc, binc, movestogo, movetime;
    uint32_t budget;  // for White to move
};

const BudgetCase budgetCases[] = {
    {60000, 60000, 0, 0, DefaultMovesToGo, 0, 1950},
    {60000, 30000, 0, 0, DefaultMovesToGo, 0, 3900},
    {30000, 60000, 0, 0, DefaultMovesToGo, 0, 487},
    {60000, 60000, 1000, 1000, DefaultMovesToGo, 0, 3217},
    {10000, 10000, 0, 0, 5, 0, 1899},  // at most 10 moves to go: 95 % of the clock over 5
    {1000, 1000, 0, 0, 1, 0, 949},
    {60000, 0, 0, 0, DefaultMovesToGo, 0, 1424},  // no opponent share: fallback
    {100, 100, 0, 0, DefaultMovesToGo, 0, 2},
    {10, 10, 0, 0, DefaultMovesToGo, 0, 10},  // the fallback gives 0: the whole clock
    {60000, 1000, 0, 0, DefaultMovesToGo, 0, 1424},  // the scaled share would exceed the clock: fallback
    {4000000000, 40, 0, 0, DefaultMovesToGo, 0, 94999999},  // the scaled share overflows int32: fallback
    {60000, 60000, 0, 0, DefaultMovesToGo, 2500, 2500},
    {10, 90000, 5, 0, 3, 2500, 2500},
};

// The row's clocks for White to move, or the same situation mirrored: Black to move with the
// clocks exchanged, which must read Black's clock and give the same budget.
uint32_t budgetFor(const BudgetCase &c, int player)
{
    bool white = player == WHITE;
    SearchParameter p{};
    p.wtime = white ? c.wtime : c.btime;
    p.btime = white ? c.btime : c.wtime;
    p.winc = white ? c.winc : c.binc;
    p.binc = white ? c.binc : c.winc;
    p.movestogo = c.movestogo;
    p.movetime = c.movetime;
    Position position{};
    position.player = player;
    return getSearchTime(&position, &p);
}

TEST(StartSearchTest, BudgetMatchesEveryTableRowForEitherSide)
{
    for (const BudgetCase &c : budgetCases) {
        for (int player : {WHITE, BLACK})
            EXPECT_EQ(budgetFor(c, player), c.budget)
                << (player == WHITE ? "White" : "Black") << " to move, own clock " << c.wtime << " opponent "
                << c.btime << " increments " << c.winc << "/" << c.binc << " movestogo " << c.movestogo;
    }
}

}  // namespace
