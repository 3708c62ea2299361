#include "movegenerator.h"

#include "hashslot.h"
#include "init.h"
#include "movedo.h"
#include "piece.h"
#include "square.h"

#include <glib.h>

#include <cstdio>
#include <utility>

std::atomic<int32_t> history[64][64];

namespace {

constexpr Bitboard FileA = 0x0101010101010101ULL;
constexpr Bitboard FileH = FileA << 7;
constexpr Bitboard Rank1 = 0xffULL;
constexpr Bitboard Rank3 = Rank1 << 16;
constexpr Bitboard Rank6 = Rank1 << 40;
constexpr Bitboard Rank8 = Rank1 << 56;

// Shifts a set by a signed number of squares (positive towards h8).
inline Bitboard shiftBy(Bitboard b, int delta)
{
    return delta > 0 ? b << delta : b >> -delta;
}

// The generators keep a batch's count in a register and give it back, storing it in the list once
// the batch is complete: a store at every move would be reloaded after the next score's store.
inline int listAdd(MoveList *list, int count, Move move, int32_t score)
{
    list->moves[count] = move;
    list->scores[count] = score;
    return count + 1;
}

// The four promotions of one pawn move, queen first, each scored by the new piece plus the victim.
inline int promotionsAdd(MoveList *list, int count, int from, int to, int32_t victimValue)
{
    for (int type : {PROMOTE_QUEEN, PROMOTE_ROOK, PROMOTE_BISHOP, PROMOTE_KNIGHT})
        count = listAdd(list, count, moveNew(type, from, to), pieceValue[type] + victimValue);
    return count;
}

// Pawn captures onto the target squares, each made by the pawn `delta` squares behind it.
int pawnCapturesAdd(const Position *position, MoveList *list, int count, Bitboard targets, int delta)
{
    while (targets) {
        int to = bitPopFirst(targets);
        int victimValue = pieceValue[position->board[to]];
        if (bitOf(to) & (Rank1 | Rank8))
            count = promotionsAdd(list, count, to - delta, to, victimValue);
        else
            count = listAdd(list, count, moveNew(CAPTURE, to - delta, to), victimValue - pieceValue[WHITE_PAWN]);
    }
    return count;
}

// A FEN may name any en-passant square: a capture is generated only where an enemy pawn has
// really just stepped past an empty square, so that making it never touches a square without it.
int enPassantAdd(const Position *position, MoveList *list, int count)
{
    int square = position->enPassant, us = position->player, them = us ^ 1;
    int victim = us == WHITE ? square - 8 : square + 8;
    if (!(bitOf(square) & (us == WHITE ? Rank6 : Rank3)) || position->board[square] ||
        position->board[victim] != WHITE_PAWN + them)
        return count;
    for (Bitboard from = attackPawn[them][square] & position->pieces[WHITE_PAWN + us]; from;)
        count = listAdd(list, count, moveNew(EN_PASSANT, bitPopFirst(from), square), 0);
    return count;
}

// The moves of type `type` of the side's knights, bishops, rooks, queens and king, in that order,
// onto the squares of `targets`; score(piece, from, to) orders them. The occupancy is read once:
// the list's stores could otherwise change the position for all the compiler knows.
template <typename Score>
int piecesMovesAdd(const Position *position, MoveList *list, int count, Bitboard targets, int type, Score score)
{
    int us = position->player;
    Bitboard occupied = position->pieces[WHITE] | position->pieces[BLACK];
    Bitboard rotatedL90 = position->rotatedL90, rotatedL45 = position->rotatedL45, rotatedR45 = position->rotatedR45;
    auto rook = [=](int f) { return rankAttacks(f, occupied) | fileAttacks(f, rotatedL90); };
    auto bishop = [=](int f) { return diagonalL45Attacks(f, rotatedL45) | diagonalR45Attacks(f, rotatedR45); };
    auto add = [&](int piece, auto attacks) {
        for (Bitboard from = position->pieces[piece + us]; from;) {
            int f = bitPopFirst(from);
            for (Bitboard to = attacks(f) & targets; to;) {
                int t = bitPopFirst(to);
                count = listAdd(list, count, moveNew(type, f, t), score(piece, f, t));
            }
        }
    };
    add(WHITE_KNIGHT, [](int f) { return attackKnight[f]; });
    add(WHITE_BISHOP, bishop);
    add(WHITE_ROOK, rook);
    add(WHITE_QUEEN, [&](int f) { return rook(f) | bishop(f); });
    add(WHITE_KING, [](int f) { return attackKing[f]; });
    return count;
}

inline int32_t historyScore(int from, int to)
{
    return history[from][to].load(std::memory_order_relaxed);
}

// A right gives a castling only while its king and rook stand at home with nothing between them
// and their squares (a FEN may grant a right without them), king side first.
int castlingsAdd(const Position *position, MoveList *list, int count)
{
    int us = position->player;
    if (!(position->castling >> (2 * us) & 3))
        return count;
    for (int right = 2 * us; right < 2 * us + 2; right++)
        if (castleIsOpen(position, right)) {
            const CastleRule &rule = position->castleRules[right];
            count = listAdd(list, count, moveNew(CASTLE, rule.kingFrom, rule.target),
                            historyScore(rule.kingFrom, rule.target));
        }
    return count;
}

// Whether the scores of a new batch never rise from one move to the next: the selection passes
// would then leave it as it is. The test takes every pair without an early exit, so that the
// compiler compares several pairs per instruction.
bool scoresNeverRise(const MoveList *list)
{
    int rises = 0;
    for (int j = 1; j < list->count; j++)
        rises |= list->scores[j] > list->scores[j - 1];
    return !rises;
}

// One bubble pass from the end carries the best remaining move to `next`; the moves before the
// lowest swap are then in their final order. The move carried down, the best seen so far, stays in
// registers with its score instead of being swapped through the list: each square of the list is
// written once with what ends there, and no load waits for a store to the same words.
void selectionPass(MoveList *list)
{
    int lowestSwap = list->count, next = list->next;
    int32_t *scores = list->scores;
    Move *moves = list->moves;
    int32_t carried = scores[list->count - 1];
    Move carriedMove = moves[list->count - 1];
    for (int j = list->count - 1; j > next; j--) {
        int32_t before = scores[j - 1];
        Move beforeMove = moves[j - 1];
        if (before < carried) {
            moves[j] = beforeMove;
            scores[j] = before;
            lowestSwap = j;
        } else {
            moves[j] = carriedMove;
            scores[j] = carried;
            carried = before;
            carriedMove = beforeMove;
        }
    }
    moves[next] = carriedMove;
    scores[next] = carried;
    list->sorted = lowestSwap;
}

// Sorts the moves from `next` on, best first and moves of equal score in the order they stand, in
// one insertion sort: the order the selection passes would give them one by one (a pass, too, never
// moves a move past one of equal score).
void restSort(MoveList *list)
{
    int32_t *scores = list->scores;
    Move *moves = list->moves;
    for (int i = list->next + 1; i < list->count; i++) {
        int32_t score = scores[i];
        Move move = moves[i];
        int j = i;
        for (; j > list->next && scores[j - 1] < score; j--) {
            scores[j] = scores[j - 1];
            moves[j] = moves[j - 1];
        }
        scores[j] = score;
        moves[j] = move;
    }
    list->sorted = list->count;
}

// The next legal move of the list, made with the node's facts (Known: nextMoveDo) or with the full
// tests (nextDinamicMoveDo, quiescence's selector). What the node the move leads to needs first
// starts loading as soon as the move is made: its table slot, which the full-width search probes,
// or its evaluation's slot, with which a quiescence node starts.
template <bool Known>
Move listMoveDo(Position *position, MoveList *list)
{
    while (list->next < list->count) {
        // A node that goes on in its quiet moves past what its first pass ordered mostly goes through
        // all of them: they are sorted at once instead of by a pass for each move or few.
        if (list->next >= list->sorted) {
            if (list->stage == STAGE_STATIC && list->next > 0)
                restSort(list);
            else
                selectionPass(list);
        }
        Move move = list->moves[list->next++];
        // The slot of the move after this one loads while this one's subtree is searched (where
        // there is a table: perft walks without one).
        if (Known && data && list->next < list->sorted)
            hashPrefetch(moveKeyAfter(position, list->moves[list->next]));
        int made = Known ? moveDo(position, move, &list->facts) : moveDo(position, move);
        // Made or refused, the move has left the node's state block in its history entry, and
        // every later move of the list starts from the same position.
        list->facts.stateSaved = 1;
        if (made) {
            if (Known)
                hashPrefetch(position->key);
            else
                evalCachePrefetch(position->key);
            return move;
        }
    }
    return 0;
}

}  // namespace

