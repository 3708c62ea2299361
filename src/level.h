#pragma once

#include "position.h"

#include <atomic>
#include <cstdint>

// Levels for people: "UCI_LimitStrength" and "UCI_Elo". A level sees less (a node limit per move:
// the search starts no iteration after it) and misjudges (noise added to the static evaluation at
// the leaves, fixed for a position within one game). The map from a rating to the two settings
// comes from games against rated engines (docs/strength.md, scripts/calibrate.sh).

// The options: whether the strength is limited, the rating asked for, and the seed of the noise
// ("Level Seed", accepted by "setoption" and never announced, for tests and reproducible games:
// 0 draws a seed at every "ucinewgame").
extern int32_t levelLimitStrength;
extern int32_t levelElo;
extern int32_t levelSeed;

// The range of "UCI_Elo"; at LevelEloMax the engine plays at full strength (one search thread).
inline constexpr int32_t LevelEloMin = 1000;
inline constexpr int32_t LevelEloMax = 2400;
inline constexpr int32_t LevelEloDefault = 1500;

// The settings of one rating: the node limit per move (0: none) and the largest noise, in
// centipawns (0: none).
struct LevelSettings {
    uint64_t nodes;
    int32_t noise;
};

// The settings a rating maps to: smooth and monotone in the rating, full strength at LevelEloMax.
LevelSettings levelSettings(int32_t elo);

// Draws the seed of a new game (the front end's "ucinewgame").
void levelNewGame();

// Called by search control before a search starts, on the thread that starts it: fixes the level
// of that search from the options, the noise included. True when the strength is limited.
bool levelStart();

// The node limit of the search started last for the root position: none (all ones) at full
// strength. Against a bare king it is at least LevelBareKingNodes, so every level mates.
uint64_t levelNodeLimit(const Position *root);
inline constexpr uint64_t LevelBareKingNodes = 20000;

// The noise of the level started last for a position, in centipawns from the side to move's
// point of view: 0 at full strength and with at most LevelExactMen men on the board (where the
// bitbases and the endgame recogniser give exact values); otherwise within the level's bound, the
// same for the same position and seed.
inline constexpr int LevelExactMen = 5;
extern std::atomic<int32_t> levelNoiseBound;
int levelNoiseOf(const Position *position);

inline int levelNoise(const Position *position)
{
    return levelNoiseBound.load(std::memory_order_relaxed) ? levelNoiseOf(position) : 0;
}
