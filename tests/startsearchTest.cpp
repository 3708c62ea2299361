#include "piece.h"
#include "position.h"
#include "startsearch.h"

#include <gtest/gtest.h>

#include <string>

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
// clocks exchanged, which must read Black's clock and give the same result.
template <typename Budget>
uint32_t budgetFor(const BudgetCase &c, int player, Budget budget)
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
    return budget(&position, &p);
}

std::string describe(const BudgetCase &c, int player)
{
    return std::string(player == WHITE ? "White" : "Black") + " to move, own clock " + std::to_string(c.wtime) +
           " opponent " + std::to_string(c.btime) + " increments " + std::to_string(c.winc) + "/" +
           std::to_string(c.binc) + " movestogo " + std::to_string(c.movestogo) + " movetime " +
           std::to_string(c.movetime);
}

TEST(StartSearchTest, BudgetMatchesEveryTableRowForEitherSide)
{
    for (const BudgetCase &c : budgetCases) {
        for (int player : {WHITE, BLACK})
            EXPECT_EQ(budgetFor(c, player, getSearchTime), c.budget) << describe(c, player);
    }
}

// Where the budget leaves ClockReserve or more on the clock, the time limit is the budget itself:
// every row of the table above but the one that would use up the whole clock.
TEST(StartSearchTest, TimeLimitIsTheBudgetWhereItLeavesTheReserve)
{
    for (const BudgetCase &c : budgetCases) {
        if (!c.movetime && c.wtime - c.budget < ClockReserve)
            continue;
        for (int player : {WHITE, BLACK})
            EXPECT_EQ(budgetFor(c, player, searchTimeLimit), c.budget) << describe(c, player);
    }
}

// Budgets that would leave less than the reserve are cut to leave exactly the reserve; a clock with
// no more than the reserve gets the shortest limit, never 0, which would mean no limit at all.
TEST(StartSearchTest, TimeLimitLeavesTheReserveOnTheClock)
{
    static_assert(ClockReserve == 50, "the rows below are written for a reserve of 50 ms");
    const BudgetCase cases[] = {
        {1000, 1000, 0, 0, 1, 0, 949},  // the budget leaves 51 ms: not cut
        {600, 600, 0, 0, 1, 0, 550},  // the budget 569 would leave 31 ms
        {900, 60000, 1000, 0, 1, 0, 850},  // the increment is not counted on the last move
        {300, 300, 0, 0, 2, 0, 142},  // not cut: 95 % of the clock over 2 moves leaves 158 ms
        {51, 51, 0, 0, DefaultMovesToGo, 0, 1},  // the budget 51 would use up the clock
        {50, 50, 0, 0, DefaultMovesToGo, 0, 1},
        {10, 10, 0, 0, DefaultMovesToGo, 0, 1},
        {1, 60000, 0, 0, 1, 0, 1},
        {0, 60000, 0, 0, DefaultMovesToGo, 0, 0},  // no clock for the side to move: no limit, as before
        {10, 10, 0, 0, DefaultMovesToGo, 2500, 2500},  // a fixed move time is what was asked for
    };
    for (const BudgetCase &c : cases) {
        for (int player : {WHITE, BLACK})
            EXPECT_EQ(budgetFor(c, player, searchTimeLimit), c.budget) << describe(c, player);
    }
}

// The time limit less "Move Overhead": the reserve is kept on top of the overhead, and whatever is
// left, the limit is never below 1 ms. Without a clock there is still no limit.
TEST(StartSearchTest, TimeLimitLeavesTheOverheadBesideTheReserve)
{
    struct OverheadCase {
        BudgetCase clocks;  // with the limit at the overhead given
        int32_t overhead;
    };
    const OverheadCase cases[] = {
        {{60000, 60000, 0, 0, DefaultMovesToGo, 0, 1950}, 0},
        {{60000, 60000, 0, 0, DefaultMovesToGo, 0, 1900}, 50},
        {{60000, 60000, 0, 0, DefaultMovesToGo, 0, 1}, 1950},  // the budget used up by the overhead
        {{60000, 60000, 0, 0, DefaultMovesToGo, 0, 1}, MoveOverheadMax},
        {{1000, 1000, 0, 0, 1, 0, 899}, 50},  // the budget 949 less the overhead
        {{600, 600, 0, 0, 1, 0, 500}, 50},  // cut to leave the reserve, then the overhead
        {{120, 120, 0, 0, 1, 0, 20}, 50},  // 120 less the reserve, less the overhead
        {{100, 100, 0, 0, 1, 0, 1}, 50},  // the reserve and the overhead take the whole clock
        {{0, 60000, 0, 0, DefaultMovesToGo, 0, 0}, 50},  // no clock: no limit
        {{60000, 60000, 0, 0, DefaultMovesToGo, 2500, 2450}, 50},  // a fixed move time less the overhead
        {{10, 10, 0, 0, DefaultMovesToGo, 30, 1}, 50},
    };
    for (const OverheadCase &c : cases) {
        moveOverhead = c.overhead;
        for (int player : {WHITE, BLACK})
            EXPECT_EQ(budgetFor(c.clocks, player, searchTimeLimit), c.clocks.budget)
                << describe(c.clocks, player) << " overhead " << c.overhead;
    }
    moveOverhead = 0;
}

}  // namespace
