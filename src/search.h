#pragma once

#include "movegenerator.h"
#include "position.h"

#include <atomic>
#include <cstdint>

// A side mated at ply p (the root's children have ply 0) scores p - MateBound; windows and the
// value a stopped search returns use +-MateBound.
inline constexpr int MateBound = 30000;
inline constexpr int DrawScore = 0;

// Plies without a capture or pawn move after which a position is a draw.
inline constexpr uint32_t FiftyMoveLimit = 100;

// Futility near the leaves: at remaining depth d a node whose material balance plus
// futilityValue<d> is at most alpha prunes moves that cannot lift balance + futilityMargin<d>
// above alpha. At depth 3 the largest deficit also searches the node one ply shallower.
inline constexpr int futilityValue1 = 200;
inline constexpr int futilityMargin1 = 200;
inline constexpr int futilityValue2 = 500;
inline constexpr int futilityMargin2 = 500;
inline constexpr int futilityValue3 = 900;
inline constexpr int futilityMargin3 = 500;
inline constexpr int FutilityMaxDepth = 3;

// Late moves are first searched one ply shallower: only above this depth, and never the first
// HistoryFullDepthMoves moves of a node.
inline constexpr int HistoryReductionLimit = 3;
inline constexpr int HistoryFullDepthMoves = 4;

// Nodes visited by the current search, and the deepest ply quiescence reached ("seldepth").
// Every searching thread updates them without coordination; a lost update only makes a reported
// figure slightly low.
extern std::atomic<uint64_t> searchNodes;
extern std::atomic<uint32_t> searchDepth;

// 1 when the running search must unwind: the stop flag is raised and the search is not pondering.
bool searchIsStopped();

// Alpha-beta search of a position below the root, depth plies deep, from the side to move's point
// of view; ply counts from the root's children. The position is unchanged afterwards.
int search(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed);

// Captures and promotions on top of the static evaluation.
int quiescent(Position *position, int alpha, int beta, uint32_t ply);

// The whole search of a "go" on a private copy of the position: iterations of rootSearch until
// the depth or node limit or the stop flag ends them, then "bestmove".
void iterativeDeepening(const Position *position, uint64_t maxNodes, uint32_t maxDepth);

// One iteration over every root move at the given depth, each with its own aspiration window.
void rootSearch(Position *position, RootMoveList *list, int depth);

// Records the statistics of root move index after a search and moves it up to its place by score;
// returns its new index.
int updateMultipv(RootMoveList *list, int index, int score, int depth);
