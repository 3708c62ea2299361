#include "init.h"
#include "legalMove.h"
#include "level.h"
#include "movedo.h"
#include "movegenerator.h"
#include "piece.h"
#include "position.h"
#include "searchSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using Lines = SearchSession::Lines;

// A clock long enough that a level's node limit, not its time, ends every search.
const char *const LongClock = "go wtime 600000 btime 600000";

// A blitz clock: its budget ends the searches at full strength.
const char *const BlitzClock = "go wtime 20000 btime 20000 winc 100 binc 100";

// Positions of every phase, each with several reasonable moves.
const char *const Positions[] = {
    "startpos",
    "fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "fen r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10",
    "fen 8/5pk1/6p1/3R4/5P2/6PK/r7/8 b - - 0 40",
};

class LevelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        random = g_rand_new_with_seed(0);
        init(random);
    }

    static void TearDownTestSuite() { g_rand_free(random); }

    void SetUp() override { position = positionNew(); }
    void TearDown() override { positionFree(position); }

    static GRand *random;
    Position *position = nullptr;
};

GRand *LevelTest::random = nullptr;

// The move of a "bestmove" line.
std::string answerMove(const Lines &lines)
{
    auto line = bestMoveLine(lines);
    if (!line)
        return {};
    std::string rest = line->substr(std::string("bestmove ").size());
    return rest.substr(0, rest.find(' '));
}

// The lines of a search without the figures that depend on time.
Lines withoutTimes(const Lines &lines)
{
    static const std::regex times(" (time|nps) [0-9]+");
    Lines kept;
    for (const std::string &line : lines)
        kept.push_back(std::regex_replace(line, times, ""));
    return kept;
}

// An engine without its book, its strength limited to the rating, its noise seeded.
void limit(SearchSession &engine, int elo, int seed)
{
    engine.send("setoption name OwnBook value false");
    engine.send("setoption name UCI_LimitStrength value true");
    engine.send("setoption name UCI_Elo value " + std::to_string(elo));
    engine.send("setoption name Level Seed value " + std::to_string(seed));
    engine.readLines(4);
}

// The FEN placement of a board given rank 8 first, a blank for an empty square.
std::string placement(const std::string &board)
{
    std::string fen;
    for (int rank = 0; rank < 8; rank++) {
        int empty = 0;
        for (char c : board.substr(rank * 8, 8)) {
            if (c == ' ') {
                empty++;
                continue;
            }
            if (empty)
                fen += char('0' + empty);
            fen += c;
            empty = 0;
        }
        if (empty)
            fen += char('0' + empty);
        if (rank < 7)
            fen += '/';
    }
    return fen;
}

// The engine playing both sides from the start position for the plies given: its moves.
std::vector<std::string> selfPlay(SearchSession &engine, int plies)
{
    std::vector<std::string> moves;
    std::string line = "position startpos moves";
    engine.send("ucinewgame");
    for (int i = 0; i < plies; i++) {
        engine.send(line);
        moves.push_back(answerMove(engine.search({LongClock})));
        line += " " + moves.back();
    }
    return moves;
}

// Each point of rating gives at least the nodes and at most the noise of the point below, the
// noise never worth a minor piece between two leaves; the top of the range is full strength.
TEST_F(LevelTest, SettingsRiseWithTheRating)
{
    LevelSettings lower = levelSettings(LevelEloMin);
    EXPECT_GT(lower.nodes, 0u);
    EXPECT_LT(2 * lower.noise, pieceValue[WHITE_KNIGHT]);
    for (int elo = LevelEloMin + 1; elo < LevelEloMax; elo++) {
        LevelSettings settings = levelSettings(elo);
        EXPECT_GE(settings.nodes, lower.nodes) << elo;
        EXPECT_LE(settings.noise, lower.noise) << elo;
        lower = settings;
    }
    EXPECT_GT(lower.nodes, levelSettings(LevelEloMin).nodes * 1000);
    LevelSettings full = levelSettings(LevelEloMax);
    EXPECT_EQ(full.nodes, 0u);
    EXPECT_EQ(full.noise, 0);
}

