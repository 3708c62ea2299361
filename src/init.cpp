#include "init.h"

#include "piece.h"
#include "square.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#ifdef G_OS_WIN32
#include <fcntl.h>
#include <io.h>
#endif

Bitboard attackKnight[64];
Bitboard attackKing[64];
Bitboard attackPawn[2][64];
Bitboard attackRookL00[64][64];
Bitboard attackRookL90[64][64];
Bitboard attackBishopL45[64][64];
Bitboard attackBishopR45[64][64];
Bitboard maskRook[64];
Bitboard maskBishop[64];
Bitboard maskQueen[64];
Bitboard kingSafeDistance1[64];
Bitboard kingSafeDistance2[64];

uint64_t squareKey[14][64];
uint64_t enPassantKey[8];
uint64_t castleKey[4];
uint64_t castleRightsKey[16];
uint64_t turnKey;

PvtEntry pvt[14][64];

namespace {

// Piece-square weights, indexed by file a..h or rank 1..8 as named.
constexpr int Pawn_File[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int Pawn_Rank[8] = {0, 0, 0, 0, 2, 4, 8, 0};
constexpr int Pawn_File_Opening = 5;
constexpr int Pawn_Rank_Endgame = 2;
constexpr int Pawn_Centre_Near = 10;  // d3, e3, d5, e5
constexpr int Pawn_Centre = 20;       // d4, e4
constexpr int Knight_Line[8] = {-4, -2, 0, 1, 1, 0, -2, -4};
constexpr int Knight_Rank[8] = {-2, -1, 0, 1, 2, 3, 2, 1};
constexpr int Knight_Center_Opening = 5;
constexpr int Knight_Center_Endgame = 5;
constexpr int Knight_Rank_Opening = 5;
constexpr int Knight_Back_Rank_Opening = 0;
constexpr int Knight_Trapped = 100;
constexpr int Bishop_Line[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int Bishop_Center_Opening = 2;
constexpr int Bishop_Center_Endgame = 3;
constexpr int Bishop_Back_Rank_Opening = 10;
constexpr int Bishop_Diagonal_Opening = 4;
constexpr int Rook_File[8] = {-2, -1, 0, 1, 1, 0, -1, -2};
constexpr int Rook_File_Opening = 3;
constexpr int Queen_Line[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int Queen_Center_Opening = 0;
constexpr int Queen_Center_Endgame = 4;
constexpr int Queen_Back_Rank_Opening = 5;
constexpr int King_Line[8] = {-3, -1, 0, 1, 1, 0, -1, -3};
constexpr int King_File[8] = {3, 4, 2, 0, 0, 2, 4, 3};
constexpr int King_Rank[8] = {1, 0, -2, -3, -4, -5, -6, -7};
constexpr int King_File_Opening = 10;
constexpr int King_Rank_Opening = 10;
constexpr int King_Center_Endgame = 12;

#ifdef G_OS_WIN32
// Under Windows the C library would write each line feed as a carriage return and a line feed, and
// drop the carriage returns it reads: every program on the engine reads and writes its standard
// streams as bytes, as on other systems, from before its main function runs.
[[maybe_unused]] const bool binaryStreams = [] {
    for (int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    return true;
}();
#endif

// An error-level report ends the engine: the message on standard error, exit status 1.
void fatalLogHandler(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    fflush(stdout);
    fputs(message, stderr);
    fflush(stderr);
    _exit(EXIT_FAILURE);
}

uint64_t randomKey(GRand *random)
{
    uint64_t low = g_rand_int(random);
    uint64_t high = g_rand_int(random);
    return low | high << 32;
}

bool onBoard(int file, int rank)
{
    return file >= 0 && file < 8 && rank >= 0 && rank < 8;
}

// Squares reached from (file, rank) by the given steps, one step each.
Bitboard leaperAttacks(int square, const int (*steps)[2], int count)
{
    Bitboard set = 0;
    for (int i = 0; i < count; i++) {
        int file = (square & 7) + steps[i][0], rank = (square >> 3) + steps[i][1];
        if (onBoard(file, rank))
            set |= bitOf(file + 8 * rank);
    }
    return set;
}

// The squares of one line through a square, in the order of their bits in the line's occupancy
// set (file a first for a rank, rank 8 first for a file, lowest file first for a diagonal).
struct Line {
    int squares[8];
    int length;
    int position;  // of the square itself
};

Line lineThrough(int square, int kind)
{
    Line line{};
    int f = square & 7, r = square >> 3;
    for (int s = 0; s < 64; s++) {
        int sf = s & 7, sr = s >> 3;
        bool member = kind == 0 ? sr == r : kind == 1 ? sf == f : kind == 2 ? sf + sr == f + r : sf - sr == f - r;
        if (member)
            line.squares[line.length++] = s;
    }
    // Ascending square order already runs along a rank and up a file - rank diagonal; a file is
    // stored with rank 8 first and a file + rank diagonal with the lowest file first.
    if (kind == 1 || kind == 2)
        for (int i = 0; i < line.length / 2; i++)
            std::swap(line.squares[i], line.squares[line.length - 1 - i]);
    for (int i = 0; i < line.length; i++)
        if (line.squares[i] == square)
            line.position = i;
    return line;
}

// Attacks along one line with the inner squares occupied as the index says; the end squares
// count as empty, and the first blocker in each direction is included.
Bitboard lineAttacks(const Line &line, int index)
{
    auto occupied = [&](int at) { return at > 0 && at < line.length - 1 && (index >> (at - 1) & 1); };
    Bitboard set = 0;
    for (int direction = -1; direction <= 1; direction += 2)
        for (int at = line.position + direction; at >= 0 && at < line.length; at += direction) {
            set |= bitOf(line.squares[at]);
            if (occupied(at))
                break;
        }
    return set;
}

PvtEntry whitePvt(int type, int f, int r)
{
    int square = f + 8 * r;
    switch (type) {
    case PAWN: {
        int opening = Pawn_File[f] * Pawn_File_Opening;
        if (square == D3 || square == E3 || square == D5 || square == E5)
            opening += Pawn_Centre_Near;
        if (square == D4 || square == E4)
            opening += Pawn_Centre;
        return {opening, Pawn_Rank[r] * Pawn_Rank_Endgame};
    }
    case KNIGHT: {
        int centre = Knight_Line[f] + Knight_Line[r];
        int opening = centre * Knight_Center_Opening + Knight_Rank[r] * Knight_Rank_Opening;
        if (r == 0)
            opening -= Knight_Back_Rank_Opening;
        if (square == A8 || square == H8)
            opening -= Knight_Trapped;
        return {opening, centre * Knight_Center_Endgame};
    }
    case BISHOP: {
        int centre = Bishop_Line[f] + Bishop_Line[r];
        int opening = centre * Bishop_Center_Opening;
        if (r == 0)
            opening -= Bishop_Back_Rank_Opening;
        if (f == r || f + r == 7)
            opening += Bishop_Diagonal_Opening;
        return {opening, centre * Bishop_Center_Endgame};
    }
    case ROOK:
        return {Rook_File[f] * Rook_File_Opening, 0};
    case QUEEN: {
        int centre = Queen_Line[f] + Queen_Line[r];
        int opening = centre * Queen_Center_Opening;
        if (r == 0)
            opening -= Queen_Back_Rank_Opening;
        return {opening, centre * Queen_Center_Endgame};
    }
    default:
        return {King_File[f] * King_File_Opening + King_Rank[r] * King_Rank_Opening,
                (King_Line[f] + King_Line[r]) * King_Center_Endgame};
    }
}

}  // namespace

void init(GRand *random)
{
    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      fatalLogHandler, nullptr);
    for (uint32_t i = 0; i < 65536; i++)
        bitsIn16bits[i] = (unsigned char)iteratedBitCount(i);
#if defined(__x86_64__)
    bitCountInstruction = __builtin_cpu_supports("popcnt");
#endif
    initZobrist(random);
    initAttack();
    initPvt();
}

void initZobrist(GRand *random)
{
    for (int code = 0; code < 14; code++)
        for (int square = 0; square < 64; square++)
            squareKey[code][square] = randomKey(random);
    for (auto &key : enPassantKey)
        key = randomKey(random);
    for (auto &key : castleKey)
        key = randomKey(random);
    turnKey = randomKey(random);
    for (int rights = 0; rights < 16; rights++) {
        castleRightsKey[rights] = 0;
        for (int right = 0; right < 4; right++)
            if (rights >> right & 1)
                castleRightsKey[rights] ^= castleKey[right];
    }
}

void initAttack()
{
    static const int knightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int kingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    static const int whitePawnSteps[2][2] = {{-1, 1}, {1, 1}};
    static const int blackPawnSteps[2][2] = {{-1, -1}, {1, -1}};
    for (int s = 0; s < 64; s++) {
        attackKnight[s] = leaperAttacks(s, knightSteps, 8);
        attackKing[s] = leaperAttacks(s, kingSteps, 8);
        attackPawn[WHITE][s] = leaperAttacks(s, whitePawnSteps, 2);
        attackPawn[BLACK][s] = leaperAttacks(s, blackPawnSteps, 2);
        kingSafeDistance1[s] = attackKing[s];
        kingSafeDistance2[s] = 0;
        for (int t = 0; t < 64; t++)
            if (std::abs((s & 7) - (t & 7)) <= 2 && std::abs((s >> 3) - (t >> 3)) <= 2)
                kingSafeDistance2[s] |= bitOf(t);

        Line rank = lineThrough(s, 0), file = lineThrough(s, 1);
        Line diagonalL45 = lineThrough(s, 2), diagonalR45 = lineThrough(s, 3);
        for (int index = 0; index < 64; index++) {
            attackRookL00[s][index] = lineAttacks(rank, index);
            attackRookL90[s][index] = lineAttacks(file, index);
            attackBishopL45[s][index] = lineAttacks(diagonalL45, index);
            attackBishopR45[s][index] = lineAttacks(diagonalR45, index);
        }
        maskRook[s] = attackRookL00[s][0] | attackRookL90[s][0];
        maskBishop[s] = attackBishopL45[s][0] | attackBishopR45[s][0];
        maskQueen[s] = maskRook[s] | maskBishop[s];
    }
}

void initPvt()
{
    for (int type = PAWN; type <= KING; type++)
        for (int s = 0; s < 64; s++) {
            int white = 2 * type, black = white + 1;
            pvt[white][s] = whitePvt(type, s & 7, s >> 3);
            pvt[black][s ^ 56] = {-pvt[white][s].opening, -pvt[white][s].endgame};
        }
}
