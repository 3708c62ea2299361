#pragma once

#include "move.h"
#include "position.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>

// One 16-byte entry of a Polyglot book; on disk every field is big-endian.
struct BookEntry {
    uint64_t key;     // Polyglot key of the position
    uint16_t move;    // to square in bits 0-5, from square in bits 6-11, promotion piece in bits 12-14
    uint16_t weight;  // a move is chosen with probability weight / sum of its position's weights
    uint32_t learn;   // read, not used
};

inline constexpr int BookEntrySize = 16;
inline constexpr int BookKeyCount = 781;
inline constexpr int BookPathSize = 256;

// The open book, or null. The book is read from disk entry by entry, never loaded.
extern FILE *bookFile;
// Whole entries in the open book (a trailing partial entry is never read).
extern int64_t bookSize;
// Chooses among a position's moves; exists exactly while a book is open.
extern GRand *bookrand;
// The "Book File" and "OwnBook" option values.
extern char bookPath[BookPathSize];
extern int32_t ownBook;

// Opens bookPath, closing an open book first; prints whether the book was loaded.
void bookOpen();

// Closes the book if one is open.
void bookClose();

// 1 when book play is on and a book is open.
int isBookLoaded();

// A legal move of the position chosen from the book by weight, or 0 (always in a Chess960 game).
// The position is unchanged.
Move bookMove(Position *position);

// The move of one of the key's entries, chosen by weight and written as the book writes it, or 0.
uint16_t bookChoose(uint64_t key);

// The Polyglot key of the position.
uint64_t getBookKey(const Position *position);

// Reads entry number index of the open book.
void readEntry(int64_t index, BookEntry *entry);

// The next n bytes of the open book as a big-endian unsigned number.
uint64_t readInteger(int n);
