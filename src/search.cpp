#include "search.h"

#include "book.h"
#include "egbb.h"
#include "evaluator.h"
#include "hash.h"
#include "level.h"
#include "movedo.h"
#include "stopflags.h"

#include <glib.h>

#include <algorithm>

ThreadCounter<uint64_t> searchNodes;
int32_t searchMultipv = 1;

namespace {

// The deepest ply quiescence reached ("seldepth"). Every searching thread updates it without
// coordination; a lost update only makes the reported figure slightly low. It is read at every
// quiescence node and written rarely, so it has a cache line of its own.
alignas(64) std::atomic<uint32_t> searchDepth{0};

constexpr auto relaxed = std::memory_order_relaxed;

// The null move: depths above NullMoveMinDepth try it, searched NullMoveReduction plies shallower
// besides the ply itself, or NullMoveDeepReduction above NullMoveDeepDepth.
constexpr int NullMoveMinDepth = 2;
constexpr int NullMoveReduction = 3;
constexpr int NullMoveDeepReduction = 4;
constexpr int NullMoveDeepDepth = 6;
constexpr Move NullMove = moveNew(NULL_MOVE, 0, 0);

// Internal iterative deepening: a node above this depth without a hash move first searches itself
// at half depth to find one.
constexpr int InternalDeepeningMinDepth = 3;

// A late endgame (so few pieces and so little phase that zugzwang and thin margins are likely) gets
// neither the null move nor futility pruning.
constexpr int LateEndgamePieces = 10;
constexpr int LateEndgamePhase = 7;

// The record's history must never fill: a node this deep into it is left to quiescence, whose
// lines only capture or promote and so end within 30 captures and 16 promotions.
constexpr uint32_t QuiescenceHistoryRoom = 64;
constexpr uint32_t SearchHistoryLimit = HistorySize - QuiescenceHistoryRoom;

int searchBalance(const Position *position, int side)
{
    return position->material[side] - position->material[side ^ 1];
}

bool searchIsLateEndgame(const Position *position)
{
    return bitCount(position->rotatedL90) <= LateEndgamePieces && position->phase <= LateEndgamePhase;
}

// The table's verdict on the node. Returns true with the score to return when a stored bound
// settles the node; otherwise may narrow the window and sets the hash move.
bool searchProbe(const Position *position, SearchNode *node, int *alpha, int *beta, int depth, int *score)
{
    if (!hashFind(&node->slot, position->key, &node->word))
        return false;
    node->hashMove = hashMove(node->word);
    if (hashDepth(node->word) < depth)
        return false;
    *score = hashScore(node->word);
    switch (hashType(node->word)) {
    case HASH_EXACT:
        return true;
    case HASH_LOWER:
        if (*score > *alpha) {
            *alpha = *score;
            node->bestMove = node->hashMove;
            return *score >= *beta;
        }
        return false;
    default:
        if (*score < *beta) {
            *beta = *score;
            return *alpha >= *score;
        }
        return false;
    }
}

int searchNullMove(Position *position, int beta, int depth, uint32_t ply, SearchFunction nullSearch)
{
    int reduced = depth > NullMoveDeepDepth ? depth - NullMoveDeepReduction : depth - NullMoveReduction;
    moveDo(position, NullMove);
    hashPrefetch(position->key);  // the selector's moves are prefetched by the selector, this one here
    int score = -nullSearch(position, -beta, -beta + 1, reduced, ply + 1, 0);
    moveUndo(position);
    return score;
}

void searchInternalDeepening(Position *position, SearchNode *node, int alpha, int beta, int depth, uint32_t ply)
{
    if (node->hashMove || depth <= InternalDeepeningMinDepth || depth / 2 < hashDepth(node->word))
        return;
    search(position, alpha, beta, depth / 2, ply, 0);
    uint64_t word;
    if (hashFind(&node->slot, position->key, &word))
        node->hashMove = hashMove(word);
}

// Near the leaves, a side far enough behind alpha only searches moves that can catch up; the
// largest deficit at depth 3 also takes the node a ply shallower.
void searchFutility(const Position *position, SearchNode *node, int alpha, int *depth)
{
    int balance = searchBalance(position, position->player);
    if (*depth == FutilityMaxDepth && balance + futilityValue3 <= alpha) {
        node->futilityMargin = futilityMargin3;
        *depth = FutilityMaxDepth - 1;
    } else if (*depth >= FutilityMaxDepth - 1 && balance + futilityValue2 <= alpha) {
        node->futilityMargin = futilityMargin2;
    } else if (balance + futilityValue1 <= alpha) {
        node->futilityMargin = futilityMargin1;
    } else {
        return;
    }
    node->futility = true;
}

// A quiet move that refutes a node is tried earlier in the rest of this search, the more the
// deeper the node; the increment wraps in 32 bits.
void searchRewardQuietMove(Move move, int depth)
{
    uint32_t increment = uint32_t(1) << (depth & 31);
    history[moveFrom(move)][moveTo(move)].fetch_add(int32_t(increment), relaxed);
}

int searchMoves(Position *position, SearchNode *node, int alpha, int beta, int depth, uint32_t ply)
{
    MoveList list;
    list.stage = STAGE_START;
    int i = 0;
    for (Move move = searchFirstMove(position, node, &list); move; move = nextMoveDo(position, &list), i++) {
        if (searchIsFutile(position, node, alpha)) {
            moveUndo(position);
            continue;
        }
        int score;
        if (searchTry(position, node, &alpha, beta, depth, ply, i, move, search, &score))
            return searchCutOff(position, node, move, depth, score, list.stage == STAGE_STATIC);
    }
    return searchNodeEnd(position, node, alpha, depth, ply, i);
}

}  // namespace

