// Bitbase probes per second through the engine's probe and the bitbase library, for a fixed set of
// 3- and 4-men positions: from the 3-men Gaviota tables of the build's bitbase directory, and from
// the 3- and 4-men Syzygy WDL tables of tests/data/syzygy in a directory of the benchmark's own. The
// positions are probed over and over, so the tables' pages and Gaviota's cache are warm, as they
// are for the many probes of one search.
#include "egbb.h"
#include "init.h"
#include "position.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *const threeMen[] = {
    "4k3/8/8/8/8/8/8/3QK3 w - -", "4k3/8/8/8/8/8/8/R3K3 b - -",   "8/8/3k4/8/8/2K5/2P5/8 w - -",
    "8/8/3k4/8/8/2K5/2P5/8 b - -", "4k3/8/8/8/8/8/8/2N1K3 w - -", "2q5/8/3k4/8/8/8/6K1/8 w - -",
};

const char *const fourMen[] = {
    "8/8/8/4k3/3r4/8/8/4K2Q w - -", "4k3/7r/8/8/8/8/R7/4K3 w - -", "8/8/4k3/4p3/8/4P3/4K3/8 w - -",
    "4k3/8/8/8/8/8/8/1NB1K3 b - -", "8/8/8/4k3/8/4P3/8/R3K3 w - -", "4kq2/8/8/8/8/8/8/3QK3 w - -",
};

// A directory with a link to the build's library and links to the shipped Syzygy tables, removed
// with its links when the program ends.
class SyzygyDirectory {
public:
    SyzygyDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrevan-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        directory = pattern;
        std::filesystem::create_symlink(OSTREVAN_EGBB "/libegbbdll.so", directory / "libegbbdll.so");
        for (const auto &entry : std::filesystem::directory_iterator(OSTREVAN_SYZYGY))
            std::filesystem::create_symlink(entry.path(), directory / entry.path().filename());
    }

    ~SyzygyDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string path() const { return directory.string(); }

private:
    std::filesystem::path directory;
};

std::string syzygyDirectory()
{
    static const SyzygyDirectory directory;
    return directory.path();
}

void probes(benchmark::State &state, const std::string &directory, const std::vector<const char *> &fens)
{
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
    g_strlcpy(bitbasesPath, directory.c_str(), sizeof bitbasesPath);
    egbbLoadLibrary();
    std::vector<Position> positions(fens.size());
    for (size_t i = 0; i < fens.size(); i++)
        positionSetFen(&positions[i], fens[i]);
    int score = 0;
    for (auto _ : state)
        for (const Position &position : positions) {
            if (!egbbProbe(&position, &score))
                state.SkipWithError("a position has no bitbase value");
            benchmark::DoNotOptimize(score);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
    egbbClose();
}

void GaviotaThreeMen(benchmark::State &state)
{
    probes(state, OSTREVAN_EGBB, {std::begin(threeMen), std::end(threeMen)});
}

void SyzygyThreeMen(benchmark::State &state)
{
    probes(state, syzygyDirectory(), {std::begin(threeMen), std::end(threeMen)});
}

void SyzygyFourMen(benchmark::State &state)
{
    probes(state, syzygyDirectory(), {std::begin(fourMen), std::end(fourMen)});
}

BENCHMARK(GaviotaThreeMen);
BENCHMARK(SyzygyThreeMen);
BENCHMARK(SyzygyFourMen);

}  // namespace

BENCHMARK_MAIN();
