#pragma once

#include <cstdint>

struct MoveList;
struct RootMoveList;

// A move word: type in bits 0-3, from square in bits 4-9, to square in bits 10-15.
// The value 0 means "no move".
using Move = uint32_t;

// Move types. The promotion types equal the black piece code of the new piece, so
// (type & ~1) | colour is the promoted piece of the moving side.
enum MoveType {
    NORMAL = 1,
    CAPTURE = 2,
    EN_PASSANT = 3,
    CASTLE = 4,
    PROMOTE_KNIGHT = 5,
    PROMOTE_BISHOP = 7,
    PROMOTE_ROOK = 9,
    PROMOTE_QUEEN = 11,
    NULL_MOVE = 12
};

// Castling is written as the king's two-square move.
inline constexpr Move CASTLE_WHITE_KING_SIDE = 0x1844;   // e1g1
inline constexpr Move CASTLE_WHITE_QUEEN_SIDE = 0x844;   // e1c1
inline constexpr Move CASTLE_BLACK_KING_SIDE = 0xfbc4;   // e8g8
inline constexpr Move CASTLE_BLACK_QUEEN_SIDE = 0xebc4;  // e8c8

inline constexpr Move moveNew(int type, int from, int to)
{
    return Move(type) | Move(from) << 4 | Move(to) << 10;
}

inline constexpr int moveType(Move move)
{
    return move & 15;
}

inline constexpr int moveFrom(Move move)
{
    return (move >> 4) & 63;
}

inline constexpr int moveTo(Move move)
{
    return (move >> 10) & 63;
}

inline constexpr bool moveIsPromotion(Move move)
{
    int type = moveType(move);
    return type == PROMOTE_KNIGHT || type == PROMOTE_BISHOP || type == PROMOTE_ROOK || type == PROMOTE_QUEEN;
}

// Writes the move in coordinate notation (e2e4, e7e8q, "null") into a buffer of at least 6 bytes.
void moveToString(Move move, char *text);

// Prints the move followed by one blank and flushes.
void movePrint(Move move);

// Prints the moves of a list in list order ("%s " each), then a newline.
void movesPrint(const MoveList *list);
void rootMovesPrint(const RootMoveList *list);
