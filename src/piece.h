#pragma once

// Colours; the opponent of c is c ^ 1.
enum Colour { WHITE = 0, BLACK = 1 };

// Piece codes are 2 * type + colour. Codes 0 and 1 name the per-colour occupancy sets of a
// position; on a board square 0 means empty.
enum Piece {
    WHITE_PAWN = 2, BLACK_PAWN, WHITE_KNIGHT, BLACK_KNIGHT, WHITE_BISHOP, BLACK_BISHOP,
    WHITE_ROOK, BLACK_ROOK, WHITE_QUEEN, BLACK_QUEEN, WHITE_KING, BLACK_KING
};

// Piece types (code >> 1).
enum PieceType { PAWN = 1, KNIGHT, BISHOP, ROOK, QUEEN, KING };

inline constexpr int pieceColour(int code)
{
    return code & 1;
}

inline constexpr int pieceType(int code)
{
    return code >> 1;
}

// Letters by piece code; X and x stand for the colour sets.
extern const char pieceToChar[];

// Piece code of a FEN letter; any other character is fatal.
int charToPiece(char c);
