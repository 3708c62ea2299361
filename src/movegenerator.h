#pragma once

#include "move.h"
#include "movedo.h"
#include "position.h"

#include <atomic>
#include <cstdint>

// Capacity of a move list, large enough for any batch of any position a FEN can describe, so no
// move is ever dropped. A square can be reached by at most 16 pieces of one side: the nearest
// piece on each of the 8 lines through it (sliders, the king, pawn steps and pawn captures) and
// the 8 knight squares. With k pieces of the side to move, the (from, to) pairs go to the 64 - k
// other squares, at most min(k, 16) each: (64 - k) * min(k, 16) <= 48 * 16. A pawn reaching the
// last rank gives four moves for its one pair (at most 8 squares times 3 pawns), and castling
// adds its two moves. The bound covers both batches together, so it holds all legal moves too.
inline constexpr int MOVE_LIST_SIZE = 48 * 16 + 8 * 3 * 3 + 2;

// What a move list holds: nothing yet, the quiet moves (the last batch), or the captures.
enum MoveStage { STAGE_START = 0, STAGE_STATIC = 1, STAGE_DINAMIC = 2 };

// The moves of one search node with their ordering scores. The caller sets stage to
// STAGE_START; the selector generates and orders the batches lazily.
struct MoveList {
    int32_t count;
    int32_t sorted;  // moves[next..sorted) are already in their final order
    int32_t next;    // the next move the selector tries
    Move moves[MOVE_LIST_SIZE];
    int32_t scores[MOVE_LIST_SIZE];
    int32_t stage;
    MoveFacts facts;  // of the node's position, found with its first batch
};

// Longest continuation a root move keeps after itself, zero-terminated.
inline constexpr int RootPvSize = 15;

// A legal root move and what the root search last recorded about it.
struct RootMove {
    Move move;
    int32_t score;
    uint32_t depth;     // iteration that last searched it
    uint32_t seldepth;
    uint32_t nps;
    uint32_t time;      // milliseconds since "go"
    uint64_t nodes;
    Move pv[RootPvSize];
};

struct RootMoveList {
    int32_t count;
    RootMove moves[MOVE_LIST_SIZE];
};

// Cut-off counts of quiet moves by from and to square, the quiet moves' ordering score. Shared
// by all search threads without locks: relaxed loads and stores, a lost update only changes the
// move order.
extern std::atomic<int32_t> history[64][64];

// Fills the list with the captures, en-passant captures and promotions of the side to move.
MoveList *dinamicMovesGenerate(const Position *position, MoveList *list);

// Fills the list with the quiet pawn pushes, castlings and quiet piece moves of the side to move.
MoveList *staticMovesGenerate(const Position *position, MoveList *list);

// The next legal move, made on the position (the caller takes it back), or 0 when none is left:
// captures and promotions best score first, then quiet moves by history score.
Move nextMoveDo(Position *position, MoveList *list);

// The same over the captures and promotions only.
Move nextDinamicMoveDo(Position *position, MoveList *list);

// The legal moves in the order the selector yields them; the position is unchanged afterwards.
void rootMovesGenerate(Position *position, RootMoveList *list);

// The number of legal moves of the position. Those of a side not in check are tested without
// being made (en passant and castling are made and taken back); a side in check has its moves
// made and taken back.
uint64_t movesLegalCount(Position *position);

// Leaf count of the legal move tree of the given depth, walked with the selector. With bulk, the
// last ply's moves are counted by movesLegalCount instead of being made.
uint64_t movesPerft(Position *position, int depth, bool bulk = false);
