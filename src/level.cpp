#include "level.h"

#include "bit.h"
#include "piece.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

int32_t levelLimitStrength = 0;
int32_t levelElo = LevelEloDefault;
int32_t levelSeed = 0;

std::atomic<int32_t> levelNoiseBound{0};

namespace {

// The node limit doubles every LevelEloPerDoubling points from LevelNodesAtMin at LevelEloMin.
// The noise bound falls in a straight line from LevelNoiseAtMin at LevelEloMin to none at
// LevelNoiseZero. Two leaves differ by less than twice the bound, which stays below a minor
// piece: the noise alone never makes the loss of a piece look better than a quiet move.
// The four figures are those of a first guess (40 nodes, 90 points, 150 centipawns, 2300) with
// its rating scale replaced by the straight line its games fitted at 10 s + 0.1 s, from 1000 to
// 2200: measured = 1.185 × guess − 271 (docs/strength.md).
constexpr double LevelNodesAtMin = 70;
constexpr double LevelEloPerDoubling = 106.6;
constexpr double LevelNoiseAtMin = 142;
constexpr double LevelNoiseZero = 2455;

// The seed drawn at the last "ucinewgame" (or at start-up), and the one the running search uses.
// Both are written on the main thread only, the second before the search thread starts.
uint64_t drawnSeed = 0;
uint64_t searchSeed = 0;

// The node limit of the search started last; none (all ones) at full strength.
uint64_t searchNodeLimit = UINT64_MAX;

// A well-mixed 64-bit hash of x (the finaliser of splitmix64).
uint64_t levelMix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
    x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
    return x ^ (x >> 31);
}

uint64_t levelDrawSeed()
{
    return uint64_t(g_random_int()) << 32 | g_random_int();
}

bool levelHasBareKing(const Position *position)
{
    return bitCount(position->pieces[WHITE]) == 1 || bitCount(position->pieces[BLACK]) == 1;
}

}  // namespace

LevelSettings levelSettings(int32_t elo)
{
    if (elo >= LevelEloMax)
        return {0, 0};
    double steps = double(elo - LevelEloMin) / LevelEloPerDoubling;
    auto nodes = uint64_t(std::llround(LevelNodesAtMin * std::exp2(steps)));
    double share = std::clamp((LevelNoiseZero - elo) / (LevelNoiseZero - LevelEloMin), 0.0, 1.0);
    return {nodes, int32_t(std::lround(LevelNoiseAtMin * share))};
}

void levelNewGame()
{
    drawnSeed = levelDrawSeed();
}

bool levelStart()
{
    if (!drawnSeed)
        drawnSeed = levelDrawSeed();
    LevelSettings settings = levelLimitStrength ? levelSettings(levelElo) : LevelSettings{0, 0};
    searchNodeLimit = settings.nodes ? settings.nodes : UINT64_MAX;
    searchSeed = levelSeed ? levelMix(uint64_t(levelSeed)) : drawnSeed;
    levelNoiseBound.store(settings.noise, std::memory_order_relaxed);
    return levelLimitStrength != 0;
}

uint64_t levelNodeLimit(const Position *root)
{
    if (searchNodeLimit != UINT64_MAX && levelHasBareKing(root))
        return std::max(searchNodeLimit, LevelBareKingNodes);
    return searchNodeLimit;
}

// Two uniform halves of the hash summed: small errors are common, large ones rare.
int levelNoiseOf(const Position *position)
{
    if (bitCount(position->rotatedL90) <= LevelExactMen)
        return 0;
    uint64_t hash = levelMix(position->key ^ searchSeed);
    int64_t sum = int64_t(hash & 0xffffffff) + int64_t(hash >> 32) - (int64_t(1) << 32);
    return int((sum * levelNoiseBound.load(std::memory_order_relaxed)) >> 32);
}