bool searchIsStopped()
{
    return stopFlag.load(relaxed) && !ponderSearch.load(relaxed);
}

bool searchNodeIsStopped()
{
    return searchIsStopped() || parallelStopFlag.load(relaxed);
}

bool searchNodeStart(Position *position, SearchNode *node, int *alpha, int *beta, int *depth, uint32_t ply,
                     int nullAllowed, SearchFunction nullSearch, int *score)
{
    searchNodes.add(1);
    // The null move's slot loads while this node's own is probed, and the hash move's while the
    // null move is searched.
    if (nullAllowed && *depth > NullMoveMinDepth)
        hashPrefetch(moveNullKey(position));
    if (positionIsDraw(position)) {
        *score = DrawScore;
        return true;
    }
    if (searchProbe(position, node, alpha, beta, *depth, score))
        return true;
    if (node->hashMove)
        hashPrefetch(moveKeyAfter(position, node->hashMove));
    if (position->pawnTo7th) {
        ++*depth;
        node->extended = true;
    }
    if (*depth <= 0 || position->ply >= SearchHistoryLimit) {
        *score = quiescent(position, *alpha, *beta, ply + 1);
        return true;
    }
    bool lateEndgame = searchIsLateEndgame(position);
    if (nullAllowed && *depth > NullMoveMinDepth && !node->extended && !lateEndgame) {
        *score = searchNullMove(position, *beta, *depth, ply, nullSearch);
        if (*score >= *beta) {
            hashWrite(node->slot, position->key, *depth, *score, HASH_LOWER, 0);
            return true;
        }
    }
    searchInternalDeepening(position, node, *alpha, *beta, *depth, ply);
    if (*depth <= FutilityMaxDepth && !node->extended && !lateEndgame)
        searchFutility(position, node, *alpha, depth);
    return false;
}

// The selector prefetches the table slot of each move it makes; the hash move is made without it.
Move searchFirstMove(Position *position, SearchNode *node, MoveList *list)
{
    if (node->hashMove && moveDo(position, node->hashMove)) {
        hashPrefetch(position->key);
        return node->hashMove;
    }
    node->hashMove = 0;
    return nextMoveDo(position, list);
}

bool searchIsFutile(const Position *position, const SearchNode *node, int alpha)
{
    return node->futility && !position->pawnTo7th &&
           searchBalance(position, position->player ^ 1) + node->futilityMargin <= alpha;
}

bool searchIsReduced(const Position *position, const SearchNode *node, int depth, int i)
{
    return i >= HistoryFullDepthMoves && depth > HistoryReductionLimit && !node->extended && !position->pawnTo7th;
}

