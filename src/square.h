#pragma once

#include <algorithm>

// Squares are file + 8 * rank: a1 = 0, h1 = 7, a8 = 56, h8 = 63.
// Square 0 doubles as "none" in the en-passant field: a1 is never an en-passant target.
enum Square {
    A1, B1, C1, D1, E1, F1, G1, H1,
    A2, B2, C2, D2, E2, F2, G2, H2,
    A3, B3, C3, D3, E3, F3, G3, H3,
    A4, B4, C4, D4, E4, F4, G4, H4,
    A5, B5, C5, D5, E5, F5, G5, H5,
    A6, B6, C6, D6, E6, F6, G6, H6,
    A7, B7, C7, D7, E7, F7, G7, H7,
    A8, B8, C8, D8, E8, F8, G8, H8
};

inline constexpr int squareFile(int square)
{
    return square & 7;
}

inline constexpr int squareRank(int square)
{
    return square >> 3;
}

// The same file on the mirrored rank (the square as seen from the other side).
inline constexpr int squareFlip(int square)
{
    return square ^ 56;
}

// The square of a file and a rank, both 0..7.
inline constexpr int squareNew(int file, int rank)
{
    return file + 8 * rank;
}

// King distance: the number of king steps from one square to the other.
inline constexpr int squareDistance(int a, int b)
{
    int files = squareFile(a) - squareFile(b), ranks = squareRank(a) - squareRank(b);
    return std::max(files < 0 ? -files : files, ranks < 0 ? -ranks : ranks);
}

// Writes the square's name ("e4") and a terminator into a buffer of at least 3 bytes.
void squareToString(int square, char *text);

// Reads a square from the first two characters of the text; any other text is fatal.
int stringToSquare(const char *text);
