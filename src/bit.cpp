/*
 * Counts bits with a plain loop and prints bitboards, beside the storage for a 16-bit count table.
 */
#include "bit.h"

#include <glib.h>

#include <cstdio>

unsigned char bitsIn16bits[65536];
bool bitCountInstruction = false;

int iteratedBitCount(uint32_t value)
{
    int count = 0;
    // Ends once the highest set bit is shifted out: binary 1011 takes four rounds and gives 3.
    while (value) {
        count += value & 1;
        value >>= 1;
    }
    return count;
}

void chessBitPrint(Bitboard b)
{
    // Eight lines of eight characters separated by newlines: 71 characters and the terminator.
    char picture[72];
    int at = 0;
    // Rank 8 comes first, so a1 is printed bottom left.
    for (int rank = 7; rank >= 0; rank--) {
        for (int file = 0; file < 8; file++)
            picture[at++] = (b & bitOf(file + 8 * rank)) ? '1' : '0';
        if (rank > 0)
            picture[at++] = '\n';
    }
    picture[at] = '\0';
    g_print("%s\n\n", picture);
    fflush(stdout);
}