// The noise of a search stays within its level's bound, is the same for the same position and
// seed, changes with the seed, and is none with few men on the board or at full strength; the node
// limit is lifted against a bare king.
TEST_F(LevelTest, NoiseAndNodeLimitFollowTheLevel)
{
    const char *const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
        "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10",
        "8/5pk1/6p1/3R4/5P2/6PK/r7/8 b - - 0 40",
        "8/5pk1/6p1/3R4/5P2/6PK/r7/8 w - - 0 40",
    };
    auto noises = [&](int seed) {
        levelSeed = seed;
        levelStart();
        std::vector<int> values;
        for (const char *fen : fens) {
            positionSetFen(position, fen);
            values.push_back(levelNoise(position));
            EXPECT_EQ(levelNoise(position), values.back()) << fen;
            EXPECT_LE(std::abs(values.back()), levelSettings(levelElo).noise) << fen;
        }
        return values;
    };
    levelLimitStrength = 1;
    levelElo = LevelEloMin;
    std::vector<int> first = noises(11);
    EXPECT_NE(first, std::vector<int>(std::size(fens), 0));
    EXPECT_EQ(noises(11), first);
    EXPECT_NE(noises(12), first);

    positionSetFen(position, "8/8/8/k7/8/2KQ4/6P1/8 w - - 0 1");
    EXPECT_EQ(levelNoise(position), 0);
    EXPECT_EQ(levelNodeLimit(position), LevelBareKingNodes);
    positionSetFen(position, fens[0]);
    EXPECT_EQ(levelNodeLimit(position), levelSettings(LevelEloMin).nodes);

    levelLimitStrength = 0;
    EXPECT_EQ(noises(11), std::vector<int>(std::size(fens), 0));
    EXPECT_EQ(levelNodeLimit(position), UINT64_MAX);
    levelSeed = 0;
    levelElo = LevelEloDefault;
}

TEST_F(LevelTest, EveryRatingAnswersALegalMove)
{
    for (int elo : {LevelEloMin, 1250, 1500, 1750, 2000, 2250, LevelEloMax - 1, LevelEloMax}) {
        SearchSession engine;
        limit(engine, elo, 1);
        for (const char *setUp : Positions) {
            engine.send(std::string("position ") + setUp);
            std::string move = answerMove(engine.search({BlitzClock}));
            std::string fen = std::string(setUp) == "startpos"
                                  ? "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
                                  : std::string(setUp).substr(4);
            positionSetFen(position, fen.c_str());
            EXPECT_NE(legalMove(position, move), 0u) << "UCI_Elo " << elo << ", " << setUp << ": " << move;
        }
    }
}

// The same seed plays the same game; another seed, another game: the noise follows the seed.
TEST_F(LevelTest, TheSeedFixesTheGame)
{
    constexpr int Plies = 24;
    SearchSession first, second, other;
    limit(first, LevelEloMin, 7);
    limit(second, LevelEloMin, 7);
    limit(other, LevelEloMin, 8);
    std::vector<std::string> game = selfPlay(first, Plies);
    EXPECT_EQ(selfPlay(second, Plies), game);
    EXPECT_NE(selfPlay(other, Plies), game);
    // A new game with the same seed repeats itself in the same engine: its table starts empty.
    EXPECT_EQ(selfPlay(first, Plies), game);
}

// Limited, the engine searches with one thread whatever "Threads" says, and says so once.
TEST_F(LevelTest, ThreadsAreIgnoredWhileLimited)
{
    SearchSession one, four;
    limit(one, 2000, 3);
    limit(four, 2000, 3);
    four.send("setoption name Threads value 4");
    four.readLines(1);
    for (const char *setUp : Positions) {
        one.send(std::string("position ") + setUp);
        four.send(std::string("position ") + setUp);
        Lines alone = one.search({LongClock});
        Lines threads = four.search({LongClock});
        if (setUp == Positions[0]) {
            ASSERT_FALSE(threads.empty());
            EXPECT_EQ(threads.front(), "info string UCI_LimitStrength: one search thread, Threads 4 ignored");
            threads.erase(threads.begin());
        }
        EXPECT_EQ(withoutTimes(threads), withoutTimes(alone)) << setUp;
    }
}

