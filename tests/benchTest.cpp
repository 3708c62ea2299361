#include "emulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The total node count of "ostrevan-bench --depth 5". It changes only when what the engine
// searches changes (move order, pruning, evaluation): such a change must update this figure and
// the bench figures of docs/performance.md together, deliberately.
constexpr unsigned long long BenchSignature = 1171975;
constexpr int SignatureDepth = 5;

// The last line the bench writes, without its line feed.
std::string benchSummary(int depth)
{
    std::string command = programCommand(OSTREVAN_BENCH) + " --depth " + std::to_string(depth);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string line, last;
    for (int c; (c = fgetc(pipe)) != EOF;)
        if (c == '\n')
            last = std::exchange(line, {});
        else
            line += char(c);
    pclose(pipe);
    return last;
}

TEST(Bench, NodeCountIsTheSignature)
{
    unsigned long long nodes = 0, time = 0, nps = 0;
    std::string summary = benchSummary(SignatureDepth);
    ASSERT_EQ(sscanf(summary.c_str(), "nodes %llu time %llu nps %llu", &nodes, &time, &nps), 3) << summary;
    EXPECT_EQ(nodes, BenchSignature);
}

}  // namespace
