#pragma once

#include "bit.h"

#include <glib.h>

#include <array>
#include <cstdint>

// Where each square's bit lives in the three rotated occupancy sets, and how far a rotated
// set is shifted so that the six inner squares of a square's diagonal form the low bits.
// Files become bytes (rank 8 at the low end); each diagonal is packed in order of increasing file.
namespace rotation {
inline constexpr std::array<int, 64> table(int kind)
{
    std::array<int, 64> t{};
    for (int s = 0; s < 64; s++) {
        int f = s & 7, r = s >> 3, d = f + r, e = f - r;
        switch (kind) {
        case 0: t[s] = 8 * f + 7 - r; break;
        case 1: t[s] = (9 * f + 8 * r + 8) % 64; break;
        case 2: t[s] = ((8 * r - 7 * f) % 64 + 64) % 64; break;
        case 3: t[s] = d <= 6 ? 8 * (d + 1) + 1 : 9 * (d - 7) + 1; break;
        default: t[s] = e <= 0 ? 1 - 8 * e : 65 - 7 * e; break;
        }
    }
    return t;
}
}  // namespace rotation

inline constexpr std::array<int, 64> rotateL90 = rotation::table(0);
inline constexpr std::array<int, 64> rotateL45 = rotation::table(1);
inline constexpr std::array<int, 64> rotateR45 = rotation::table(2);
inline constexpr std::array<int, 64> shiftL45 = rotation::table(3);
inline constexpr std::array<int, 64> shiftR45 = rotation::table(4);

// Leaper attacks by square ([colour][square] for pawns).
extern Bitboard attackKnight[64];
extern Bitboard attackKing[64];
extern Bitboard attackPawn[2][64];

// Sliding attacks by square and the 6-bit occupancy index of the line's inner squares.
// Blockers of either colour are included.
extern Bitboard attackRookL00[64][64];    // along the rank
extern Bitboard attackRookL90[64][64];    // along the file
extern Bitboard attackBishopL45[64][64];  // along the diagonal of constant file + rank
extern Bitboard attackBishopR45[64][64];  // along the diagonal of constant file - rank

// Empty-board lines through the square, the square itself excluded.
extern Bitboard maskRook[64];
extern Bitboard maskBishop[64];
extern Bitboard maskQueen[64];

// Squares at king distance exactly 1, and at most 2 (the square itself included).
extern Bitboard kingSafeDistance1[64];
extern Bitboard kingSafeDistance2[64];

// Zobrist keys: by piece code and square, by en-passant file, by castling right bit, black to move.
extern uint64_t squareKey[14][64];
extern uint64_t enPassantKey[8];
extern uint64_t castleKey[4];
// By a set of castling right bits (0..15): the XOR of the castleKey entries of its rights.
extern uint64_t castleRightsKey[16];
extern uint64_t turnKey;

// Piece-square value of a piece on a square, from White's point of view.
struct PvtEntry {
    int32_t opening;
    int32_t endgame;
};
extern PvtEntry pvt[14][64];

// Fills every start-up table: bit counts, Zobrist keys from the generator, attack tables and
// piece-square values. Runs once, before any position or thread exists. It also routes
// error-level log reports to standard error followed by exit status 1.
void init(GRand *random);
void initZobrist(GRand *random);
void initAttack();
void initPvt();

// Slider lookups from an occupancy and its rotated forms.
inline Bitboard rankAttacks(int square, Bitboard occupied)
{
    return attackRookL00[square][(occupied >> (8 * (square >> 3) + 1)) & 63];
}

inline Bitboard fileAttacks(int square, Bitboard rotatedL90)
{
    return attackRookL90[square][(rotatedL90 >> (8 * (square & 7) + 1)) & 63];
}

// shiftL45 of h8 is 64; the h8 row is empty for every index, so the shift is taken modulo 64.
inline Bitboard diagonalL45Attacks(int square, Bitboard rotatedL45)
{
    return attackBishopL45[square][(rotatedL45 >> (shiftL45[square] & 63)) & 63];
}

inline Bitboard diagonalR45Attacks(int square, Bitboard rotatedR45)
{
    return attackBishopR45[square][(rotatedR45 >> (shiftR45[square] & 63)) & 63];
}
