#include "piece.h"
#include "position.h"
#include "startsearch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// The budgets of tests/data/time-budgets.txt: clocks, increments and moves to go over the whole
// range, and the cases where a budget computed with other rounding than x87's differs.
std::vector<BudgetCase> budgetTable()
{
    std::ifstream file(OSTREVAN_TEST_DATA "/time-budgets.txt");
    std::vector<BudgetCase> rows;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("#"))
            continue;
        BudgetCase c{};
        std::istringstream(line) >> c.wtime >> c.btime >> c.winc >> c.binc >> c.movestogo >> c.budget;
        rows.push_back(c);
    }
    return rows;
}

#if LDBL_MANT_DIG == 64
// The budget as the engine computed it up to version 1.3a, in x87 extended precision, for White to
// move: what every platform must give.
uint32_t extendedPrecisionBudget(const BudgetCase &c)
{
    uint32_t m = c.movestogo;
    auto scaled = [m](uint32_t time, uint32_t increment) {
        uint32_t share = (time + increment * (m - 1)) / m;
        return uint32_t(share * (long double)1.3);
    };
    uint32_t own = scaled(c.wtime, c.winc), opponent = scaled(c.btime, c.binc);
    std::optional<uint32_t> budget;
    if (opponent) {
        long double ratio = (long double)own / opponent;
        long double product = own * ratio;
        if (product < 2147483648.0L)
            budget = uint32_t(int32_t(product));
    }
    uint32_t t = budget.value_or(0);
    if (!budget || t > c.wtime || m <= 10) {
        long double spent = c.wtime * (long double)0.95;
        long double perMove = 1.0L / m;
        t = uint32_t(spent * perMove);
    }
    return t ? t : c.wtime;
}
#endif

// Every platform gives the table's budgets; where long double is x87's, the table is checked to be
// what that formula gives.
TEST(StartSearchTest, BudgetsAreTheExtendedPrecisionTable)
{
    std::vector<BudgetCase> table = budgetTable();
    ASSERT_EQ(table.size(), 4500u);
    for (const BudgetCase &c : table) {
#if LDBL_MANT_DIG == 64
        ASSERT_EQ(extendedPrecisionBudget(c), c.budget) << "the table is not the formula's: " << describe(c, WHITE);
#endif
        for (int player : {WHITE, BLACK})
            ASSERT_EQ(budgetFor(c, player, getSearchTime), c.budget) << describe(c, player);
    }
}

// Where long double is x87's: a million more inputs against the formula, half of them spread over
// the range and half where a rounding decides the budget (95 % of the clock over the moves to go,
// or the ratio of the shares, close to whole numbers).
TEST(StartSearchTest, BudgetsAreTheExtendedPrecisionFormulaOverTheRange)
{
#if LDBL_MANT_DIG == 64
    std::mt19937_64 random(32);
    auto spread = [&random](double most) {  // 0 to most, evenly on a logarithmic scale
        double u = double(random() >> 11) * 0x1p-53;
        return uint32_t(std::floor(std::exp(u * std::log(most + 1)))) - 1;
    };
    auto between = [&random](uint32_t low, uint32_t high) { return low + uint32_t(random() % (high - low + 1)); };
    for (int i = 0; i < 1000000; ++i) {
        BudgetCase c{};
        c.movestogo = between(1, 100);
        switch (i % 3) {
        case 0:
            c = {spread(1e9), spread(1e9), spread(1e9), spread(1e9), c.movestogo, 0, 0};
            break;
        case 1: {  // the fallback, its budget close to a whole number of milliseconds
            double k = spread(1e9 * 0.95 / c.movestogo);
            c.wtime = uint32_t(std::min(1e9, std::round(k * c.movestogo / 0.95)));
            break;
        }
        default: {  // clocks whose shares stand as small whole numbers, over 11 moves or more
            c.movestogo = between(11, 100);
            uint32_t own = between(1, 60), opponent = between(1, 60);
            uint32_t unit = spread(1e9 / c.movestogo / std::max(own, opponent));
            c.wtime = unit * own * c.movestogo;
            c.btime = unit * opponent * c.movestogo;
        }
        }
        c.budget = extendedPrecisionBudget(c);
        for (int player : {WHITE, BLACK})
            ASSERT_EQ(budgetFor(c, player, getSearchTime), c.budget) << describe(c, player);
    }
#else
    GTEST_SKIP() << "long double is not x87's here: the table of the test above stands for the formula";
#endif
}

}  // namespace
