#include "wdl.h"

#include "bit.h"
#include "egbb.h"
#include "movedo.h"
#include "piece.h"
#include "search.h"

#include <algorithm>
#include <cmath>

int32_t wdlShow = 0;

namespace {

// The fitted model: a and b in score units, polynomials in x = material / WdlMaterialScale with
// the lowest power first, the material clamped to the range of the games fitted. scripts/wdl-fit.py
// writes the lines between the marks, and scripts/wdl-check.py reads them.
// wdl-fit: begin
// Fitted by scripts/wdl-fit.py on 2902 games (10+0.1), 310815 positions, |score| <= 1000.
constexpr int WdlMaterialMin = 4;
constexpr int WdlMaterialMax = 78;
constexpr double WdlA[] = {387.023, -1434.01, 2070.88, -963.859};
constexpr double WdlB[] = {135.126, -329.258, 472.433, -162.467};
// wdl-fit: end

// All the material of the start position.
constexpr double WdlMaterialScale = 78;

// a above zero keeps W(s) + L(s) below the whole, so the rounded rates leave a draw rate of at
// least zero; b above zero keeps W rising with the score.
constexpr double WdlLeastA = 1;
constexpr double WdlLeastB = 1;

constexpr int PerMille = 1000;

// Material by piece type: none, pawn, knight, bishop, rook, queen, king.
constexpr int wdlPieceMaterial[KING + 1] = {0, 1, 3, 3, 5, 9, 0};

// The polynomial with the coefficients, lowest power first, at x.
template <size_t count>
double wdlPolynomial(const double (&coefficients)[count], double x)
{
    double value = 0;
    for (size_t i = count; i-- > 0;)
        value = value * x + coefficients[i];
    return value;
}

// The win rate per mille at a score, rounded to the nearest whole.
int wdlWinRate(double score, double a, double b)
{
    return int(std::lround(PerMille / (1 + std::exp((a - score) / b))));
}

// 1 with the bitbases' value of the position after the move, from the mover's point of view.
int wdlBitbaseValue(Position *root, Move move, int *value)
{
    if (!egbbIsLoaded() || !moveDo(root, move))
        return 0;
    int found = egbbValue(root, value);
    moveUndo(root);
    *value = -*value;  // the library answers for the side to move after the move
    return found;
}

}  // namespace

int wdlMaterial(const Position *position)
{
    int material = 0;
    for (int type = PAWN; type < KING; type++)
        material += wdlPieceMaterial[type] *
                    bitCount(position->pieces[2 * type + WHITE] | position->pieces[2 * type + BLACK]);
    return material;
}

Wdl wdlFromScore(int score, int material)
{
    double x = std::clamp(material, WdlMaterialMin, WdlMaterialMax) / WdlMaterialScale;
    double a = std::max(wdlPolynomial(WdlA, x), WdlLeastA);
    double b = std::max(wdlPolynomial(WdlB, x), WdlLeastB);
    int win = wdlWinRate(score, a, b);
    int loss = wdlWinRate(-score, a, b);
    return {win, PerMille - win - loss, loss};
}

Wdl wdlOfLine(Position *root, Move move, int score)
{
    if (score > MateReportBound)
        return {PerMille, 0, 0};
    if (score < -MateReportBound)
        return {0, 0, PerMille};
    int value;
    if (wdlBitbaseValue(root, move, &value)) {
        if (value > 0)
            return {PerMille, 0, 0};
        if (value < 0)
            return {0, 0, PerMille};
        return {0, PerMille, 0};
    }
    return wdlFromScore(score, wdlMaterial(root));
}