MoveList *dinamicMovesGenerate(const Position *position, MoveList *list)
{
    int us = position->player, up = us == WHITE ? 8 : -8;
    Bitboard occupied = position->pieces[WHITE] | position->pieces[BLACK];
    Bitboard enemy = position->pieces[us ^ 1], pawns = position->pieces[WHITE_PAWN + us];
    int count = 0;
    for (Bitboard to = shiftBy(pawns, up) & ~occupied & (us == WHITE ? Rank8 : Rank1); to;) {
        int t = bitPopFirst(to);
        count = promotionsAdd(list, count, t - up, t, 0);
    }
    count = pawnCapturesAdd(position, list, count, shiftBy(pawns & ~FileH, up + 1) & enemy, up + 1);
    count = pawnCapturesAdd(position, list, count, shiftBy(pawns & ~FileA, up - 1) & enemy, up - 1);
    if (position->enPassant)
        count = enPassantAdd(position, list, count);
    count = piecesMovesAdd(position, list, count, enemy, CAPTURE, [position](int piece, int, int to) {
        return pieceValue[position->board[to]] - pieceValue[piece];
    });
    list->count = count;
    list->sorted = list->next = 0;
    return list;
}

MoveList *staticMovesGenerate(const Position *position, MoveList *list)
{
    int us = position->player, up = us == WHITE ? 8 : -8;
    Bitboard occupied = position->pieces[WHITE] | position->pieces[BLACK];
    Bitboard single = shiftBy(position->pieces[WHITE_PAWN + us], up) & ~occupied;
    int count = 0;
    for (Bitboard to = single & ~(us == WHITE ? Rank8 : Rank1); to;) {
        int t = bitPopFirst(to);
        count = listAdd(list, count, moveNew(NORMAL, t - up, t), historyScore(t - up, t));
    }
    for (Bitboard to = shiftBy(single & (us == WHITE ? Rank3 : Rank6), up) & ~occupied; to;) {
        int t = bitPopFirst(to);
        count = listAdd(list, count, moveNew(NORMAL, t - 2 * up, t), historyScore(t - 2 * up, t));
    }
    count = castlingsAdd(position, list, count);
    count = piecesMovesAdd(position, list, count, ~occupied, NORMAL,
                           [](int, int from, int to) { return historyScore(from, to); });
    list->count = count;
    list->sorted = list->next = 0;
    return list;
}

