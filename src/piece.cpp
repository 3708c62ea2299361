/*
 * Maps piece codes to letters by table and letters back to codes by switch.
 */
#include "piece.h"

#include <glib.h>

// Order must follow the enum: WHITE_KNIGHT is 4, and index 4 holds 'N'.
const char pieceToChar[] = "XxPpNnBbRrQqKk";

int charToPiece(char c)
{
    switch (c) {
    case 'P': return WHITE_PAWN;
    case 'p': return BLACK_PAWN;
    case 'N': return WHITE_KNIGHT;
    case 'n': return BLACK_KNIGHT;
    case 'B': return WHITE_BISHOP;
    case 'b': return BLACK_BISHOP;
    case 'R': return WHITE_ROOK;
    case 'r': return BLACK_ROOK;
    case 'Q': return WHITE_QUEEN;
    case 'q': return BLACK_QUEEN;
    case 'K': return WHITE_KING;
    case 'k': return BLACK_KING;
    // X and x also end here; g_error aborts, so no return follows.
    default: g_error("Wrong char (%c)!\n", c);
    }
}
