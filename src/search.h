#pragma once

#include "counter.h"
#include "hash.h"
#include "movegenerator.h"
#include "position.h"

#include <glib.h>

#include <atomic>
#include <cstdint>

// A side mated at ply p (the root's children have ply 0) scores p - MateBound; windows use
// +-MateBound. A stopped search returns 0 and a stopped quiescence -MateBound: either score is
// thrown away, since the root discards whatever a search returns once it has been stopped.
inline constexpr int MateBound = 30000;
// Scores beyond this are mates, which the reports give as a distance in moves.
inline constexpr int MateReportBound = 29960;
inline constexpr int DrawScore = 0;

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

// Nodes visited by the current search, counted by each searching thread on its own line.
extern ThreadCounter<uint64_t> searchNodes;

// The "MultiPV" option: how many principal variations a search reports. A search lowers it to the
// number of legal root moves, and the lowered value stays until the option is set again.
extern int32_t searchMultipv;

// True when the running search must unwind: the stop flag is raised and the search is not pondering.
bool searchIsStopped();

// True when a node must return at once: the search is stopped, or the master of a parallel search is
// throwing away the jobs still running.
bool searchNodeIsStopped();

// Alpha-beta search of a position below the root, depth plies deep, from the side to move's point
// of view; ply counts from the root's children. The position is unchanged afterwards.
int search(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed);

// Captures and promotions on top of the static evaluation.
int quiescent(Position *position, int alpha, int beta, uint32_t ply);

// The search of a child node: search itself, or threadSearchChild on the master of a parallel search.
using SearchFunction = int (*)(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed);

// What a search tells whoever started it, as calls on the search thread: the front end prints them,
// the tools and the tests record them. The calls come in every iteration, however shallow; which
// of them become lines is the receiver's choice.
struct SearchReport {
    // Root move index of the list is searched next.
    void (*currentMove)(uint32_t depth, int index, const RootMoveList *list);
    // An iteration begins.
    void (*beginDepth)(uint32_t depth);
    // The first count root moves are the principal variations, as their records stand; position is
    // the root with the move just searched made.
    void (*multiPv)(const Position *position, uint32_t depth, int count, const RootMoveList *list);
    // An iteration has ended; nodes is the search's count so far.
    void (*endDepth)(uint32_t depth, uint64_t nodes);
    // The answer, last of all: the move and the reply expected to it (0 when none is known); move 0
    // when the position has no legal move.
    void (*bestMove)(Move move, Move ponderMove);
};

// A report that keeps nothing of the search's progress and hands its answer to bestMove.
SearchReport searchAnswerReport(void (*bestMove)(Move move, Move ponderMove));

// The root moves a search is to choose from ("go searchmoves"); none listed, or none of them legal,
// leaves it every legal move.
struct SearchMoves {
    int32_t count;
    Move moves[MOVE_LIST_SIZE];
};

// What a search is handed when it starts, besides the position and its limits.
struct SearchSetup {
    const SearchReport *report;  // where its progress and its answer go
    GTimer *clock;               // running since the search was asked for: the times it records
    SearchFunction childSearch;  // searches the subtrees of the root moves
    SearchMoves searchMoves{};   // the root moves it chooses from
    bool singleLine = false;     // one principal variation whatever "MultiPV" says (a limited strength)
};

// What one node keeps on its own frame besides its move list.
struct SearchNode {
    HashEntry *slot;  // the key's slot, for every write of the node
    uint64_t word;    // the slot's data word as the probe copied it, whoever held the slot
    Move hashMove;
    Move bestMove;
    bool extended;
    bool futility;
    int futilityMargin;
};

// The steps of a node before its move loop, after the stop test: the node count, the draw rules,
// the table, the extension, quiescence at the horizon, the null move (searched with nullSearch),
// internal deepening and the futility set-up. True with the node's score when one of them settles
// the node; otherwise alpha, beta and depth are those of the move loop.
bool searchNodeStart(Position *position, SearchNode *node, int *alpha, int *beta, int *depth, uint32_t ply,
                     int nullAllowed, SearchFunction nullSearch, int *score);

// The node's first move, made: the hash move when it can be made (else it counts as none), or the
// selector's first. The selector then yields every move, the hash move included once more.
Move searchFirstMove(Position *position, SearchNode *node, MoveList *list);

// Called with the move made: true when it cannot lift the mover's material above alpha.
bool searchIsFutile(const Position *position, const SearchNode *node, int alpha);

// True when the move just made, the i-th of its node, is first searched one ply shallower: a late
// move of a deep enough node that is not extended, and the move neither checks nor reaches the
// seventh rank.
bool searchIsReduced(const Position *position, const SearchNode *node, int depth, int i);

// The score of the move just made, the i-th of its node, its subtree searched with childSearch:
// the first with the full window, later ones with a null window (late quiet ones a ply shallower
// first), re-searched when they land inside the window.
int searchMove(Position *position, const SearchNode *node, int alpha, int beta, int depth, uint32_t ply, int i,
               SearchFunction childSearch);

// Weighs the score of a searched move: true when it refutes the node; otherwise a score above
// alpha raises alpha and makes the move the best one.
bool searchRaise(SearchNode *node, int *alpha, int beta, int score, Move move);

// Searches the move just made, the i-th of its node, as searchMove does, takes it back and weighs
// its score (searchRaise): true, with the score, when it refutes the node.
bool searchTry(Position *position, SearchNode *node, int *alpha, int beta, int depth, uint32_t ply, int i,
               Move move, SearchFunction childSearch, int *score);

// Records a refutation (a quiet one also in the history table) and returns its score.
int searchCutOff(const Position *position, const SearchNode *node, Move move, int depth, int score, bool quiet);

// Records the result of a node whose moves are all searched (tried counts them, pruned ones
// included) and returns it: mate or stalemate without any move, else alpha, exact with a best
// move and an upper bound without.
int searchNodeEnd(const Position *position, const SearchNode *node, int alpha, int depth, uint32_t ply, int tried);

// The whole search of a "go" on a private copy of the position: iterations of rootSearch until
// the depth or node limit or the stop flag ends them, then the answer.
void iterativeDeepening(const Position *position, uint64_t maxNodes, uint32_t maxDepth, const SearchSetup *setup);

// One iteration over every root move at the given depth, each with its own aspiration window.
void rootSearch(Position *position, RootMoveList *list, int depth, const SearchSetup *setup);

// Records the statistics of root move index after a search, elapsed seconds into it, and moves it
// up to its place by score; returns its new index.
int updateMultipv(RootMoveList *list, int index, int score, int depth, double elapsed);