int searchMove(Position *position, const SearchNode *node, int alpha, int beta, int depth, uint32_t ply, int i,
               SearchFunction childSearch)
{
    if (i == 0)
        return -childSearch(position, -beta, -alpha, depth - 1, ply + 1, 1);
    int score = alpha + 1;
    if (searchIsReduced(position, node, depth, i))
        score = -childSearch(position, -alpha - 1, -alpha, depth - 2, ply + 1, 1);
    if (score > alpha) {
        score = -childSearch(position, -alpha - 1, -alpha, depth - 1, ply + 1, 1);
        if (alpha < score && score < beta)
            score = -childSearch(position, -beta, -alpha, depth - 1, ply + 1, 1);
    }
    return score;
}

bool searchRaise(SearchNode *node, int *alpha, int beta, int score, Move move)
{
    if (score <= *alpha)
        return false;
    if (score >= beta)
        return true;
    *alpha = score;
    node->bestMove = move;
    return false;
}

bool searchTry(Position *position, SearchNode *node, int *alpha, int beta, int depth, uint32_t ply, int i,
               Move move, SearchFunction childSearch, int *score)
{
    *score = searchMove(position, node, *alpha, beta, depth, ply, i, childSearch);
    moveUndo(position);
    return searchRaise(node, alpha, beta, *score, move);
}

int searchCutOff(const Position *position, const SearchNode *node, Move move, int depth, int score, bool quiet)
{
    if (quiet)
        searchRewardQuietMove(move, depth);
    hashWrite(node->slot, position->key, depth, score, HASH_LOWER, move);
    return score;
}

int searchNodeEnd(const Position *position, const SearchNode *node, int alpha, int depth, uint32_t ply, int tried)
{
    if (tried == 0) {
        int score = position->inCheck ? int(ply) - MateBound : DrawScore;
        hashWrite(node->slot, position->key, depth, score, HASH_EXACT, 0);
        return score;
    }
    if (node->bestMove)
        hashWrite(node->slot, position->key, depth, alpha, HASH_EXACT, node->bestMove);
    else
        hashWrite(node->slot, position->key, depth, alpha, HASH_UPPER, node->hashMove);
    return alpha;
}

int search(Position *position, int alpha, int beta, int depth, uint32_t ply, int nullAllowed)
{
    if (searchNodeIsStopped())
        return 0;
    SearchNode node{};
    int score;
    if (searchNodeStart(position, &node, &alpha, &beta, &depth, ply, nullAllowed, search, &score))
        return score;
    return searchMoves(position, &node, alpha, beta, depth, ply);
}

// Not taken into its own body: a profile-guided build inlined it into itself four times, a frame of
// five move lists (34 KB) for every node, which a Windows build probes page by page at each call.
[[gnu::noinline]] int quiescent(Position *position, int alpha, int beta, uint32_t ply)
{
    if (searchNodeIsStopped())
        return -MateBound;
    searchNodes.add(1);
    if (ply > searchDepth.load(relaxed))
        searchDepth.store(ply, relaxed);
    // A level's noise shifts the score, and the window of the lazy exit with it.
    int noise = levelNoise(position);
    int standPat = evaluateCached(position, alpha - noise, beta - noise) + noise;
    if (standPat > alpha) {
        if (standPat >= beta)
            return standPat;
        alpha = standPat;
    }
    MoveList list;
    list.stage = 0;
    while (nextDinamicMoveDo(position, &list)) {
        int score = -quiescent(position, -beta, -alpha, ply + 1);
        moveUndo(position);
        if (score > alpha) {
            if (score >= beta)
                return score;
            alpha = score;
        }
    }
    return alpha;
}

