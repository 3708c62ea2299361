#pragma once

#include "bit.h"
#include "init.h"
#include "move.h"
#include "piece.h"

#include <cstddef>
#include <cstdint>

// Capacity of the move history: moves made on one record since its set-up.
inline constexpr int HistorySize = 500;

// Castling right bits.
enum Castling { CASTLE_WK = 1, CASTLE_WQ = 2, CASTLE_BK = 4, CASTLE_BQ = 8 };

// The castling of one right, fixed for the game at set-up: the king goes to the g-file (king side)
// or the c-file (queen side), its rook to the f-file or the d-file. In standard chess king and rook
// start on e1 and h1 or a1 (e8, h8, a8), and the move word's destination is the king's; in Chess960
// they start where the set-up found them, and the move's destination is the rook's square (the
// king taking its own rook, as the protocol writes it).
struct CastleRule {
    int8_t kingFrom, kingTo, rookFrom, rookTo;
    int8_t target;   // the destination square of the castling's move word
    Bitboard empty;  // the squares that must be empty but for the king and the rook themselves
    Bitboard safe;   // the king's path and target square, which must not be attacked (its own square aside)
};

// The state of a position before one of its moves, and that move. The fields key..phase are the
// same block, in the same layout, as in Position, and are saved and restored as a whole.
struct HistoryEntry {
    uint64_t key;
    uint64_t pawnKey;
    int32_t capture;
    uint32_t staticMoves;
    int32_t enPassant;
    int32_t castling;
    int32_t inCheck;
    int32_t material[2];
    int32_t pvtOpening;
    int32_t pvtEndgame;
    int32_t pawnTo7th;
    int32_t phase;
    Move move;
};

// The engine's position record: the board in redundant forms that every change keeps in step,
// the state moves cannot recompute, running totals, and the history since set-up. It holds no
// pointers and is copied as one block.
struct Position {
    Bitboard pieces[14];  // 0 and 1: all pieces of a colour; 2..13: one set per piece code
    Bitboard rotatedL90;  // the occupancy with square s at bit rotateL90[s]
    Bitboard rotatedL45;
    Bitboard rotatedR45;
    int32_t board[64];  // piece code by square, 0 when empty
    int32_t player;     // side to move
    uint32_t ply;       // moves made since set-up: the next free moveHistory entry
    uint64_t key;       // Zobrist key
    uint64_t pawnKey;   // the Zobrist square keys of the pawns alone: the key of the pawn structure
    int32_t capture;    // piece captured by the last move, 0 if none
    uint32_t staticMoves;  // plies since the last capture or pawn move
    int32_t enPassant;     // square a pawn capturing en passant lands on, 0 if none
    int32_t castling;      // CASTLE_* bits still available
    int32_t inCheck;       // the side to move is in check
    int32_t material[2];   // sum of pieceValue by colour
    int32_t pvtOpening;    // sums of the piece-square values
    int32_t pvtEndgame;
    int32_t pawnTo7th;  // the last move gave check, reached the seventh rank with a pawn or captured while promoting
    int32_t phase;      // sum of piecePhase: 24 with all pieces on the board
    // The game's castling, set up with the position and never changed by moves.
    int32_t chess960;               // the game is Chess960 (Fischer Random)
    CastleRule castleRules[4];      // by right bit number: white king side, white queen side, black ...
    Bitboard castleSquares;         // the squares of the castling kings and rooks
    int8_t castleLostFrom[2][64];   // by mover and origin square: the mover's rights a move loses
    int8_t castleLostTo[2][64];     // by mover and destination square: the opponent's rights a capture takes
    HistoryEntry moveHistory[HistorySize];
};

// The saved block runs from key to phase in both records.
inline constexpr size_t PositionStateSize = offsetof(Position, phase) + sizeof(int32_t) - offsetof(Position, key);
static_assert(offsetof(HistoryEntry, phase) + sizeof(int32_t) - offsetof(HistoryEntry, key) == PositionStateSize);
static_assert(offsetof(HistoryEntry, move) == offsetof(HistoryEntry, key) + PositionStateSize);