// Quiescence nodes often stop after their first capture, too early for the facts to pay.
Move nextDinamicMoveDo(Position *position, MoveList *list)
{
    if (list->stage == STAGE_START) {
        dinamicMovesGenerate(position, list);
        list->stage = STAGE_DINAMIC;
    }
    return listMoveDo<false>(position, list);
}

Move nextMoveDo(Position *position, MoveList *list)
{
    if (list->stage == STAGE_START) {
        dinamicMovesGenerate(position, list);
        moveFactsFind(position, &list->facts);
        list->stage = STAGE_DINAMIC;
    }
    if (Move move = listMoveDo<true>(position, list))
        return move;
    if (list->stage != STAGE_DINAMIC)
        return 0;
    staticMovesGenerate(position, list);
    list->stage = STAGE_STATIC;
    // As all quiet moves are before a cut-off raises a history score.
    if (scoresNeverRise(list))
        list->sorted = list->count;
    return listMoveDo<true>(position, list);
}

void rootMovesGenerate(Position *position, RootMoveList *list)
{
    MoveList moves;
    moves.stage = STAGE_START;
    int count = 0;
    while (Move move = nextMoveDo(position, &moves)) {
        list->moves[count] = RootMove{};
        list->moves[count].move = move;
        moveUndo(position);
        count++;
    }
    list->count = count;
}

namespace {

// The legal moves of a list, the side to move not in check.
uint64_t listLegalCount(Position *position, const MoveList *list, const MoveFacts *facts)
{
    uint64_t count = 0;
    for (int i = 0; i < list->count; i++) {
        Move move = list->moves[i];
        if (moveType(move) == EN_PASSANT || moveType(move) == CASTLE) {
            if (moveDo(position, move)) {
                moveUndo(position);
                count++;
            }
        } else {
            count += moveIsLegalUnmade(position, move, facts);
        }
    }
    return count;
}

}  // namespace

uint64_t movesLegalCount(Position *position)
{
    if (position->inCheck)
        return movesPerft(position, 1);
    MoveFacts facts;
    moveFactsFind(position, &facts);
    MoveList list;
    uint64_t count = listLegalCount(position, dinamicMovesGenerate(position, &list), &facts);
    return count + listLegalCount(position, staticMovesGenerate(position, &list), &facts);
}

uint64_t movesPerft(Position *position, int depth, bool bulk)
{
    if (depth == 0)
        return 1;
    if (bulk && depth == 1)
        return movesLegalCount(position);
    MoveList list;
    list.stage = STAGE_START;
    uint64_t nodes = 0;
    // The last ply's loop apart, without a test of the depth at every leaf.
    if (depth == 1) {
        for (; nextMoveDo(position, &list); nodes++)
            moveUndo(position);
        return nodes;
    }
    while (nextMoveDo(position, &list)) {
        nodes += movesPerft(position, depth - 1, bulk);
        moveUndo(position);
    }
    return nodes;
}

void movesPrint(const MoveList *list)
{
    for (int i = 0; i < list->count; i++)
        movePrint(list->moves[i]);
    g_print("\n");
    fflush(stdout);
}

void rootMovesPrint(const RootMoveList *list)
{
    for (int i = 0; i < list->count; i++)
        movePrint(list->moves[i].move);
    g_print("\n");
    fflush(stdout);
}