namespace {

// Root aspiration windows: a principal-variation move is searched one point either side of its
// previous score and widened by a doubling delta, starting at RootDelta, on each fail; any other
// move gets a null window at the weakest principal variation and, when it beats it, a window
// RootFailHighDelta wide above its score.
constexpr int RootWindow = 1;
constexpr int RootDelta = 2;
constexpr int RootFailHighDelta = 4;
constexpr int RootWindowLimit = MateBound + 1;

// The principal variations of the running search: "MultiPV" as it stood when the search began, no
// more than the root's legal moves. Only the search thread reads it, so a "setoption" that arrives
// during a search changes the next one.
int32_t searchLines = 1;

// The search of one root move across its re-searches: where it stands in the list, and its window.
struct RootMoveSearch {
    Position *position;  // the root position with the move made
    const SearchSetup *setup;
    RootMoveList *list;
    int i;
    int depth;
    HashEntry *slot;  // the root's table slot
    uint64_t rootKey;
    int alpha;
    int beta;
    int delta;
    bool failedLow;
    bool failedHigh;
};

void rootWindow(RootMoveSearch *r)
{
    if (r->i < searchLines) {
        int previous = r->list->moves[r->i].score;
        r->alpha = previous - RootWindow;
        r->beta = previous + RootWindow;
    } else {
        r->alpha = r->list->moves[searchLines - 1].score;
        r->beta = r->alpha + 1;
    }
    r->delta = RootDelta;
}

int rootRaise(int score, int delta)
{
    return score + delta > MateBound ? RootWindowLimit : score + delta;
}

int rootLower(int score, int delta)
{
    return score - delta < -MateBound ? -RootWindowLimit : score - delta;
}

void rootStore(const RootMoveSearch *r, int score, HashType type)
{
    hashWrite(r->slot, r->rootKey, r->depth, score, type, r->list->moves[r->i].move);
}

// The first root move not yet searched at this depth, in list order; -1 when there is none.
int rootNextMove(const RootMoveList *list, int depth)
{
    for (int i = 0; i < list->count; i++)
        if (list->moves[i].depth < uint32_t(depth))
            return i;
    return -1;
}

// Records the move's new score, with its continuation when asked, and reports the principal
// variations.
void rootRecord(RootMoveSearch *r, int score, bool continuation = false)
{
    r->i = updateMultipv(r->list, r->i, score, r->depth, g_timer_elapsed(r->setup->clock, nullptr));
    if (continuation)
        hashCollectPV(r->position, r->list->moves[r->i].pv);
    r->setup->report->multiPv(r->position, uint32_t(r->depth), searchLines, r->list);
}

// Decides on a searched move outside the principal variations; true when its search is complete.
// One that beats the weakest principal variation joins them and is searched again.
bool rootSettleOther(RootMoveSearch *r, int score)
{
    if (score <= r->alpha) {
        r->list->moves[r->i].score = score;
        r->list->moves[r->i].depth = uint32_t(r->depth);
        rootStore(r, score, HASH_UPPER);
        return true;
    }
    rootRecord(r, score);
    r->failedHigh = true;
    r->delta = RootFailHighDelta;
    r->alpha = score;
    r->beta = rootRaise(score, r->delta);
    rootStore(r, score, HASH_LOWER);
    return false;
}

// Decides on a searched principal-variation move: an exact score, or a fail that widens the
// window, unless the move has already failed the other way.
bool rootSettlePrincipal(RootMoveSearch *r, int score)
{
    rootRecord(r, score, true);
    if (r->alpha < score && score < r->beta) {
        rootStore(r, score, HASH_EXACT);
        return true;
    }
    if (score >= r->beta) {
        r->failedHigh = true;
        if (r->failedLow)
            return true;
        r->delta *= 2;
        r->alpha = score;
        r->beta = rootRaise(score, r->delta);
        rootStore(r, score, HASH_LOWER);
    } else {
        r->failedLow = true;
        if (r->failedHigh)
            return true;
        r->delta *= 2;
        r->beta = score;
        r->alpha = rootLower(score, r->delta);
        rootStore(r, score, HASH_UPPER);
    }
    return false;
}

// Searches root move i, re-searching it until its score is settled. Returns false when the stop
// flag interrupted it; the move then keeps its previous record.
bool rootSearchMove(Position *position, RootMoveList *list, int i, int depth, HashEntry *slot,
                    const SearchSetup *setup)
{
    RootMoveSearch r{position, setup, list, i, depth, slot, position->key, 0, 0, 0, false, false};
    if (!moveDo(position, list->moves[i].move))
        g_error("Wrong root move!\n");
    setup->report->currentMove(uint32_t(depth), i, list);
    rootWindow(&r);
    bool settled = false;
    while (!settled) {
        int score = -setup->childSearch(position, -r.beta, -r.alpha, depth - 1, 0, 1);
        if (searchIsStopped())
            break;
        settled = r.i < searchLines ? rootSettlePrincipal(&r, score) : rootSettleOther(&r, score);
    }
    moveUndo(position);
    return settled;
}

// Answers a position without a legal move, or with only one, without a search; false when it must
// be searched.
bool searchAnswerAtOnce(const RootMoveList *list, const SearchReport *report)
{
    if (list->count > 1)
        return false;
    report->bestMove(list->count ? list->moves[0].move : 0, 0);
    return true;
}

// A book move answers without a search and without a ponder move; false when the book has none.
bool searchAnswerFromBook(Position *position, const SearchReport *report)
{
    Move move = isBookLoaded() ? bookMove(position) : 0;
    if (move)
        report->bestMove(move, 0);
    return move != 0;
}

// Keeps of the root moves those listed, in the order of the list, when one of them at least is
// listed; true when the list was cut so.
bool searchRestrict(RootMoveList *list, const SearchMoves *listed)
{
    auto isListed = [listed](const RootMove &root) {
        return std::find(listed->moves, listed->moves + listed->count, root.move) != listed->moves + listed->count;
    };
    RootMove *end = list->moves + list->count;
    if (std::none_of(list->moves, end, isListed))
        return false;
    list->count = int32_t(std::remove_if(list->moves, end, [&](const RootMove &root) { return !isListed(root); }) -
                          list->moves);
    return true;
}

void searchClearHistory()
{
    for (auto &row : history)
        for (auto &cell : row)
            cell.store(0, relaxed);
}

}  // namespace

