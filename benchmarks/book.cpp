#include "book.h"
#include "init.h"
#include "position.h"

#include <benchmark/benchmark.h>
#include <glib.h>

namespace {

// One book probe as a "go" makes it: key, lookup, weighted choice and the match with the legal
// moves, here from the start position of a real book.
void bookProbe(benchmark::State &state)
{
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
    g_strlcpy(bookPath, "/usr/share/games/gnuchess/book.bin", BookPathSize);
    bookOpen();
    if (!bookFile) {
        state.SkipWithError("the book is not installed");
        return;
    }
    Position position;
    positionStartPosition(&position);
    for (auto _ : state)
        benchmark::DoNotOptimize(bookMove(&position));
    bookClose();
}

}  // namespace

BENCHMARK(bookProbe);
BENCHMARK_MAIN();
