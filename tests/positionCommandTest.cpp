#include "engineProcess.h"

#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const char *const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char *const Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

class PositionCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }
};

// The position a FEN and a list of lower-case move words lead to, played in this process.
Position played(const char *fen, const std::vector<std::string> &moves = {}, bool chess960 = false)
{
    Position position;
    positionSetFen(&position, fen, chess960);
    for (const std::string &word : moves) {
        RootMoveList list;
        rootMovesGenerate(&position, &list);
        Move found = 0;
        for (int i = 0; i < list.count; i++) {
            char text[6];
            moveToString(list.moves[i].move, text);
            if (word == text)
                found = list.moves[i].move;
        }
        EXPECT_NE(found, 0u) << word;
        moveDo(&position, found);
    }
    return position;
}

Lines printout(const Position &position)
{
    ::testing::internal::CaptureStdout();
    positionPrint(&position);
    std::istringstream text(::testing::internal::GetCapturedStdout());
    Lines lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// What "debug" prints after the command, read up to the answer of a following "isready": a
// command that wrote anything of its own shows up in front of the board.
Lines debugAfter(EngineProcess &engine, const std::string &command)
{
    engine.send(command);
    engine.send("debug");
    engine.send("isready");
    Lines lines = engine.readUntil("readyok");
    EXPECT_FALSE(lines.empty() || lines.back() != "readyok") << command;
    if (!lines.empty())
        lines.pop_back();
    return lines;
}

void expectCleanQuit(EngineProcess &engine)
{
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
    EXPECT_EQ(engine.unreadOutput(), "");
}

struct SetUpCase {
    std::string command;
    Position expected;
};

TEST_F(PositionCommandTest, StartposAndFenSetUpThePositionAndPlayTheMoves)
{
    const std::string kiwipete = Kiwipete;
    const SetUpCase cases[] = {
        {"position startpos", played(StartFen)},
        {"position startpos moves", played(StartFen)},
        {"position startpos moves e2e4 e7e5", played(StartFen, {"e2e4", "e7e5"})},
        {"position startpos e2e4", played(StartFen)},
        {"position StartPos MOVES E2E4 E7E5 G1F3", played(StartFen, {"e2e4", "e7e5", "g1f3"})},
        {"POSITION startpos Moves d2d4\r", played(StartFen, {"d2d4"})},
        {"position fen " + kiwipete, played(Kiwipete)},
        {"position fen " + kiwipete + " moves e1g1 e8c8 d5e6", played(Kiwipete, {"e1g1", "e8c8", "d5e6"})},
        {"position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8Q", played("4k3/1P6/8/8/8/8/8/4K3 w", {"b7b8q"})},
        {"position fen r3k3/1P6/8/8/8/8/8/4K3 w q - 0 1 moves B7A8N", played("r3k3/1P6/8/8/8/8/8/4K3 w q", {"b7a8n"})},
        // The FEN ends before "moves": its missing fields are empty, not read from the move list.
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 w moves e2e4 e8d7", played("4k3/8/8/8/8/8/4P3/4K3 w", {"e2e4", "e8d7"})},
        {"position fen 4k3/8/8/8/8/8/8/4K2R", played("4k3/8/8/8/8/8/8/4K2R")},
        {"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6", played("4k3/8/8/3pP3/8/8/8/4K3 w - d6", {"e5d6"})},
    };
    EngineProcess engine;
    engine.readStartUp();
    for (const SetUpCase &c : cases)
        EXPECT_EQ(debugAfter(engine, c.command), printout(c.expected)) << c.command;
    expectCleanQuit(engine);
}

TEST_F(PositionCommandTest, AnUnrecognisedFirstWordLeavesThePositionAsItWas)
{
    const Lines expected = printout(played(StartFen, {"e2e4"}));
    EngineProcess engine;
    engine.readStartUp();
    EXPECT_EQ(debugAfter(engine, "position startpos moves e2e4"), expected);
    for (const char *command : {"position startposition moves d2d4", "position fenx 4k3/8/8/8/8/8/8/4K3 w - - 0 1",
                                "position moves d2d4", "position", "position   \t"})
        EXPECT_EQ(debugAfter(engine, command), expected) << command;
    expectCleanQuit(engine);
}

struct FatalCase {
    std::string command;
    Position printed;  // the position reached by the moves before the bad word
    std::string message;
};

TEST_F(PositionCommandTest, AWordThatIsNoLegalMovePrintsTheBoardAndEndsTheEngine)
{
    const FatalCase cases[] = {
        {"position startpos moves e2e4 e2e4", played(StartFen, {"e2e4"}), "Can not make move (e2e4)!\n"},
        {"position startpos moves e7e5", played(StartFen), "Can not make move (e7e5)!\n"},
        {"position startpos moves e2e4 e7e5 e1g1", played(StartFen, {"e2e4", "e7e5"}), "Can not make move (e1g1)!\n"},
        {"position startpos moves e2e4q", played(StartFen), "Can not make move (e2e4q)!\n"},
        {"position startpos moves xyzzy e2e4", played(StartFen), "Can not make move (xyzzy)!\n"},
        {"position fen 4k3/8/8/8/8/8/3r4/4K3 w - - 0 1 moves e1f1 e8e7 f1e2",
         played("4k3/8/8/8/8/8/3r4/4K3 w", {"e1f1", "e8e7"}), "Can not make move (f1e2)!\n"},
    };
    for (const FatalCase &c : cases) {
        EngineProcess engine;
        engine.readStartUp();
        engine.send(c.command);
        EXPECT_EQ(engine.wait(), 1) << c.command;
        Lines expected = printout(c.printed);
        EXPECT_EQ(engine.readLines(expected.size() + 1), expected) << c.command;
        EXPECT_EQ(engine.errors(), c.message) << c.command;
    }
}

// With "UCI_Chess960" on, positions are set up as Chess960 games and castling is the king taking its
// rook; with it off that text is no move (the error of any word that names no legal move), and a
// FEN's right without its rook is dropped with a line that says so.
TEST_F(PositionCommandTest, Chess960CastlingIsTheKingTakingItsRook)
{
    const char *frc = "bqnbr1kr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BN1KR w Hh - 0 1";
    const std::string game = "e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1h1 e8h8";
    EngineProcess engine;
    engine.readStartUp();
    engine.send("setoption name UCI_Chess960 value true");
    EXPECT_EQ(engine.readLines(1), Lines{"info string UCI_Chess960 set to true"});
    EXPECT_EQ(debugAfter(engine, "position startpos moves " + game),
              printout(played(StartFen, {"e2e4", "e7e5", "g1f3", "g8f6", "f1c4", "f8c5", "e1h1", "e8h8"}, true)));
    EXPECT_EQ(debugAfter(engine, std::string("position fen ") + frc + " moves g1h1 g8h8"),
              printout(played(frc, {"g1h1", "g8h8"}, true)));
    Lines dropped = printout(played("4k3/8/8/8/8/8/8/4K3 w K - 0 1", {}, true));
    dropped.insert(dropped.begin(), "info string castling right K dropped: its king or rook is not in place");
    EXPECT_EQ(debugAfter(engine, "position fen 4k3/8/8/8/8/8/8/4K3 w K - 0 1"), dropped);
    // A single legal move, castling with the king staying on g1, is answered at once in the game's notation.
    engine.send("position fen 4k3/8/b7/8/8/7p/r6P/6KR w H - 0 1");
    engine.send("go depth 5");
    EXPECT_EQ(engine.readLines(1), Lines{"bestmove g1h1 "});
    expectCleanQuit(engine);

    const std::pair<std::string, std::string> refused[] = {
        {"setoption name UCI_Chess960 value false", "e1h1"},
        {"setoption name UCI_Chess960 value true", "e1g1"},
    };
    for (const auto &[option, word] : refused) {
        EngineProcess fatal;
        fatal.readStartUp();
        fatal.send(option);
        fatal.send("position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 " + word);
        EXPECT_EQ(fatal.wait(), 1) << word;
        EXPECT_EQ(fatal.errors(), "Can not make move (" + word + ")!\n") << word;
    }
}

// The value of the printout line that starts with the label.
std::string printed(const Lines &lines, const std::string &label)
{
    for (const std::string &line : lines)
        if (line.rfind(label, 0) == 0)
            return line.substr(label.size());
    return "(no " + label + " line)";
}

// Both knights of both sides out and back: the position repeats every four plies.
void knightsShuffle(std::vector<std::string> &game, int cycles)
{
    for (int i = 0; i < cycles; i++)
        game.insert(game.end(), {"g1f3", "g8f6", "f3g1", "f6g8"});
}

std::string joined(const std::vector<std::string> &words, size_t from = 0)
{
    std::string text;
    for (size_t i = from; i < words.size(); i++)
        text += words[i] + " ";
    return text;
}

constexpr size_t LongGamePlies = 5000;

// A long game whose last stretch since a pawn move is `lastStretch` plies of knight moves: pawn
// moves of both sides, each pair after a long run of knight moves, then the final run.
std::vector<std::string> longGame(int lastStretch)
{
    const char *pawnPairs[][2] = {{"a2a3", "a7a6"}, {"a3a4", "a6a5"}, {"b2b3", "b7b6"}, {"b3b4", "b6b5"},
                                  {"c2c3", "c7c6"}, {"c3c4", "c6c5"}, {"d2d3", "d7d6"}, {"d3d4", "d6d5"},
                                  {"e2e3", "e7e6"}, {"e3e4", "e6e5"}, {"h2h3", "h7h6"}, {"h3h4", "h6h5"}};
    int pairs = std::size(pawnPairs);
    int cycles = int(LongGamePlies - 2 * pairs - lastStretch) / 4;
    std::vector<std::string> game;
    for (int i = 0; i < pairs; i++) {
        knightsShuffle(game, cycles / pairs + (i < cycles % pairs));
        game.insert(game.end(), {pawnPairs[i][0], pawnPairs[i][1]});
    }
    knightsShuffle(game, lastStretch / 4);
    return game;
}

struct LongGameCase {
    std::vector<std::string> game;
    const char *finalFen;  // the position the game ends in
    uint32_t staticMoves;
    int repetitions;       // earlier occurrences of the final position the record still holds
};

TEST_F(PositionCommandTest, GamesOfThousandsOfPliesKeepCountingRepetitions)
{
    std::vector<std::string> shuffles;
    knightsShuffle(shuffles, LongGamePlies / 4);
    const uint32_t lastStretch = 200;
    const LongGameCase cases[] = {
        // Every position since the last pawn move is kept: the final one stands every fourth ply back.
        {longGame(lastStretch), "rnbqkbnr/5pp1/8/ppppp2p/PPPPP2P/8/5PP1/RNBQKBNR w KQkq - 0 1", lastStretch,
         lastStretch / 4},
        // A run of reversible moves longer than the game's share of the history keeps its latest part.
        {shuffles, StartFen, LongGamePlies, (GameHistoryLimit - 1) / 4},
    };
    for (const LongGameCase &c : cases) {
        ASSERT_EQ(c.game.size(), LongGamePlies);
        EngineProcess engine;
        engine.readStartUp();
        Lines lines = debugAfter(engine, "position startpos moves " + joined(c.game));
        EXPECT_EQ(printed(lines, "Key:"), std::to_string(played(c.finalFen).key));
        EXPECT_EQ(printed(lines, "Player: "), "White");
        EXPECT_EQ(printed(lines, "Static moves:"), std::to_string(c.staticMoves));
        EXPECT_EQ(printed(lines, "Repeat:"), std::to_string(c.repetitions));
        // The record holds the game's latest moves, the whole run since the last pawn move when
        // it fits, and leaves the rest of the history to the search.
        uint32_t kept = std::stoul(printed(lines, "Ply:"));
        EXPECT_GE(kept, std::min(c.staticMoves, GameHistoryLimit - 1));
        EXPECT_LT(kept, GameHistoryLimit);
        EXPECT_EQ(printed(lines, "History: "), joined(c.game, c.game.size() - kept));
        EXPECT_EQ(debugAfter(engine, "position startpos moves e2e4"), printout(played(StartFen, {"e2e4"})));
        expectCleanQuit(engine);
    }
}

}  // namespace
