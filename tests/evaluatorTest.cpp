#include "evaluator.h"

#include "egevaluator.h"
#include "evalTestSupport.h"
#include "piece.h"
#include "square.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_OWNS_MALLOC 1
#endif
#endif

namespace {

// Heap allocations of the whole process while counting is on.
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocations{0};

// Called by the counting malloc family below, which a sanitizer's own allocator leaves out.
[[maybe_unused]] void noteAllocation()
{
    if (countingAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Without a sanitizer, this program's malloc family counts each call and hands it on to the C
// library's allocator (GLib's and operator new's allocations all pass through here). Windows' C
// library has no such entry points to hand them on to.
#if !defined(SANITIZER_OWNS_MALLOC) && !defined(_WIN32)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void *realloc(void *memory, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc(memory, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **memory, size_t alignment, size_t size) noexcept
{
    noteAllocation();
    *memory = __libc_memalign(alignment, size);
    return *memory ? 0 : ENOMEM;
}
}
#endif

namespace {

class EvaluatorTest : public EvalTest {};

constexpr int FullWindow = 30000;

// The record as evalMaterial leaves it, with the running scores and the later components' fields
// cleared, so that one component's own contribution can be read off.
EvalInfo componentInfo(const Position &position)
{
    EvalInfo info;
    evalMaterial(&position, &info);
    info.opening = info.endgame = 0;
    info.passedPawns[WHITE] = info.passedPawns[BLACK] = 0;
    info.kingAttackers[WHITE] = info.kingAttackers[BLACK] = 0;
    info.kingAttackUnits[WHITE] = info.kingAttackUnits[BLACK] = 0;
    return info;
}

Bitboard squares(std::initializer_list<int> list)
{
    Bitboard set = 0;
    for (int square : list)
        set |= bitOf(square);
    return set;
}

struct ComponentCase {
    const char *fen;
    int opening;
    int endgame;
};

// Runs one component on its own and checks what it added; hands the record back for more checks.
EvalInfo expectComponent(void (*component)(const Position *, EvalInfo *), const ComponentCase &c)
{
    SCOPED_TRACE(c.fen);
    Position position = fenPosition(c.fen);
    EvalInfo info = componentInfo(position);
    component(&position, &info);
    EXPECT_EQ(info.opening, c.opening);
    EXPECT_EQ(info.endgame, c.endgame);
    return info;
}

// A query about a square of a position for a colour, and the answer expected.
struct SquareCase {
    const char *fen;
    int square, colour, expected;
};

void expectSquareQuery(int (*query)(const Position *, int, int), std::initializer_list<SquareCase> cases)
{
    for (const SquareCase &c : cases) {
        Position position = fenPosition(c.fen);
        EXPECT_EQ(query(&position, c.square, c.colour), c.expected) << c.fen;
    }
}

TEST_F(EvaluatorTest, MaterialPhaseAndKingAttackability)
{
    struct Case {
        const char *fen;
        int endgameWeight, opening, endgame;
        int attackable[2];
        int pieceMaterial[2];
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0, 0, 0, {1, 1}, {3275, 3275}},
        // One minor piece gone: 23 phase units.
        {"r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 11, 325, 325, {1, 1}, {3275, 2950}},
        {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", 256, 0, 0, {0, 0}, {0, 0}},
        // Three promoted queens: more than 24 units still weigh 0.
        {"rnbqkbnr/pppppppp/8/8/8/8/QQQ5/RNBQKBNR w kq -", 0, 2365, 2205, {1, 1}, {6200, 3275}},
        // Two bishops on dark squares still make a pair.
        {"4k3/8/8/8/8/4B3/8/2B1K3 w - -", 235, 700, 700, {0, 0}, {650, 0}},
        // A queen and one more piece make the enemy king attackable; a queen alone does not.
        {"4k3/8/8/8/8/8/8/1N1QK3 w - -", 203, 1300, 1300, {0, 1}, {1300, 0}},
        {"3qk3/8/8/8/8/8/8/4K3 w - -", 213, -975, -975, {0, 0}, {0, 975}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        EvalInfo info;
        evalMaterial(&position, &info);
        EXPECT_EQ(info.endgameWeight, c.endgameWeight);
        EXPECT_EQ(info.opening, c.opening);
        EXPECT_EQ(info.endgame, c.endgame);
        EXPECT_EQ(info.kingAttackable[WHITE], c.attackable[WHITE]);
        EXPECT_EQ(info.kingAttackable[BLACK], c.attackable[BLACK]);
        EXPECT_EQ(info.pieceMaterial[WHITE], c.pieceMaterial[WHITE]);
        EXPECT_EQ(info.pieceMaterial[BLACK], c.pieceMaterial[BLACK]);
    }
}

TEST_F(EvaluatorTest, Patterns)
{
    const ComponentCase cases[] = {
        {"4k3/B7/1p6/8/8/8/8/4K3 w - -", -100, -100},
        {"1B2k3/B1p5/1p6/8/8/8/8/4K3 w - -", -100, -100},  // both squares of one cell fire once
        {"4k3/8/B7/1p6/8/8/8/4K3 w - -", -50, -50},
        {"4k3/8/8/8/8/6P1/7b/4K3 w - -", 100, 100},
        {"4k3/8/8/8/8/8/3P4/2B1K3 w - -", 0, 0},
        {"4k3/8/8/8/8/3N4/3P4/2B1K3 w - -", -60, 0},  // blocked pawn and blocked bishop
        {"4k3/8/8/8/8/4n3/4P3/4KB2 w - -", -60, 0},
        {"4kb2/4p3/4P3/8/8/8/8/4K3 w - -", 60, 0},
        {"4k3/8/8/8/8/8/8/6KR w - -", -50, 0},
        {"4k3/8/8/8/8/8/8/5KR1 w - -", -50, 0},
        {"rk6/8/8/8/8/8/8/4K3 w - -", 50, 0},
    };
    for (const ComponentCase &c : cases)
        expectComponent(evalPatterns, c);
}

TEST_F(EvaluatorTest, PieceActivity)
{
    const ComponentCase cases[] = {
        {"k7/8/8/8/3N4/8/8/7K w - -", 16, 16},          // eight knight moves
        {"k7/8/8/8/8/8/8/N6K w - -", -8, -8},           // two
        {"k7/8/8/3N4/2P1P3/8/8/7K w - -", 36, 16},      // outpost guarded by two pawns counts twice
        {"k7/8/8/N7/1P6/8/8/7K w - -", 0, 0},           // no outpost on the edge
        {"k7/8/8/8/8/8/P7/RK6 w - -", -24, -38},        // rook shut in on a closed file
        {"k7/8/8/8/8/8/8/R6K b - -", 22, 34},           // open file; the enemy king's square is a target
        {"k7/8/8/p7/8/8/8/R6K w - -", 6, 12},           // semi-open file
        {"4k3/R7/8/8/8/8/8/7K w - -", 44, 78},          // seventh rank against a king on the eighth
        {"4k3/8/8/8/8/8/8/3QRK2 b - -", 32, 12},        // rook on the attackable king's file
        {"4k3/8/8/8/8/8/8/Q2R1K2 w - -", 25, 21},       // rook on the file next to it
        {"4k3/8/8/8/8/8/8/4RK2 b - -", 18, 26},         // no king-file bonus without a queen
        {"7k/8/8/8/8/8/8/Q6K b - -", -4, -4},           // queen far from the king
        {"K7/8/8/8/8/8/6Q1/7k b - -", 8, 8},            // queen diagonally next to it
    };
    for (const ComponentCase &c : cases)
        expectComponent(evalPieces, c);
}

TEST_F(EvaluatorTest, KingAttackersCounted)
{
    struct Case {
        const char *fen;
        int attackers[2], units[2];
    };
    const Case cases[] = {
        {"6k1/8/8/5N2/8/8/8/Q5K1 w - -", {0, 2}, {0, 5}},
        {"6k1/8/8/8/8/2P5/1B6/6K1 w - -", {0, 0}, {0, 0}},  // the bishop's diagonal is blocked
        {"6k1/8/8/8/8/8/1B6/6K1 w - -", {0, 1}, {0, 1}},
        {"6k1/8/8/8/8/8/8/5RK1 w - -", {0, 1}, {0, 2}},
        {"5rk1/8/8/8/8/8/8/6K1 w - -", {1, 0}, {2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        EvalInfo info = componentInfo(position);
        evalPieces(&position, &info);
        for (int colour : {WHITE, BLACK}) {
            EXPECT_EQ(info.kingAttackers[colour], c.attackers[colour]);
            EXPECT_EQ(info.kingAttackUnits[colour], c.units[colour]);
        }
    }
}

TEST_F(EvaluatorTest, PawnStructure)
{
    struct Case {
        const char *fen;
        int opening, endgame;
        Bitboard passed[2];
    };
    const Case cases[] = {
        // a3 doubled; a2 isolated behind it, a3 isolated and open.
        {"7k/8/8/8/8/P7/P7/7K w - -", -40, -60, {squares({A3}), 0}},
        // b2 catches up with c4 by its double step...
        {"7k/8/8/8/2P5/8/1P6/7K w - -", 0, 0, {squares({B2, C4}), 0}},
        // ...unless c5 watches b4: backward and open; c5 isolated.
        {"7k/8/8/2p5/2P5/8/1P6/7K w - -", -6, 10, {0, 0}},
        // e4 is a candidate: +10/+20; d6 and f6 are isolated.
        {"7k/8/3p1p2/8/4P3/3P1P2/8/7K w - -", 30, 60, {0, 0}},
        {"7k/8/8/3P4/8/8/8/7K w - -", -20, -20, {squares({D5}), 0}},  // isolated passer
        // d3 cannot step up beside e4 past a pawn on d4...
        {"7k/8/8/8/3pP3/3P4/8/7K w - -", 2, 10, {squares({E4}), 0}},
        // ...but a piece there does not hold it back.
        {"7k/8/8/8/3nP3/3P4/8/7K w - -", 0, 0, {squares({D3, E4}), 0}},
        // d2 cannot step up beside c3 while e4 watches d3.
        {"7k/8/8/8/4p3/2P5/3P4/7K w - -", 4, 10, {squares({C3}), 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        EvalInfo info = expectComponent(evalPawns, {c.fen, c.opening, c.endgame});
        EXPECT_EQ(info.passedPawns[WHITE], c.passed[WHITE]);
        EXPECT_EQ(info.passedPawns[BLACK], c.passed[BLACK]);
    }
}

TEST_F(EvaluatorTest, RankScaling)
{
    struct Case {
        int min, max;
        int byRank[6];  // relative ranks 2..7
    };
    const Case cases[] = {
        {5, 55, {5, 5, 10, 20, 35, 55}},
        {10, 110, {10, 10, 20, 40, 70, 110}},
        {10, 70, {10, 10, 16, 28, 46, 70}},
    };
    for (const Case &c : cases)
        for (int rank = 1; rank <= 6; rank++)
            EXPECT_EQ(quad(c.min, c.max, rank), c.byRank[rank - 1]) << c.min << ".." << c.max << " rank " << rank;
}

TEST_F(EvaluatorTest, ShelterOfOneFile)
{
    struct Case {
        const char *fen;
        int file, rank, colour, penalty;
    };
    const Case cases[] = {
        {"k7/8/8/8/8/8/6P1/K7 w - -", 6, 0, WHITE, 0},
        {"k7/8/8/8/8/6P1/8/K7 w - -", 6, 0, WHITE, 11},
        {"k7/8/8/8/6P1/8/8/K7 w - -", 6, 0, WHITE, 20},
        {"k7/8/8/6P1/8/8/8/K7 w - -", 6, 0, WHITE, 27},
        {"k7/8/6P1/8/8/8/8/K7 w - -", 6, 0, WHITE, 32},
        {"k7/6P1/8/8/8/8/8/K7 w - -", 6, 0, WHITE, 35},
        {"k7/8/8/8/8/8/8/K7 w - -", 6, 0, WHITE, 36},
        {"k7/8/8/8/6P1/8/6P1/K7 w - -", 6, 0, WHITE, 0},  // the pawn nearest the king counts
        {"k7/8/8/8/8/8/6P1/K7 w - -", 6, 2, WHITE, 36},   // a pawn behind the king's rank does not
        {"k7/8/8/8/8/6P1/8/K7 w - -", 6, 2, WHITE, 11},   // one on it does
        {"k7/8/6p1/8/8/8/8/K7 w - -", 6, 7, BLACK, 11},
    };
    for (const Case &c : cases) {
        Position position = fenPosition(c.fen);
        EXPECT_EQ(shelterFile(&position, c.file, c.rank, c.colour), c.penalty) << c.fen;
    }
}

TEST_F(EvaluatorTest, StormOfOneFile)
{
    struct Case {
        const char *fen;
        int colour, penalty;
    };
    const Case cases[] = {
        {"k7/8/8/6p1/8/8/8/K7 w - -", WHITE, 10},
        {"k7/8/8/8/6p1/8/8/K7 w - -", WHITE, 20},
        {"k7/8/8/8/8/6p1/8/K7 w - -", WHITE, 30},
        {"k7/8/6p1/8/8/8/8/K7 w - -", WHITE, 0},
        {"k7/8/8/8/8/8/6p1/K7 w - -", WHITE, 0},
        {"k7/8/8/6p1/8/6p1/8/K7 w - -", WHITE, 30},  // only the most advanced pawn counts
        {"k7/8/8/6p1/8/8/6p1/K7 w - -", WHITE, 0},
        {"k7/8/8/8/6P1/8/8/K7 w - -", BLACK, 10},
    };
    for (const Case &c : cases) {
        Position position = fenPosition(c.fen);
        EXPECT_EQ(stormFile(&position, 6, c.colour), c.penalty) << c.fen;
    }
}

TEST_F(EvaluatorTest, ShelterOfASquare)
{
    expectSquareQuery(shelterSquare, {
        {"6k1/8/8/8/7P/5P2/6P1/6K1 w - -", G1, WHITE, 31},  // 2 x 0 (g2) + 11 (f3) + 20 (h4)
        {"6k1/8/8/7p/5p1P/5P2/6P1/6K1 w - -", G1, WHITE, 61},  // plus storms on f and h
        {"6k1/8/8/8/8/8/5PPP/6K1 w - -", G1, WHITE, 11},    // an intact shield is not free
        {"k7/8/8/8/8/7p/8/K7 w - -", A1, WHITE, 108},        // a- and b-files only
        {"k7/8/8/8/8/1p6/8/K7 w - -", A1, WHITE, 138},
    });
}

TEST_F(EvaluatorTest, KingSafety)
{
    struct Case {
        const char *fen;
        int opening;
        int whiteAttackable;  // after the shield rule
    };
    const Case cases[] = {
        // Both castlings open: the king-side shelter 11 averaged with e1's 108.
        {"r2qk3/8/8/8/8/8/5PPP/4K3 w KQ -", -59, 1},
        {"r2qk3/8/8/8/8/8/5PPP/4K3 w K -", -59, 1},
        {"r2qk3/8/8/8/8/8/5PPP/4K3 w Q -", -108, 1},
        {"r2qk3/8/8/8/8/8/5PPP/4K3 w - -", -108, 1},
        // The shield of a castled king drops the shelter, not the storms.
        {"r2qk3/8/8/8/8/8/5PPP/6K1 w - -", 0, 0},
        {"r2qk3/8/8/8/6p1/8/5PPP/6K1 w - -", -20, 0},
        {"r2qk3/8/8/8/7P/5P2/6P1/6K1 w - -", -31, 1},
        // Without a queen and a second piece the opponent cannot attack: storms only.
        {"r3k3/8/8/8/6p1/8/6PP/6K1 w - -", -20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        EvalInfo info = componentInfo(position);
        evalKing(&position, &info);
        EXPECT_EQ(info.opening, c.opening);
        EXPECT_EQ(info.endgame, 0);
        EXPECT_EQ(info.kingAttackable[WHITE], c.whiteAttackable);
    }
}

TEST_F(EvaluatorTest, KingAttackWeights)
{
    struct Case {
        int attackers, units, penalty;
    };
    const Case cases[] = {{1, 1, 0}, {2, 2, 20}, {5, 8, 150}, {15, 4, 80}, {20, 4, 80}};
    Position position = fenPosition("4k3/8/8/8/8/8/8/4K3 w - -");
    for (const Case &c : cases) {
        EvalInfo info = componentInfo(position);
        info.kingAttackers[WHITE] = c.attackers;
        info.kingAttackUnits[WHITE] = c.units;
        evalKing(&position, &info);
        EXPECT_EQ(info.opening, -c.penalty) << c.attackers << " attackers, " << c.units << " units";
    }
}

TEST_F(EvaluatorTest, RuleOfTheSquare)
{
    expectSquareQuery(unstoppablePasser, {
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", E2, WHITE, 0},
        {"7k/8/P7/8/8/8/8/4K3 b - -", A6, WHITE, 1},
        {"7k/R7/P7/8/8/8/8/4K3 b - -", A6, WHITE, 0},  // own rook in front
        {"4k3/8/8/8/P7/8/8/7K w - -", A4, WHITE, 0},
        {"5k2/8/8/8/P7/8/8/7K b - -", A4, WHITE, 0},  // a step less when the king is to move
        {"5k2/8/8/8/P7/8/8/7K w - -", A4, WHITE, 1},
        {"7k/8/8/8/8/7p/8/K7 w - -", H3, BLACK, 1},
        {"k7/7p/8/8/8/8/8/2K5 b - -", H7, BLACK, 0},  // counted from its third rank
        {"k7/7p/8/8/8/8/8/1K6 b - -", H7, BLACK, 1},
    });
}

TEST_F(EvaluatorTest, KingEscort)
{
    expectSquareQuery(kingPasser, {
        {"8/1K6/P7/8/8/8/8/7k w - -", A6, WHITE, 1},
        {"8/K7/P7/8/8/8/8/7k w - -", A6, WHITE, 0},  // in front of a rook's pawn
        {"8/8/PK6/8/8/8/8/7k w - -", A6, WHITE, 0},  // not yet on the seventh
        {"1K6/8/P7/8/8/8/8/7k w - -", A6, WHITE, 0},  // not next to the pawn
        {"2K5/1P6/8/8/8/8/8/7k w - -", B7, WHITE, 1},
        {"K7/8/8/8/8/7p/6k1/8 b - -", H3, BLACK, 1},
    });
}

TEST_F(EvaluatorTest, PassedPawns)
{
    struct Case {
        const char *fen;
        Bitboard passed[2];
        int opening, endgame;
    };
    const Case cases[] = {
        // Unstoppable: swing 920 - 5 x 6 + 20 x 7.
        {"7k/8/P7/8/8/8/8/4K3 b - -", {squares({A6}), 0}, 46, 640},
        // A knight can stop it: swing 120 - 30 + 140.
        {"7k/8/P7/8/8/8/8/4K2n b - -", {squares({A6}), 0}, 46, 158},
        // Escorted by its king though the enemy king is in the square: 920 - 5 + 40.
        {"8/1K6/P7/2k5/8/8/8/8 b - -", {squares({A6}), 0}, 46, 594},
        {"8/8/P7/2k5/8/8/8/3K4 b - -", {squares({A6}), 0}, 46, 98},
        // On its second rank a passer earns the minimum whatever the kings do.
        {"7k/8/8/8/8/8/P7/4K3 w - -", {squares({A2}), 0}, 10, 20},
        {"7k/p7/8/8/8/8/8/4K3 w - -", {0, squares({A7})}, -10, -20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        EvalInfo info = componentInfo(position);
        info.passedPawns[WHITE] = c.passed[WHITE];
        info.passedPawns[BLACK] = c.passed[BLACK];
        evalPasser(&position, &info);
        EXPECT_EQ(info.opening, c.opening);
        EXPECT_EQ(info.endgame, c.endgame);
    }
}

TEST_F(EvaluatorTest, StartPositionScoresTheTempo)
{
    for (const char *fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"}) {
        SCOPED_TRACE(fen);
        Position position = fenPosition(fen);
        EvalTrace trace;
        EXPECT_EQ(evaluate(&position, -FullWindow, FullWindow, &trace), 20);
        EXPECT_EQ(trace.endgameWeight, 0);
        for (int component = 0; component < TRACE_COMPONENTS; component++)
            if (component != TRACE_TEMPO) {
                EXPECT_EQ(trace.opening[component], 0) << component;
            }
    }
}

TEST_F(EvaluatorTest, RecognisedEndingsEndTheEvaluation)
{
    struct Case {
        const char *fen;
        int score;
    };
    const Case cases[] = {
        {"8/8/8/3k4/8/8/8/7K w - -", 0},
        {"8/8/8/3k4/8/8/8/R6K w - -", 967},
        {"8/8/8/3k4/8/8/8/R6K b - -", -967},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        Position position = fenPosition(c.fen);
        EvalTrace trace;
        EXPECT_EQ(evaluate(&position, -FullWindow, FullWindow, &trace), c.score);
        for (int component = TRACE_PSQT; component < TRACE_COMPONENTS; component++) {
            EXPECT_EQ(trace.opening[component], 0) << component;
            EXPECT_EQ(trace.endgame[component], 0) << component;
        }
    }
}

// The score is the blend of the component sums, truncated toward zero, for the side to move.
TEST_F(EvaluatorTest, ScoreBlendsTheComponentsTowardZero)
{
    bool negativeRemainder = false;
    for (const std::string &fen : suiteFens()) {
        SCOPED_TRACE(fen);
        Position position = fenPosition(fen);
        int recognised;
        if (bitCount(position.rotatedL90) <= 4 && egEvaluate(&position, &recognised))
            continue;
        EvalTrace trace;
        int score = evaluate(&position, -FullWindow, FullWindow, &trace);
        long opening = 0, endgame = 0;
        for (int component = 0; component < TRACE_COMPONENTS; component++) {
            opening += trace.opening[component];
            endgame += trace.endgame[component];
        }
        long w = trace.endgameWeight, sum = (256 - w) * opening + w * endgame;
        negativeRemainder |= sum < 0 && sum % 256 != 0;
        int blended = int(std::trunc(double(sum) / 256));
        ASSERT_EQ(score, position.player == WHITE ? blended : -blended);
    }
    EXPECT_TRUE(negativeRemainder) << "no position exercised the rounding of a negative blend";
}

TEST_F(EvaluatorTest, LazyExitOutsideTheWindow)
{
    // Queens and a knight pair exchanged: the endgame weight allows the lazy exit.
    Position position = fenPosition("r1b1kb1r/pppp1ppp/2n5/4p3/3PP3/5N2/PPP2PPP/R1B1KB1R w KQkq -");
    int full = evaluate(&position, -FullWindow, FullWindow);
    EvalTrace trace;
    int lazy = evaluate(&position, -FullWindow - 1, -FullWindow, &trace);
    ASSERT_NE(lazy, full);
    for (int component : {TRACE_PIECES, TRACE_KING, TRACE_PASSERS})
        EXPECT_EQ(trace.opening[component], 0) << component;
    // The margin is inclusive on both sides of the window.
    EXPECT_EQ(evaluate(&position, -FullWindow, lazy - 200), lazy);
    EXPECT_EQ(evaluate(&position, -FullWindow, lazy - 199), full);
    EXPECT_EQ(evaluate(&position, lazy + 200, FullWindow), lazy);
    EXPECT_EQ(evaluate(&position, lazy + 199, FullWindow), full);

    // With every piece on the board the window is never trusted.
    Position start = fenPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    EXPECT_EQ(evaluate(&start, -FullWindow - 1, -FullWindow), evaluate(&start, -FullWindow, FullWindow));
}

// The cache gives what evaluate gives for every window, whatever its slot already holds for the
// position: nothing, only the score the lazy exit tests (the exit was taken), or both scores. Each
// position's windows run in that order and back, the margin's edges included.
TEST_F(EvaluatorTest, CachedEvaluationAnswersAsEvaluate)
{
    for (const std::string &fen : suiteFens()) {
        SCOPED_TRACE(fen);
        Position position = fenPosition(fen);
        int lazy = evaluate(&position, -FullWindow - 1, -FullWindow);
        const std::pair<int, int> windows[] = {
            {-FullWindow - 1, -FullWindow}, {FullWindow, FullWindow + 1}, {-FullWindow, FullWindow},
            {-FullWindow, lazy - 200},      {-FullWindow, lazy - 199},    {lazy + 200, FullWindow},
            {lazy + 199, FullWindow},       {lazy - 1, lazy + 1},         {-FullWindow - 1, -FullWindow},
        };
        for (auto [alpha, beta] : windows)
            ASSERT_EQ(evaluateCached(&position, alpha, beta), evaluate(&position, alpha, beta)) << alpha << " " << beta;
    }
}

TEST_F(EvaluatorTest, EvaluateAllocatesNothing)
{
#ifdef SANITIZER_OWNS_MALLOC
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
#endif
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C library has no allocator entry points to count through";
#endif
    for (const std::string &fen : suiteFens()) {
        Position position = fenPosition(fen);
        EvalTrace trace;
        countingAllocations = true;
        for (int window : {1, FullWindow}) {
            evaluate(&position, -window, window);
            evaluate(&position, -window, window, &trace);
        }
        countingAllocations = false;
    }
    EXPECT_EQ(allocations.load(), 0);

    // The count sees an allocation when there is one.
    countingAllocations = true;
    g_free(g_malloc(1));
    countingAllocations = false;
    EXPECT_EQ(allocations.load(), 1);
}

// A position and its colour-flipped mirror score the same for the side to move, and every component
// changes sign.
void expectMirroredAlike(const Position &position)
{
    Position mirror = mirrorPosition(position);
    EvalTrace trace, mirrorTrace;
    ASSERT_EQ(evaluate(&position, -FullWindow, FullWindow, &trace),
              evaluate(&mirror, -FullWindow, FullWindow, &mirrorTrace));
    for (int component = 0; component < TRACE_COMPONENTS; component++) {
        ASSERT_EQ(trace.opening[component], -mirrorTrace.opening[component]) << component;
        ASSERT_EQ(trace.endgame[component], -mirrorTrace.endgame[component]) << component;
    }
    for (int window : {1, 50, 300})
        ASSERT_EQ(evaluate(&position, -window, window), evaluate(&mirror, -window, window)) << window;
}

TEST_F(EvaluatorTest, MirroredSuitePositionsScoreAlike)
{
    for (const std::string &fen : suiteFens()) {
        SCOPED_TRACE(fen);
        ASSERT_NO_FATAL_FAILURE(expectMirroredAlike(fenPosition(fen)));
    }
}

TEST_F(EvaluatorTest, MirroredPlayoutPositionsScoreAlike)
{
    randomPlayouts(40, 120, [](const Position &position, int game, int ply) {
        SCOPED_TRACE(testing::Message() << "game " << game << ", ply " << ply);
        expectMirroredAlike(position);
    });
}

}  // namespace