// Material and phase weight by piece code (kings count 0).
extern const int32_t pieceValue[16];
extern const int32_t piecePhase[16];

// A new record set to the start position, and its release.
Position *positionNew();
void positionFree(Position *position);

// Clears every field, history included: an empty board of standard chess without castling rights.
void emptyPosition(Position *position);

// Places a piece on an empty square, updating every view and total.
void addPiece(Position *position, int code, int square);

// The standard initial position, in standard chess or as Chess960's start position 518.
void positionStartPosition(Position *position, bool chess960 = false);

// Sets up the position a FEN text describes (fields after the en-passant square are not read).
// Castling rights may name the rook by its file (Shredder-FEN: HAha) or by K, Q, k and q (the
// outermost rook of that side, as in X-FEN); in standard chess K, Q, k, q, H, A, h and a are the
// rights of standard castling, taken as written. A right the game cannot hold (in Chess960 a king
// off its back rank or no rook of the side on the file, in standard chess a rook off the corner)
// is dropped with an "info string" line.
void positionSetFen(Position *position, const char *fen, bool chess960 = false);

// Debugging printout of the record.
void positionPrint(const Position *position);

// Slider attacks from a square with the position's current occupancy.
inline Bitboard positionRookAttacks(const Position *position, int square)
{
    Bitboard occupied = position->pieces[WHITE] | position->pieces[BLACK];
    return rankAttacks(square, occupied) | fileAttacks(square, position->rotatedL90);
}

inline Bitboard positionBishopAttacks(const Position *position, int square)
{
    return diagonalL45Attacks(square, position->rotatedL45) | diagonalR45Attacks(square, position->rotatedR45);
}

// 1 when a rook, bishop, queen, knight or pawn of the side other than `colour` attacks `square`
// with the position's occupancy (sliders first; the kings are not looked at).
inline int positionSquareAttacked(const Position *position, int square, int colour)
{
    int enemy = colour ^ 1;
    const Bitboard *pieces = position->pieces;
    // A lookup only where a slider of the kind stands on the square's lines.
    Bitboard rooks = pieces[WHITE_ROOK + enemy] | pieces[WHITE_QUEEN + enemy];
    if ((maskRook[square] & rooks) && (positionRookAttacks(position, square) & rooks))
        return 1;
    Bitboard bishops = pieces[WHITE_BISHOP + enemy] | pieces[WHITE_QUEEN + enemy];
    if ((maskBishop[square] & bishops) && (positionBishopAttacks(position, square) & bishops))
        return 1;
    if (attackKnight[square] & pieces[WHITE_KNIGHT + enemy])
        return 1;
    return (attackPawn[colour][square] & pieces[WHITE_PAWN + enemy]) != 0;
}

// 1 when a rook, bishop, queen, knight or pawn of the other side attacks the king of `colour`
// (the other king is not looked at).
inline int positionKingAttacked(const Position *position, int colour)
{
    return positionSquareAttacked(position, bitFirst(position->pieces[WHITE_KING + colour]), colour);
}

// 1 when the king of the side to move is attacked.
inline int positionIsInCheck(const Position *position)
{
    return positionKingAttacked(position, position->player);
}

// How many earlier positions since the last capture or pawn move equal the current one.
int positionRepeat(const Position *position);

// Plies without a capture or pawn move after which a position is a draw.
inline constexpr uint32_t FiftyMoveLimit = 100;

// A draw as the search scores one below the root: the position repeats an earlier one, or the
// fifty-move limit is reached.
inline bool positionIsDraw(const Position *position)
{
    return positionRepeat(position) || position->staticMoves >= FiftyMoveLimit;
}

// Material a move wins, in pieceValue units.
int moveMaterial(const Position *position, Move move);

// The key of the pawn placement, which pawnKey keeps, recomputed from the pawns: the Zobrist square
// keys of the pawns of both colours (0 without pawns). The colours count: a White and a Black pawn
// on the same square are different structures.
uint64_t positionPawnKey(const Position *position);

// Returns when the record is consistent; otherwise prints it and ends the engine.
void positionIsOk(const Position *position);