SearchReport searchAnswerReport(void (*bestMove)(Move move, Move ponderMove))
{
    return {[](uint32_t, int, const RootMoveList *) {}, [](uint32_t) {},
            [](const Position *, uint32_t, int, const RootMoveList *) {}, [](uint32_t, uint64_t) {}, bestMove};
}

int updateMultipv(RootMoveList *list, int index, int score, int depth, double elapsed)
{
    uint64_t nodes = searchNodes.load();
    RootMove &record = list->moves[index];
    record.score = score;
    record.depth = uint32_t(depth);
    record.seldepth = searchDepth.load(relaxed);
    record.nps = elapsed > 0 ? uint32_t(uint64_t(double(nodes) / elapsed)) : 0;
    record.time = uint32_t(uint64_t(elapsed * 1000));
    record.nodes = nodes;
    int j = 0;
    while (j < index && list->moves[j].score >= score)
        j++;
    std::rotate(list->moves + j, list->moves + index, list->moves + index + 1);
    return j;
}

void rootSearch(Position *position, RootMoveList *list, int depth, const SearchSetup *setup)
{
    HashEntry *slot;
    uint64_t word;
    hashFind(&slot, position->key, &word);
    for (int i; !searchIsStopped() && (i = rootNextMove(list, depth)) >= 0;)
        if (!rootSearchMove(position, list, i, depth, slot, setup))
            break;
    hashWriteBestMove(position->key, depth, list->moves[0].score, list->moves[0].move);
}

void iterativeDeepening(const Position *position, uint64_t maxNodes, uint32_t maxDepth, const SearchSetup *setup)
{
    const SearchReport *report = setup->report;
    searchNodes.store(0);
    searchDepth.store(0, relaxed);
    bbhits.store(0);
    Position copy = *position;
    RootMoveList list;
    rootMovesGenerate(&copy, &list);
    if (searchAnswerAtOnce(&list, report))
        return;
    hashIncrement();
    searchClearHistory();
    // The option keeps the lowered value until "MultiPV" is set again. It may be set while the search
    // runs: a value set after it was read here is not overwritten.
    std::atomic_ref<int32_t> option(searchMultipv);
    int32_t wanted = option.load(relaxed);
    int32_t lines = std::min(wanted, int32_t(list.count));
    option.compare_exchange_strong(wanted, lines, relaxed);
    // The book knows nothing of a choice among some moves.
    if (!searchRestrict(&list, &setup->searchMoves) && searchAnswerFromBook(&copy, report))
        return;
    searchLines = setup->singleLine ? 1 : std::min(lines, list.count);
    for (uint32_t depth = 1; depth <= maxDepth; depth++) {
        if (searchNodes.load() >= maxNodes || searchIsStopped())
            break;
        report->beginDepth(depth);
        rootSearch(&copy, &list, int(depth), setup);
        report->endDepth(depth, searchNodes.load());
    }
    report->bestMove(list.moves[0].move, list.moves[0].pv[0]);
}
