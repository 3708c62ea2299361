#include "egevaluator.h"

#include "evalTestSupport.h"
#include "square.h"

namespace {

class EgEvaluatorTest : public EvalTest {};

TEST_F(EgEvaluatorTest, RecognisedEndings)
{
    struct Case {
        const char *fen;
        int recognised, score;
    };
    const Case cases[] = {
        {"8/8/8/3k4/8/8/8/7K w - -", 1, 0},
        {"8/8/8/3k4/8/8/8/N6K w - -", 1, 0},
        {"8/8/8/3k4/8/8/8/B6K b - -", 1, 0},
        // The lone king on d4, three steps from the edge, four from the other king: 1080 - 67.5 - 45.
        {"8/8/8/8/3k4/8/8/R6K w - -", 1, 967},
        {"8/8/8/8/3k4/8/8/R6K b - -", 1, -967},
        {"8/8/8/8/3K4/8/8/r6k b - -", 1, 967},
        // The lone king in a corner, two steps from the other king: 1170 - 22.5.
        {"k7/2K5/8/8/8/8/7Q/8 w - -", 1, 1147},
        // Bishop and knight: on a dark bishop's wrong corner h1 the lone king is seven steps from
        // the right ones; on a1 it is at home.
        {"8/8/8/8/8/8/5K2/1NB4k w - -", 1, 720},
        {"8/8/8/8/4N3/8/2K5/k1B5 w - -", 1, 877},
        {"8/8/8/8/8/8/5K2/1N3B1k w - -", 1, 877},
        // Two bishops of both colours mate; two of one colour do not.
        {"8/8/8/3k4/8/8/8/2B2BK1 w - -", 1, 877},
        {"8/8/8/3k4/8/8/3B4/2B3K1 w - -", 1, 0},
        // One piece each, or what cannot win against a lesser piece.
        {"8/4n3/8/3k4/8/8/8/N6K w - -", 1, 0},
        {"8/4n3/8/3k4/8/8/8/B6K w - -", 1, 0},
        {"8/4b3/8/3k4/8/8/8/R6K w - -", 1, 0},
        {"8/4n3/8/3k4/8/8/8/R6K w - -", 1, 0},
        {"8/4p3/8/3k4/8/8/8/N6K w - -", 1, 0},
        {"8/4p3/8/3k4/8/8/8/B6K w - -", 1, 0},
        {"8/8/8/3k4/8/8/8/NN5K w - -", 1, 0},
        {"8/4p3/8/3k4/8/8/4P3/7K w - -", 1, 0},
        {"8/4q3/8/3k4/8/8/8/Q6K w - -", 1, 0},
        {"8/4b3/8/3k4/8/8/8/Q6K w - -", 1, 0},  // queen against bishop: no pair of bishops to mate with
        // Not recognised: the full evaluation runs.
        {"8/8/8/3k4/8/8/4P3/7K w - -", 0, 0},
        {"8/8/8/3k4/8/8/4P3/R6K w - -", 0, 0},
        {"8/4r3/8/3k4/8/8/8/Q6K w - -", 0, 0},
        {"8/4p3/8/3k4/8/8/4P3/R6K w - -", 0, 0},  // a rook up, but five men
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        int score = c.score + 1;
        ASSERT_EQ(egEvaluate(&position, &score), c.recognised);
        if (c.recognised)
            EXPECT_EQ(score, c.score);
        else
            EXPECT_EQ(score, c.score + 1) << "an unrecognised ending writes no score";
    }
}

TEST_F(EgEvaluatorTest, KingsDistance)
{
    struct Case {
        const char *fen;
        int distance;
    };
    const Case cases[] = {
        {"8/8/8/8/3k4/8/8/7K w - -", 4},
        {"k7/8/8/8/8/8/8/7K w - -", 7},
    };
    for (const Case &c : cases) {
        Position position = fenPosition(c.fen);
        EXPECT_EQ(kingsDistance(&position), c.distance) << c.fen;
    }
    // No FEN sets kings side by side, so that record is built piece by piece.
    Position touching;
    emptyPosition(&touching);
    addPiece(&touching, BLACK_KING, A1);
    addPiece(&touching, WHITE_KING, B1);
    EXPECT_EQ(kingsDistance(&touching), 1);
}

TEST_F(EgEvaluatorTest, BishopsOfOneColour)
{
    struct Case {
        Bitboard bishops;
        int cannotMate;
    };
    const Case cases[] = {
        {0, 1},
        {bitOf(C1), 1},
        {bitOf(C1) | bitOf(D2), 1},
        {bitOf(C1) | bitOf(F1), 0},
        {bitOf(A8) | bitOf(H1), 1},
        {bitOf(A1) | bitOf(H8) | bitOf(A8), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bishopsCannotMate(c.bishops), c.cannotMate) << c.bishops;
}

}  // namespace
