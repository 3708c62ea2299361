// Static evaluations per second over a fixed set of opening, middlegame and endgame positions, with
// the full window (no lazy exit) and the pawn hash warm as in a search.
#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "position.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The list's length sets the work of one iteration, so evaluations per second compare only between
// runs of the same positions.
const char *const benchmarkFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - -",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - -",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - -",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq -",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - -",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - -",
    "8/8/1p1r1k2/p1pPN1p1/P3KnP1/1P6/8/3R4 b - -",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -",
    "8/8/8/3k4/8/8/3PP3/R6K w - -",
    "6k1/5ppp/8/8/8/8/5PPP/6K1 w - -",
};

// The library calls SetUp and TearDown outside the timed loop, around every run of the body, so
// each run creates its own pawn hash, which the first pass over the positions fills.
class EvaluateFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State &) override
    {
        // The fixed seed gives init the same random numbers in every run, which keeps results
        // comparable.
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
        pawnHashCreate();
        positions.resize(std::size(benchmarkFens));
        for (size_t i = 0; i < positions.size(); i++)
            positionSetFen(&positions[i], benchmarkFens[i]);
    }

    void TearDown(const benchmark::State &) override
    {
        positions.clear();
        pawnHashDestroy();
    }

    std::vector<Position> positions;
};

BENCHMARK_F(EvaluateFixture, FullWindow)(benchmark::State &state)
{
    constexpr int window = 30000;
    // One iteration evaluates all 16 positions; DoNotOptimize keeps the compiler from dropping
    // calls whose results go unused.
    for (auto _ : state)
        for (const Position &position : positions)
            benchmark::DoNotOptimize(evaluate(&position, -window, window));
    // Counts evaluations, not passes: 1000 iterations over 16 positions make 16000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
}

}  // namespace

BENCHMARK_MAIN();