// With the option off again the engine searches as it does at full strength: the same nodes.
TEST_F(LevelTest, SwitchedOffTheSearchIsFullStrength)
{
    SearchSession fresh, switched;
    limit(switched, LevelEloMin, 5);
    switched.search({"position startpos", LongClock});
    switched.send("setoption name UCI_LimitStrength value false");
    switched.readLines(1);
    fresh.send("setoption name OwnBook value false");
    fresh.readLines(1);
    for (const char *setUp : Positions) {
        fresh.send("ucinewgame");
        switched.send("ucinewgame");
        fresh.send("setoption name Clear Hash");
        switched.send("setoption name Clear Hash");
        std::string command = std::string("position ") + setUp;
        EXPECT_EQ(withoutTimes(switched.search({command, "go depth 7"})), withoutTimes(fresh.search({command, "go depth 7"})))
            << setUp;
    }
}

// A ponder search keeps the level's limit: it stops growing there, and answers only after
// "ponderhit" (or "stop"), with the move it would have played.
TEST_F(LevelTest, PonderingKeepsTheLimit)
{
    using namespace std::chrono_literals;
    SearchSession pondering, direct;
    limit(pondering, 1500, 4);
    limit(direct, 1500, 4);
    pondering.send(std::string("position ") + Positions[2]);
    direct.send(std::string("position ") + Positions[2]);
    pondering.send(std::string(LongClock) + " ponder");
    EXPECT_EQ(countPrefix(pondering.readFor(500ms), "bestmove"), 0u);
    Lines held = pondering.search({"ponderhit"});
    EXPECT_EQ(answerMove(held), answerMove(direct.search({LongClock})));
    pondering.send(std::string(LongClock) + " ponder");
    EXPECT_EQ(countPrefix(pondering.readFor(500ms), "bestmove"), 0u);
    EXPECT_FALSE(answerMove(pondering.search({"stop"})).empty());
}

// From random starts with the strong side to move, the lowest level mates a lone king with king
// and queen, and with king and rook, within the fifty-move rule, playing both sides.
TEST_F(LevelTest, TheLowestLevelMatesTheLoneKing)
{
    constexpr int Starts = 50;
    constexpr int MovesAllowed = 50;
    std::mt19937 draw(2027);
    std::uniform_int_distribution<int> square(0, 63);
    for (char piece : {'Q', 'R'}) {
        SearchSession engine;
        limit(engine, LevelEloMin, 9);
        for (int start = 0; start < Starts; start++) {
            // Kings apart, and the lone king not in check (tried with Black to move, which may be).
            std::string fen;
            for (bool legal = false; !legal;) {
                int whiteKing = square(draw), blackKing = square(draw), strong = square(draw);
                if (whiteKing == blackKing || whiteKing == strong || blackKing == strong ||
                    (std::abs(whiteKing / 8 - blackKing / 8) <= 1 && std::abs(whiteKing % 8 - blackKing % 8) <= 1))
                    continue;
                std::string board(64, ' ');
                board[whiteKing] = 'K', board[blackKing] = 'k', board[strong] = piece;
                fen = placement(board);
                positionSetFen(position, (fen + " b - - 0 1").c_str());
                legal = !position->inCheck;
            }
            fen += " w - - 0 1";
            positionSetFen(position, fen.c_str());
            RootMoveList moves;
            std::string line = "position fen " + fen + " moves";
            engine.send("ucinewgame");
            int ply = 0;
            for (rootMovesGenerate(position, &moves); moves.count && ply < 2 * MovesAllowed;
                 rootMovesGenerate(position, &moves), ply++) {
                engine.send(line);
                std::string text = answerMove(engine.search({LongClock}));
                Move move = legalMove(position, text);
                ASSERT_NE(move, 0u) << fen << " after" << line << ": " << text;
                moveDo(position, move);
                line += " " + text;
            }
            EXPECT_TRUE(moves.count == 0 && position->inCheck && position->player == BLACK)
                << "K" << piece << "K from " << fen << " is not mated:" << line;
        }
    }
}

}  // namespace
