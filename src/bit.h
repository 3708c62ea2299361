#pragma once

#include <bit>
#include <cstdint>

// A set of squares: bit n stands for square n (a1 = 0, h8 = 63).
using Bitboard = uint64_t;

// Number of set bits of every 16-bit value; filled by init() at start-up.
extern unsigned char bitsIn16bits[65536];

// Whether the processor counts the bits of a word itself (the POPCNT instruction of x86-64
// processors since 2008); set by init() at start-up.
extern bool bitCountInstruction;

// Counts the bits of a value one shift at a time (used to fill bitsIn16bits).
int iteratedBitCount(uint32_t value);

// Number of squares in the set, summed over its four 16-bit quarters.
inline int bitTableCount(Bitboard b)
{
    return bitsIn16bits[b & 0xffff] + bitsIn16bits[(b >> 16) & 0xffff] + bitsIn16bits[(b >> 32) & 0xffff] +
           bitsIn16bits[b >> 48];
}

// Number of squares in the set: the processor's own count where it has one, else bitTableCount.
// The evaluation counts several sets at every node, and the table's 64 KB crowd the data cache.
// Every 64-bit ARM processor counts bits with its vector unit (CNT), which the compiler uses.
inline int bitCount(Bitboard b)
{
#if defined(__x86_64__)
    if (bitCountInstruction) {
        uint64_t count;
        asm("popcnt %1, %0" : "=r"(count) : "r"(b));
        return int(count);
    }
#elif defined(__aarch64__)
    return std::popcount(b);
#endif
    return bitTableCount(b);
}

// Lowest member of a non-empty set. (The builtin, unlike std::countr_zero, need not handle the
// empty set, so it is the one bit-scan instruction.)
inline int bitFirst(Bitboard b)
{
    return __builtin_ctzll(b);
}

// Removes and returns the lowest member of a non-empty set: members are visited in ascending square order.
inline int bitPopFirst(Bitboard &b)
{
    int square = bitFirst(b);
    b &= b - 1;
    return square;
}

inline constexpr Bitboard bitOf(int square)
{
    return Bitboard(1) << square;
}

// Debugging picture of a set: rank 8 first, '1' for a member.
void chessBitPrint(Bitboard b);
