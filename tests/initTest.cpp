/*
 * Checks the global lookup tables that init fills, partly against slow recomputation and partly
 * against values worked out by hand. Init runs once for the whole suite, and the tests then read
 * the shared tables directly. Slider attacks are compared with a plain walk over the board, using
 * a position that holds nothing but an occupancy and its rotated forms. Two tests write to shared
 * state: one switches the bit-count method and puts it back, the other regenerates the hash keys
 * from the same seed.
 */
#include "init.h"
#include "piece.h"
#include "position.h"
#include "square.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class InitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The key test regenerates the keys from a new generator with this same seed, so init must
        // draw nothing from the generator before the keys.
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
};

// Attacks from a square by walking each direction until the first occupied square.
Bitboard rayWalk(int square, Bitboard occupied, const int (*directions)[2])
{
    Bitboard set = 0;
    for (int i = 0; i < 4; i++) {
        int file = square & 7, rank = square >> 3;
        for (;;) {
            file += directions[i][0];
            rank += directions[i][1];
            if (file < 0 || file > 7 || rank < 0 || rank > 7)
                break;
            // The square is added before the occupancy test, so the first blocker belongs to the
            // set whatever its colour; the starting square does not.
            set |= bitOf(file + 8 * rank);
            if (occupied & bitOf(file + 8 * rank))
                break;
        }
    }
    return set;
}

// The three rotated forms of an occupancy, as a position keeps them.
Position withOccupancy(Bitboard occupied)
{
    // Zeroed first, because the loop only adds bits; an empty occupancy leaves every field zero.
    Position position{};
    for (Bitboard b = occupied; b;) {
        int s = bitPopFirst(b);
        position.pieces[WHITE] |= bitOf(s);
        position.rotatedL90 |= bitOf(rotateL90[s]);
        position.rotatedL45 |= bitOf(rotateL45[s]);
        position.rotatedR45 |= bitOf(rotateR45[s]);
    }
    return position;
}

TEST_F(InitTest, SliderLookupsMatchRayWalksOverRandomOccupancies)
{
    static const int rookDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int bishopDirections[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 4000; trial++) {
        Bitboard occupied = random() & random();  // about a quarter of the squares
        // Every fourth trial is thinned to about an eighth of the squares, some 8 pieces, so that
        // longer open lines occur too.
        if (trial % 4 == 0)
            occupied &= random();
        Position position = withOccupancy(occupied);
        // The slider's own square may be empty or occupied; neither may change the result.
        for (int s = 0; s < 64; s++) {
            ASSERT_EQ(positionRookAttacks(&position, s), rayWalk(s, occupied, rookDirections)) << s;
            ASSERT_EQ(positionBishopAttacks(&position, s), rayWalk(s, occupied, bishopDirections)) << s;
        }
    }
}

TEST_F(InitTest, LeaperAndMaskTables)
{
    EXPECT_EQ(attackKnight[A1], bitOf(B3) | bitOf(C2));
    EXPECT_EQ(attackKnight[H8], bitOf(F7) | bitOf(G6));
    EXPECT_EQ(attackKing[A1], bitOf(B1) | bitOf(A2) | bitOf(B2));
    EXPECT_EQ(attackPawn[WHITE][A2], bitOf(B3));
    EXPECT_EQ(attackPawn[WHITE][H8], 0u);
    EXPECT_EQ(attackPawn[BLACK][D4], bitOf(C3) | bitOf(E3));
    // The distance-2 set includes its own square and is cut off at the edges: a1 gives a1 to c3,
    // three bits in each of three bytes, while d4 gives the full 5 by 5.
    EXPECT_EQ(kingSafeDistance2[A1], 0x070707u);
    EXPECT_EQ(bitCount(kingSafeDistance2[D4]), 25);
    EXPECT_TRUE(kingSafeDistance2[D4] & bitOf(D4));
    EXPECT_FALSE(kingSafeDistance1[D4] & bitOf(D4));
    EXPECT_EQ(bitCount(maskRook[A1]), 14);
    EXPECT_EQ(bitCount(maskBishop[D4]), 13);
    EXPECT_EQ(bitCount(maskQueen[A1]), 21);
    EXPECT_EQ(attackRookL00[E1][0], 0xefu);
    // The index covers only the six inner squares, b to g, so bit 2 is d1. That blocker is
    // attacked and hides a1 to c1.
    EXPECT_EQ(attackRookL00[E1][1 << 2], bitOf(D1) | bitOf(F1) | bitOf(G1) | bitOf(H1));
    // This diagonal is just b1 and a2, so no occupancy index may alter the answer.
    for (int index = 0; index < 64; index++)
        EXPECT_EQ(attackBishopL45[B1][index], bitOf(A2));
    EXPECT_EQ(attackBishopR45[A1][1], bitOf(B2));
    EXPECT_EQ(bitsIn16bits[0xffff], 16);
    EXPECT_EQ(bitsIn16bits[0], 0);
}

// The processor's count, where init found it, and the table's agree with a count bit by bit, on
// every single bit, on words with a bit set in each 16-bit quarter and on random words.
TEST_F(InitTest, BitCountsAgreeWithEitherMethod)
{
    std::vector<Bitboard> words = {0, ~Bitboard(0), 0x8000800080008000, 0x0001000100010001};
    for (int square = 0; square < 64; square++)
        words.push_back(bitOf(square));
    std::mt19937_64 random(64);
    for (int i = 0; i < 1000; i++)
        words.push_back(random() & random());
    // Kept because the loop overwrites this global.
    const bool instruction = bitCountInstruction;
    for (Bitboard word : words) {
        int bits = iteratedBitCount(uint32_t(word)) + iteratedBitCount(uint32_t(word >> 32));
        EXPECT_EQ(bitTableCount(word), bits) << word;
        // Without the processor instruction both values are false, so it is not tried where init
        // did not find it.
        for (bool useInstruction : {false, instruction}) {
            bitCountInstruction = useInstruction;
            EXPECT_EQ(bitCount(word), bits) << word << " instruction " << useInstruction;
        }
    }
    bitCountInstruction = instruction;
}

