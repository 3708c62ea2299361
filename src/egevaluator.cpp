#include "egevaluator.h"

#include "piece.h"
#include "square.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Mating scores: the base of each ending, less what every step costs that the lone king stands
// away from its target (edge or corner) and that the two kings stand apart.
constexpr double KRKBase = 1080;
constexpr double KQKBase = 1170;
constexpr double KBBKBase = 990;
constexpr double KBNKBase = 900;
constexpr double LoneKingStep = 22.5;
constexpr double KingsStep = 11.25;

constexpr int LastLine = 7;                           // last file and last rank
constexpr Bitboard DarkSquares = 0xaa55aa55aa55aa55;  // file + rank even: a1 and h8 are dark

int draw(const Position *)
{
    return 0;
}

// An ending the recogniser knows: men on the board (kings included), the material difference of
// the position's sums (either sign), and its score.
struct Ending {
    int men;
    int difference;
    int (*score)(const Position *position);
};

const int Pawn = pieceValue[WHITE_PAWN], Knight = pieceValue[WHITE_KNIGHT], Bishop = pieceValue[WHITE_BISHOP];
const int Rook = pieceValue[WHITE_ROOK], Queen = pieceValue[WHITE_QUEEN];

// Queen against bishop also differs by two bishops; the two-bishops score finds no mating pair and
// calls it a draw.
const Ending endings[] = {
    {2, 0, draw},
    {3, Knight, draw},
    {3, Bishop, draw},
    {3, Rook, KRK},
    {3, Queen, KQK},
    {4, 0, draw},  // one piece each of equal value
    {4, Bishop - Knight, draw},
    {4, Rook - Bishop, draw},
    {4, Rook - Knight, draw},
    {4, Knight - Pawn, draw},
    {4, Bishop - Pawn, draw},
    {4, 2 * Knight, draw},
    {4, Bishop + Knight, KBNK},
    {4, 2 * Bishop, KBBK},
};

// The side with the mating material: the side to move when it holds pieces of the given (White)
// code's type, else the other side.
int strongSide(const Position *position, int whiteCode)
{
    int player = position->player;
    return position->pieces[whiteCode + player] ? player : player ^ 1;
}

int loneKing(const Position *position, int strong)
{
    return bitFirst(position->pieces[WHITE_KING + (strong ^ 1)]);
}

// Steps of the lone king from the nearest edge, and from the nearest corner.
int edgeDistance(int square)
{
    int file = squareFile(square), rank = squareRank(square);
    return std::min(std::min(file, LastLine - file), std::min(rank, LastLine - rank));
}

int cornerDistance(int square)
{
    int file = squareFile(square), rank = squareRank(square);
    return std::max(std::min(file, LastLine - file), std::min(rank, LastLine - rank));
}

// The mating score, truncated toward zero (it is always positive), for the side to move.
int mateScore(const Position *position, int strong, double base, int target)
{
    int score = int(base - LoneKingStep * target - KingsStep * kingsDistance(position));
    return position->player == strong ? score : -score;
}

// Rook or queen: the lone king is driven to any edge.
int edgeMate(const Position *position, int whiteCode, double base)
{
    int strong = strongSide(position, whiteCode);
    return mateScore(position, strong, base, edgeDistance(loneKing(position, strong)));
}

}  // namespace

int egEvaluate(const Position *position, int *score)
{
    int men = bitCount(position->rotatedL90);
    int difference = std::abs(position->material[WHITE] - position->material[BLACK]);
    for (const Ending &ending : endings)
        if (ending.men == men && ending.difference == difference) {
            *score = ending.score(position);
            return 1;
        }
    return 0;
}

int kingsDistance(const Position *position)
{
    return squareDistance(bitFirst(position->pieces[WHITE_KING]), bitFirst(position->pieces[BLACK_KING]));
}

int bishopsCannotMate(Bitboard bishops)
{
    return !(bishops & DarkSquares) || !(bishops & ~DarkSquares);
}

int KRK(const Position *position)
{
    return edgeMate(position, WHITE_ROOK, KRKBase);
}

int KQK(const Position *position)
{
    return edgeMate(position, WHITE_QUEEN, KQKBase);
}

int KBBK(const Position *position)
{
    int strong = strongSide(position, WHITE_BISHOP);
    if (bishopsCannotMate(position->pieces[WHITE_BISHOP + strong]))
        return 0;
    return mateScore(position, strong, KBBKBase, cornerDistance(loneKing(position, strong)));
}

// The lone king is driven to a corner of the bishop's square colour.
int KBNK(const Position *position)
{
    int strong = strongSide(position, WHITE_BISHOP);
    int king = loneKing(position, strong);
    bool dark = position->pieces[WHITE_BISHOP + strong] & DarkSquares;
    int target = dark ? std::min(squareDistance(king, A1), squareDistance(king, H8))
                      : std::min(squareDistance(king, A8), squareDistance(king, H1));
    return mateScore(position, strong, KBNKBase, target);
}
