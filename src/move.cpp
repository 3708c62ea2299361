/*
 * Formats a move word as coordinate text in a caller's buffer, which movePrint supplies from its
 * stack.
 */
#include "move.h"

#include "square.h"

#include <glib.h>

#include <cstdio>

void moveToString(Move move, char *text)
{
    // A promotion such as e7e8q fills indices 0 to 4, so its terminator belongs here.
    text[5] = '\0';
    if (moveType(move) == NULL_MOVE) {
        g_strlcpy(text, "null", 6);
        return;
    }
    squareToString(moveFrom(move), text);
    squareToString(moveTo(move), text + 2);
    switch (moveType(move)) {
    case PROMOTE_KNIGHT: text[4] = 'n'; break;
    case PROMOTE_BISHOP: text[4] = 'b'; break;
    case PROMOTE_ROOK: text[4] = 'r'; break;
    case PROMOTE_QUEEN: text[4] = 'q'; break;
    default: break;
    }
}

void movePrint(Move move)
{
    char text[6];
    moveToString(move, text);
    g_print("%s ", text);
    fflush(stdout);
}