TEST_F(InitTest, RotationTablesRanksOneAndEight)
{
    const int l90[2][8] = {{7, 15, 23, 31, 39, 47, 55, 63}, {0, 8, 16, 24, 32, 40, 48, 56}};
    // On rank 1 the target is 8 + 9 * file modulo 64: g1 gives 62, h1 gives 71 - 64 = 7.
    const int l45[2][8] = {{8, 17, 26, 35, 44, 53, 62, 7}, {0, 9, 18, 27, 36, 45, 54, 63}};
    const int r45[2][8] = {{0, 57, 50, 43, 36, 29, 22, 15}, {56, 49, 42, 35, 28, 21, 14, 7}};
    // Each shift is one more than the first bit of the rotated diagonal, dropping its edge square:
    // h1 lies on bits 0 to 7, so its shift is 1.
    const int sl45[2][8] = {{9, 17, 25, 33, 41, 49, 57, 1}, {1, 10, 19, 28, 37, 46, 55, 64}};
    const int sr45[2][8] = {{1, 58, 51, 44, 37, 30, 23, 16}, {57, 49, 41, 33, 25, 17, 9, 1}};
    for (int row = 0; row < 2; row++)
        for (int file = 0; file < 8; file++) {
            int s = file + 56 * row;
            EXPECT_EQ(rotateL90[s], l90[row][file]);
            EXPECT_EQ(rotateL45[s], l45[row][file]);
            EXPECT_EQ(rotateR45[s], r45[row][file]);
            EXPECT_EQ(shiftL45[s], sl45[row][file]);
            EXPECT_EQ(shiftR45[s], sr45[row][file]);
        }
}

struct PvtRow {
    int code;
    int rank;
    // Indexed by file, then opening value and endgame value.
    int values[8][2];
};

TEST_F(InitTest, PieceSquareRows)
{
    const PvtRow rows[] = {
        {WHITE_PAWN, 3, {{-15, 0}, {-5, 0}, {0, 0}, {25, 0}, {25, 0}, {0, 0}, {-5, 0}, {-15, 0}}},
        {WHITE_PAWN, 6, {{-15, 16}, {-5, 16}, {0, 16}, {5, 16}, {5, 16}, {0, 16}, {-5, 16}, {-15, 16}}},
        {WHITE_KNIGHT, 0, {{-50, -40}, {-40, -30}, {-30, -20}, {-25, -15}, {-25, -15}, {-30, -20}, {-40, -30}, {-50, -40}}},
        {WHITE_KNIGHT, 7, {{-135, -40}, {-25, -30}, {-15, -20}, {-10, -15}, {-10, -15}, {-15, -20}, {-25, -30}, {-135, -40}}},
        {WHITE_BISHOP, 0, {{-18, -18}, {-18, -12}, {-16, -9}, {-14, -6}, {-14, -6}, {-16, -9}, {-18, -12}, {-18, -18}}},
        {WHITE_QUEEN, 0, {{-5, -24}, {-5, -16}, {-5, -12}, {-5, -8}, {-5, -8}, {-5, -12}, {-5, -16}, {-5, -24}}},
        {WHITE_KING, 0, {{40, -72}, {50, -48}, {30, -36}, {10, -24}, {10, -24}, {30, -36}, {50, -48}, {40, -72}}},
        {WHITE_KING, 7, {{-40, -72}, {-30, -48}, {-50, -36}, {-70, -24}, {-70, -24}, {-50, -36}, {-30, -48}, {-40, -72}}},
    };
    for (const PvtRow &row : rows)
        for (int file = 0; file < 8; file++) {
            // Ranks count from 0: rank 6 with file 3 is square 51, d7.
            const PvtEntry &entry = pvt[row.code][file + 8 * row.rank];
            EXPECT_EQ(entry.opening, row.values[file][0]) << row.code << " " << file << " " << row.rank;
            EXPECT_EQ(entry.endgame, row.values[file][1]) << row.code << " " << file << " " << row.rank;
        }
    EXPECT_EQ(pvt[WHITE_BISHOP][D4].opening, 8);
    EXPECT_EQ(pvt[WHITE_BISHOP][D4].endgame, 6);
    // Black's values are White's on the mirrored rank with the sign reversed: a white knight on a8
    // has -135 and -40.
    EXPECT_EQ(pvt[BLACK_KNIGHT][A1].opening, 135);
    EXPECT_EQ(pvt[BLACK_KNIGHT][A1].endgame, 40);
    for (int s = 0; s < 64; s++)
        EXPECT_EQ(pvt[WHITE_ROOK][s].endgame, 0);
}

TEST_F(InitTest, KeysAreTheSameForTheSameSeed)
{
    // Read before initZobrist overwrites the keys.
    uint64_t first = squareKey[WHITE_KING][E1] ^ turnKey ^ castleKey[3] ^ enPassantKey[7];
    GRand *random = g_rand_new_with_seed(0);
    initZobrist(random);
    g_rand_free(random);
    EXPECT_EQ(first, squareKey[WHITE_KING][E1] ^ turnKey ^ castleKey[3] ^ enPassantKey[7]);
    EXPECT_NE(squareKey[WHITE_KING][E1], squareKey[WHITE_KING][E2]);
}

}  // namespace
