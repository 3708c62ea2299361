#include "hash.h"
#include "move.h"

#include <benchmark/benchmark.h>

namespace {

// Probe and store at random keys in a table of the default size: one interior node's table work,
// dominated by cache misses.
void hashProbeAndStore(benchmark::State &state)
{
    hashCreate();
    hashIncrement();
    uint64_t key = 1;
    for (auto _ : state) {
        key = key * 6364136223846793005u + 1442695040888963407u;  // a cheap spread of keys
        HashEntry *entry;
        uint64_t word;
        int found = hashFind(&entry, key, &word);
        benchmark::DoNotOptimize(found);
        hashWrite(entry, key, 1 + int(key & 15), int(key >> 50), HASH_LOWER, moveNew(NORMAL, 12, 28));
    }
    hashDestroy();
}
BENCHMARK(hashProbeAndStore);

}  // namespace

BENCHMARK_MAIN();
