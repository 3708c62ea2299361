/*
 * Tests the reading, checking and writing of PGN games, of single SAN moves and of FENs. Most
 * tests pass text through readAll or readOne, which run a pgn::Reader to its end, and then look at
 * the tags, plies, error and kept text of the games. Tables of positions drive pgn::Board for the
 * SAN and FEN rules. The writer tests feed the output of pgn::write back to the reader, so that
 * the two halves check each other.
 */
#include "board.h"
#include "pgn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

::testing::AssertionResult contains(const std::string &text, const std::string &part)
{
    // Returning an AssertionResult instead of a bool makes a failing EXPECT_TRUE print both
    // strings.
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not contain \"" << part << "\"";
}

std::vector<pgn::Game> readAll(const std::string &text)
{
    std::istringstream in(text);
    pgn::Reader reader(in);
    std::vector<pgn::Game> games;
    // The same Game object is handed to next() each time, so next() must leave nothing of the
    // previous game in it. Games with an error are returned as well; only the end of the input
    // stops the loop.
    for (pgn::Game game; reader.next(game);)
        games.push_back(game);
    return games;
}

pgn::Game readOne(const std::string &text)
{
    std::vector<pgn::Game> games = readAll(text);
    // ASSERT cannot be used in a function that returns a value, so a wrong count is noted and the
    // test goes on. The empty Game avoids indexing an empty vector.
    EXPECT_EQ(games.size(), 1u) << text;
    return games.empty() ? pgn::Game() : games[0];
}

std::vector<std::string> ucis(const pgn::Game &game)
{
    std::vector<std::string> moves;
    for (const pgn::Ply &ply : game.plies)
        moves.push_back(ply.uci);
    return moves;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> split;
    std::istringstream in(text);
    // Blank lines are kept as empty strings, which expectWrapped needs to find the end of the
    // tags. A final newline adds no extra element.
    for (std::string line; std::getline(in, line);)
        split.push_back(line);
    return split;
}

std::string dataFile(const char *name)
{
    std::ifstream in(std::string(OSTREVAN_TEST_DATA) + "/" + name);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string and no error here, so callers have to
    // check what they got.
    text << in.rdbuf();
    return text.str();
}

// The moves and errors of every game of a file, as one line each.
std::vector<std::string> gameSummaries(const std::string &text)
{
    std::vector<std::string> summaries;
    for (const pgn::Game &game : readAll(text)) {
        std::string summary = game.error + " " + game.result;
        for (const pgn::Ply &ply : game.plies)
            summary += " " + ply.sanStandard;
        // The extra sanLine call sets up the end position and looks up a move on the calling
        // thread, which gives the threads more engine work to collide on. Where e2e4 is not legal
        // it adds nothing to the summary.
        summaries.push_back(summary + " " + pgn::sanLine(game.endFen, game.chess960, {"e2e4"}));
    }
    return summaries;
}

// First in the file, so that the engine's tables are set up on first use by one of the threads.
TEST(PgnThreads, ReadersOnSeveralThreadsAtOnce)
{
    const std::string games = dataFile("games.pgn");
    // Each thread writes only its own element through a reference. The vector has its full size
    // from the start, because growing it would move the elements under the running threads.
    std::vector<std::vector<std::string>> read(3);
    std::vector<std::thread> threads;
    for (auto &summaries : read)
        threads.emplace_back([&games, &summaries] { summaries = gameSummaries(games); });
    for (std::thread &thread : threads)
        thread.join();
    // Without the count, three equally empty results would pass the comparisons below.
    EXPECT_EQ(read[0].size(), 28u);
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(read[2], read[0]);
}

const char *const Start = pgn::StartFen;
// Knights on b1 and f3 both reach d2.
const char *const Knights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
// The same, the f3 knight pinned to its king on h1 by the bishop on d5.
const char *const Pinned = "4k3/8/8/3b4/8/5N2/8/1N5K w - - 0 1";
// Rooks on a1 and a5 both reach a3.
const char *const Rooks = "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1";
// Queens on a1, a3 and c1 all reach b2: two share a file, two a rank.
const char *const Queens = "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1";
// The e7 pawn can step to e8 or capture on d8. A queen on either square checks the king on h8
// along the rank, while a knight on e8 does not.
const char *const Promotion = "3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1";
// Black's pawn has just gone from d7 to d5, so the e5 pawn may capture it by moving to d6.
const char *const EnPassant = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
// Both sides may castle both ways. The open a-file also lets the a1 rook take on a8 with check.
const char *const Castles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// The black rook on f8 attacks f1, which the king passes castling king side.
const char *const CastleThroughCheck = "r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1";
// Chess960: the kings on b1 and b8, the rooks in the corners.
const char *const Fischer = "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1";
// Chess960: the king already on g1, so castling king side moves the rook alone.
const char *const FischerRookOnly = "1k6/8/8/8/8/8/8/6KR w K - 0 1";
// Qxf7 is mate, since the bishop on c4 guards the queen. Bxf7 is only check, so the pair tells "#"
// from "+".
const char *const Mate = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";

// One row is one call of sanFind. The reason is compared only when the move is refused, so rows
// with a move leave it empty.
struct SanReadCase {
    const char *fen;
    bool chess960;
    const char *san;
    const char *uci;  // "" when the SAN names no legal move
    const char *why;  // what sanFind says then
};

// Each written form the reader takes, and the forms it refuses: a disambiguation that names the
// wrong piece, an ambiguous one, a castling written as a king's move, a text that is no move.
const SanReadCase SanReadCases[] = {
    {Start, false, "e4", "e2e4", ""},
    {Start, false, "Nf3", "g1f3", ""},
    {Start, false, "Nf3+", "g1f3", ""},
    {Start, false, "Nxf3", "g1f3", ""},
    {Start, false, "Ngf3", "g1f3", ""},
    {Start, false, "N1f3", "g1f3", ""},
    {Start, false, "Ng1f3", "g1f3", ""},
    {Start, false, "Ng1-f3", "g1f3", ""},
    {Start, false, "e2e4", "e2e4", ""},
    {Start, false, "e2-e4", "e2e4", ""},
    {Start, false, "Pe4", "e2e4", ""},
    {Start, false, "Nbf3", "", "illegal"},
    {Start, false, "N2f3", "", "illegal"},
    {Start, false, "e5", "", "illegal"},
    {Start, false, "Ke2", "", "illegal"},
    {Start, false, "O-O", "", "illegal"},
    {Start, false, "xyz", "", "not a move"},
    {Start, false, "e9", "", "not a move"},
    {Start, false, "nf3", "", "not a move"},
    {Start, false, "Nf", "", "not a move"},
    {Start, false, "", "", "not a move"},
    {Knights, false, "Nd2", "", "ambiguous (Nbd2, Nfd2)"},
    {Knights, false, "Nbd2", "b1d2", ""},
    {Knights, false, "Nfd2", "f3d2", ""},
    {Knights, false, "N3d2", "f3d2", ""},
    {Knights, false, "Nb1d2", "b1d2", ""},
    {Knights, false, "Ne5", "f3e5", ""},
    {Pinned, false, "Nd2", "b1d2", ""},
    {Pinned, false, "Nfd2", "", "illegal"},
    {Rooks, false, "Ra3", "", "ambiguous (R1a3, R5a3)"},
    {Rooks, false, "Raa3", "", "ambiguous (R1a3, R5a3)"},
    {Rooks, false, "R1a3", "a1a3", ""},
    {Rooks, false, "R5a3", "a5a3", ""},
    {Rooks, false, "Rb5", "a5b5", ""},
    {Queens, false, "Qb2", "", "ambiguous (Q3b2, Qa1b2, Qcb2)"},
    {Queens, false, "Qab2", "", "ambiguous (Q3b2, Qa1b2)"},
    {Queens, false, "Q1b2", "", "ambiguous (Qa1b2, Qcb2)"},
    {Queens, false, "Qa1b2", "a1b2", ""},
    {Queens, false, "Qcb2", "c1b2", ""},
    {Queens, false, "Q3b2", "a3b2", ""},
    {Promotion, false, "e8=Q", "e7e8q", ""},
    {Promotion, false, "e8=Q+", "e7e8q", ""},
    {Promotion, false, "e8Q", "e7e8q", ""},
    {Promotion, false, "e8=q", "e7e8q", ""},
    {Promotion, false, "e8=N", "e7e8n", ""},
    {Promotion, false, "exd8=Q", "e7d8q", ""},
    {Promotion, false, "exd8N", "e7d8n", ""},
    {Promotion, false, "e8", "", "illegal (no promotion piece)"},
    {Promotion, false, "e8=K", "", "not a move"},
    {Promotion, false, "Ke8", "", "illegal"},
    {EnPassant, false, "exd6", "e5d6", ""},
    {EnPassant, false, "ed6", "e5d6", ""},
    {Castles, false, "O-O", "e1g1", ""},
    {Castles, false, "0-0", "e1g1", ""},
    {Castles, false, "O-O-O", "e1c1", ""},
    {Castles, false, "0-0-0", "e1c1", ""},
    {Castles, false, "Kg1", "", "illegal"},
    {CastleThroughCheck, false, "O-O", "", "illegal"},
    {CastleThroughCheck, false, "O-O-O", "e1c1", ""},
    {Fischer, true, "O-O", "b1h1", ""},
    {Fischer, true, "O-O-O", "b1a1", ""},
    {Fischer, true, "Kc1", "b1c1", ""},
    {FischerRookOnly, true, "O-O", "g1h1", ""},
    {Mate, false, "Qxf7#", "h5f7", ""},
    {Mate, false, "Qxf7", "h5f7", ""},
    {Mate, false, "Qxf7+", "h5f7", ""},
};

// The reader is lenient about marks: from the start position "Nf3+" and "Nxf3" both give g1f3,
// although there is neither check nor capture. It is strict about origin and legality. With queens
// on a1, a3 and c1, "Qab2" still fits two of them and is refused as "ambiguous (Q3b2, Qa1b2)",
// each candidate being named in its shortest unique form.
TEST(PgnSan, ReadsEachFormAndRefusesWrongOnes)
{
    for (const SanReadCase &c : SanReadCases) {
        // A new board for each row keeps a case from depending on the one before it.
        pgn::Board board;
        ASSERT_EQ(board.setFen(c.fen, c.chess960), "") << c.fen;
        std::string why;
        Move move = board.sanFind(c.san, why);
        if (*c.uci) {
            // Move 0 means that no move was found, and only then does the reason count.
            ASSERT_NE(move, 0u) << c.fen << " " << c.san << ": " << why;
            EXPECT_EQ(pgn::Board::uci(move), c.uci) << c.fen << " " << c.san;
        } else {
            EXPECT_EQ(move, 0u) << c.fen << " " << c.san;
            EXPECT_EQ(why, c.why) << c.fen << " " << c.san;
        }
    }
}

// The opposite direction of SanReadCase: a move in UCI form goes in and its one standard SAN comes
// out.
struct SanWriteCase {
    const char *fen;
    bool chess960;
    const char *uci;
    const char *san;  // "" for a move that is not legal
};

// The writer adds the origin only when another piece could legally reach the square: the file if
// that settles it, else the rank, else both. So the rooks on a1 and a5 give R1a3 and R5a3, and the
// queen on a1, sharing its file and its rank, gives Qa1b2. In the pinned position b1d2 is plain
// Nd2, because the f3 knight may not move. King takes own rook is castling only in Chess960, so
// e1h1 gives nothing in standard chess.
const SanWriteCase SanWriteCases[] = {
    {Start, false, "e2e4", "e4"},
    {Start, false, "g1f3", "Nf3"},
    {Knights, false, "b1d2", "Nbd2"},
    {Knights, false, "f3d2", "Nfd2"},
    {Knights, false, "f3e5", "Ne5"},
    {Knights, false, "e1d2", "Kd2"},
    {Pinned, false, "b1d2", "Nd2"},
    {Rooks, false, "a1a3", "R1a3"},
    {Rooks, false, "a5a3", "R5a3"},
    {Rooks, false, "a5b5", "Rb5"},
    {Queens, false, "a1b2", "Qa1b2"},
    {Queens, false, "c1b2", "Qcb2"},
    {Queens, false, "a3b2", "Q3b2"},
    {Promotion, false, "e7e8q", "e8=Q+"},
    {Promotion, false, "e7e8n", "e8=N"},
    {Promotion, false, "e7d8q", "exd8=Q+"},
    {Promotion, false, "e7d8r", "exd8=R+"},
    {EnPassant, false, "e5d6", "exd6"},
    {Castles, false, "e1g1", "O-O"},
    {Castles, false, "e1c1", "O-O-O"},
    {Castles, false, "a1a8", "Rxa8+"},
    {Fischer, true, "b1h1", "O-O"},
    {Fischer, true, "b1a1", "O-O-O"},
    {Fischer, true, "b1c1", "Kc1"},
    {FischerRookOnly, true, "g1h1", "O-O"},
    {Mate, false, "h5f7", "Qxf7#"},
    {Mate, false, "c4f7", "Bxf7+"},
    {Start, false, "e2e5", ""},
    {Start, false, "e1g1", ""},
    {Castles, false, "e1h1", ""},
    {CastleThroughCheck, false, "e1g1", ""},
    {"8/8/8 w - - 0 1", false, "e2e4", ""},
};

TEST(PgnSan, WritesStandardSan)
{
    // An unreadable FEN gives an empty string just as an illegal move does, as the last row shows.
    for (const SanWriteCase &c : SanWriteCases)
        EXPECT_EQ(pgn::sanMove(c.fen, c.chess960, c.uci), c.san) << c.fen << " " << c.uci;
}

TEST(PgnSan, WritesLinesWithMoveNumbers)
{
    const std::string afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 12";
    EXPECT_EQ(pgn::sanLine(Start, false, {"e2e4", "e7e5", "g1f3"}), "1. e4 e5 2. Nf3");
    // The first number comes from the FEN. Black to move at 12 begins with "12...", White's next
    // move gets "13.", and Black's reply to it needs no number.
    EXPECT_EQ(pgn::sanLine(afterE4, false, {"g8f6", "b1c3", "b8c6"}), "12... Nf6 13. Nc3 Nc6");
    EXPECT_EQ(pgn::sanLine(Fischer, true, {"b1h1", "b8a8"}), "1. O-O O-O-O");
    // The line stops before the first move that is not legal.
    EXPECT_EQ(pgn::sanLine(Start, false, {"e2e4", "e2e4", "g1f3"}), "1. e4");
    EXPECT_EQ(pgn::sanLine(Start, false, {}), "");
    // Neither an empty list of moves nor a bad FEN is an error for the caller; both give an empty
    // line.
    EXPECT_EQ(pgn::sanLine("not a fen", false, {"e2e4"}), "");
}

// chess960 is what the caller asks for and readAs960 what the board decides. They can differ: a
// standard-chess request with kings on b1 and b8 and castling rights is read as Chess960.
struct FenCase {
    const char *fen;
    bool chess960;
    const char *written;  // the FEN as read back, or "" when it does not parse
    bool readAs960;
    const char *why;      // part of the reason it does not parse
};

// The written column is the normal form. Four fields get the clocks "0 1" added, and HAha becomes
// KQkq where those rooks are the outermost ones. With rooks on a1 and c1 the right "C" keeps its
// letter, because Q would mean the outer rook on a1. The later rows each break one rule and expect
// a reason that names it.
const FenCase FenCases[] = {
    {Start, false, Start, false, ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, Start, false, ""},
    // An en-passant square is kept only where a pawn can capture on it, as moves leave it.
    {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", false,
     "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", false, ""},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false,
     "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, ""},
    // A right without its rook is dropped.
    {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1", false,
     "rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qq - 0 1", false, ""},
    {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, ""},
    {"4k3/8/8/8/8/8/8/4K3 b - - 12 40", false, "4k3/8/8/8/8/8/8/4K3 b - - 12 40", false, ""},
    {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w HAha - 0 1", true, Fischer, true, ""},
    // Castling only Chess960 can hold makes the FEN Chess960's.
    {Fischer, false, Fischer, true, ""},
    {"4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", false, "4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", true, ""},
    {"4k3/8/8/8/8/8/8/R1R1K3 w Q - 0 1", true, "4k3/8/8/8/8/8/8/R1R1K3 w Q - 0 1", true, ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", false, "", false, "8 ranks"},
    {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "", false, "'9' is not a piece"},
    {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "", false, "more than 8 squares"},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1", false, "", false, "8 ranks of 8 squares"},
    {"rnbqkbnr/pppxpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, "", false, "'x' is not a piece"},
    {"4k3/8/8/8/8/8/8/8 w - - 0 1", false, "", false, "White does not have one king"},
    {"4k2k/8/8/8/8/8/8/4K3 w - - 0 1", false, "", false, "Black does not have one king"},
    {"P3k3/8/8/8/8/8/8/4K3 w - - 0 1", false, "", false, "a pawn stands on the first or last rank"},
    {"8/8/8/8/8/8/3k4/4K3 w - - 0 1", false, "", false, "side by side"},
    {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", false, "", false, "the side not to move is in check"},
    {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", false, "", false, "side to move"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KX - 0 1", false, "", false, "castling field"},
    {"4k3/8/8/8/8/8/8/4K3 w - e5 0 1", false, "", false, "en-passant square e5"},
    {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", false, "", false, "en-passant square e6"},
    {"4k3/8/8/8/8/8/8/4K3 w - - a 1", false, "", false, "half-move clock"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 x", false, "", false, "move number"},
    {"4k3/8/8/8/8/8/8/4K3 w -", false, "", false, "4 to 6 fields"},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 7", false, "", false, "4 to 6 fields"},
    {"", false, "", false, "4 to 6 fields"},
};

TEST(PgnFen, ReadsChecksAndWritesBack)
{
    for (const FenCase &c : FenCases) {
        pgn::Board board;
        std::string why = board.setFen(c.fen, c.chess960);
        // An empty written FEN marks a row that must be refused, and only then is the reason
        // looked at. It is matched as a part, so its wording may hold more.
        if (*c.written) {
            EXPECT_EQ(why, "") << c.fen;
            EXPECT_EQ(board.fen(), c.written) << c.fen;
            EXPECT_EQ(board.chess960(), c.readAs960) << c.fen;
        } else {
            EXPECT_TRUE(contains(why, c.why)) << c.fen;
        }
    }
}

TEST(PgnRead, TagsWithEscapes)
{
    // Two layers of escapes meet here: the C++ source and PGN's own backslash before a quote or a
    // backslash. The reader must undo the PGN layer and the writer must put it back. Two of the
    // tags share a line.
    const std::string text = "[Event \"A \\\"quoted\\\" name\"]\n[Site \"C:\\\\games\\\\\"] [Round \"1\"]\n\n*\n";
    pgn::Game game = readOne(text);
    ASSERT_EQ(game.error, "");
    ASSERT_EQ(game.tags.size(), 3u);
    EXPECT_EQ(game.tag("Event"), "A \"quoted\" name");
    EXPECT_EQ(game.tag("Site"), "C:\\games\\");
    EXPECT_EQ(game.tag("Round"), "1");
    // Asking for a tag that the game lacks gives an empty string and does not add the tag.
    EXPECT_EQ(game.tag("White"), "");
    EXPECT_EQ(lines(pgn::write(game))[0], "[Event \"A \\\"quoted\\\" name\"]");
    EXPECT_EQ(lines(pgn::write(game))[1], "[Site \"C:\\\\games\\\\\"]");
    // Setting a tag that exists changes its value in place, while a new name goes to the end. That
    // is why three tags become four and not five.
    game.setTag("Round", "2");
    game.setTag("Annotator", "Ostrevan");
    EXPECT_EQ(game.tag("Round"), "2");
    EXPECT_EQ(game.tags.back().name, "Annotator");
    EXPECT_EQ(game.tags.size(), 4u);
}

TEST(PgnRead, MoveNumbersInEachForm)
{
    // Numbers may touch the move, lack their dots, stand apart from them, or be given again for
    // Black, and dots may stand alone. None of this may count as a move or an error.
    pgn::Game game = readOne("1.e4 e5 2 Nf3 2... Nc6 3. Bb5 ... a6 4.Ba4 4...Nf6 5 . O-O *");
    ASSERT_EQ(game.error, "");
    EXPECT_EQ(ucis(game), (std::vector<std::string>{"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1"}));
    EXPECT_EQ(game.result, "*");
    EXPECT_EQ(game.plies[8].san, "O-O");
    // The en-passant field is "-" after e4 because no black pawn can capture on e3. In the end
    // position the clock is 3: Ba4, Nf6 and O-O since the pawn move a6.
    EXPECT_EQ(game.plies[1].fenBefore, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(game.endFen, "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 3 5");
    // "e.p." after an en-passant capture is a remark, no move.
    pgn::Game enPassant = readOne("1. e4 d5 2. e5 f5 3. exf6 e.p. Nxf6 *");
    ASSERT_EQ(enPassant.error, "");
    EXPECT_EQ(ucis(enPassant), (std::vector<std::string>{"e2e4", "d7d5", "e4e5", "f7f5", "e5f6", "g8f6"}));
    // Here the square f6 is kept, because the pawn on e5 can capture on it.
    EXPECT_EQ(enPassant.plies[4].fenBefore, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
}

TEST(PgnRead, CommentsOfEachKind)
{
    const std::string text = "{lead} {second\nline} 1. e4 {after e4} ; to the end ) of the line\n"
                             "e5 2. {before the number's move} Nf3 *";
    pgn::Game game = readOne(text);
    ASSERT_EQ(game.error, "");
    // Comments before the first move belong to the game and not to a ply. A line break inside
    // braces stays part of the text.
    EXPECT_EQ(game.leadComments, (std::vector<std::string>{"lead", "second\nline"}));
    ASSERT_EQ(game.plies.size(), 3u);
    // A brace comment loses its braces only. A ';' comment runs to the end of its line, keeps its
    // leading space, and may hold a ')' without closing anything.
    EXPECT_EQ(game.plies[0].comments, (std::vector<std::string>{"after e4", " to the end ) of the line"}));
    // A comment between a move number and its move belongs to the ply already played, here e5.
    EXPECT_EQ(game.plies[1].comments, (std::vector<std::string>{"before the number's move"}));
    EXPECT_TRUE(game.plies[2].comments.empty());
}

TEST(PgnRead, NagsAndAnnotationMarks)
{
    pgn::Game game = readOne("1. e4! e5? 2. Nf3!! Nc6?? 3. Bb5!? a6?! 4. Ba4 $14 $1 Nf6 ! 5. O-O!? $5 b5 ?? *");
    ASSERT_EQ(game.error, "");
    std::vector<std::vector<int>> nags;
    for (const pgn::Ply &ply : game.plies)
        nags.push_back(ply.nags);
    EXPECT_EQ(nags, (std::vector<std::vector<int>>{{1}, {2}, {3}, {4}, {5}, {6}, {14, 1}, {1}, {5, 5}, {4}}));
    // san keeps the move as it was typed, mark included, while sanStandard is the clean form.
    EXPECT_EQ(game.plies[0].san, "e4!");
    EXPECT_EQ(game.plies[0].sanStandard, "e4");
}

TEST(PgnRead, VariationsNestedAndVerbatim)
{
    const std::string text = "1. e4 (1. d4 d5 (1... Nf6 {a (b) comment} 2. c4) 2. c4) (1. c4) e5\n"
                             "2. Nf3 (2. d4 ; a comment with )\n exd4) *";
    pgn::Game game = readOne(text);
    ASSERT_EQ(game.error, "");
    ASSERT_EQ(game.plies.size(), 3u);
    // A variation is stored as raw text without its outer parentheses, on the ply it would
    // replace. Nested ones stay inside that text. Finding the closing ')' must pass over those in
    // brace and ';' comments, or the first and third variation would be cut short.
    EXPECT_EQ(game.plies[0].variations,
              (std::vector<std::string>{"1. d4 d5 (1... Nf6 {a (b) comment} 2. c4) 2. c4", "1. c4"}));
    EXPECT_EQ(game.plies[2].variations, (std::vector<std::string>{"2. d4 ; a comment with )\n exd4"}));
    // Moves inside variations must not be played on the main line.
    EXPECT_EQ(ucis(game), (std::vector<std::string>{"e2e4", "e7e5", "g1f3"}));
}

TEST(PgnRead, EscapeLinesAreSkipped)
{
    const std::string text = "% written by hand\n[Event \"x\"]\n% inside the tags\n\n1. e4\n%e5 is no move here\ne5 *\n";
    pgn::Game game = readOne(text);
    ASSERT_EQ(game.error, "");
    EXPECT_EQ(ucis(game), (std::vector<std::string>{"e2e4", "e7e5"}));
    EXPECT_EQ(game.line, 2);
}

TEST(PgnRead, EachResultAndItsTag)
{
    for (const char *result : {"1-0", "0-1", "1/2-1/2", "*"}) {
        pgn::Game game = readOne(std::string("[Result \"") + result + "\"]\n\n1. e4 e5 " + result + "\n");
        EXPECT_EQ(game.error, "") << result;
        EXPECT_EQ(game.result, result);
    }
    // "*" on either side agrees with any result, a game need not have a Result tag, and a Result
    // tag that is no result is not compared.
    EXPECT_EQ(readOne("[Result \"*\"]\n\n1. e4 1-0\n").error, "");
    EXPECT_EQ(readOne("[Result \"1-0\"]\n\n1. e4 *\n").error, "");
    EXPECT_EQ(readOne("1. e4 0-1\n").error, "");
    EXPECT_EQ(readOne("[Result \"?\"]\n\n1. e4 0-1\n").error, "");
    EXPECT_EQ(readOne("[Result \"1-0\"]\n\n1. e4 0-1\n").error, "line 3: the result 0-1 does not match the Result tag 1-0");
}

TEST(PgnRead, GameTextAndLinesExactlyAsRead)
{
    const std::string first = "[Event \"a\"]\r\n\r\n1. e4 e5 1-0\r\n";
    const std::string second = "[Event \"b\"]\n\n1. d4 {x}\nd5 *\n";
    // The input opens with a UTF-8 byte order mark and mixes the two kinds of line end. The mark
    // and the blank lines between the games belong to neither game's text, but carriage returns
    // inside a game are kept.
    std::vector<pgn::Game> games = readAll("\xEF\xBB\xBF" + first + "\r\n\n" + second + "\n\n");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].text, first);
    EXPECT_EQ(games[0].number, 1);
    EXPECT_EQ(games[0].line, 1);
    EXPECT_EQ(games[0].tag("Event"), "a");
    EXPECT_EQ(ucis(games[0]), (std::vector<std::string>{"e2e4", "e7e5"}));
    EXPECT_EQ(games[1].text, second);
    EXPECT_EQ(games[1].number, 2);
    EXPECT_EQ(games[1].line, 6);
}

TEST(PgnRead, GamesBackToBack)
{
    // The next game may start on the line after a result, or after the result on its line.
    std::vector<pgn::Game> games = readAll("1. e4 1-0\n[Event \"b\"]\n\n1. d4 0-1 [Event \"c\"]\n\n1. c4 *\n");
    ASSERT_EQ(games.size(), 3u);
    for (const pgn::Game &game : games)
        EXPECT_EQ(game.error, "") << game.number;
    EXPECT_EQ(games[1].tag("Event"), "b");
    // The input has a space and another tag after 0-1. The kept text ends with a line break there,
    // so each game's text stands as whole lines.
    EXPECT_EQ(games[1].text, "[Event \"b\"]\n\n1. d4 0-1\n");
    EXPECT_EQ(games[2].tag("Event"), "c");
    EXPECT_EQ(games[2].line, 4);
    EXPECT_EQ(ucis(games[2]), (std::vector<std::string>{"c2c4"}));
    // After an error, the next game may start on the line after the result too.
    games = readAll("[Event \"a\"]\n\n1. e4 e5 2. Ke3 *\n[Event \"b\"]\n[Site \"c\"]\n\n1. d4 *\n");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].error, "line 3: 2. Ke3 is illegal");
    // The text of a damaged game still runs on to its result, past the move that stopped the
    // parsing.
    EXPECT_EQ(games[0].text, "[Event \"a\"]\n\n1. e4 e5 2. Ke3 *\n");
    EXPECT_EQ(games[1].error, "");
    EXPECT_EQ(games[1].tag("Site"), "c");
    // Blank lines and '%' lines alone make no game, not even one with an error.
    EXPECT_TRUE(readAll("").empty());
    EXPECT_TRUE(readAll("\n\n% only a note\n").empty());
}

TEST(PgnRead, SetUpPosition)
{
    const std::string fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    pgn::Game game = readOne("[SetUp \"1\"]\n[FEN \"" + fen + "\"]\n\n1... e5 2. Nf3 *\n");
    ASSERT_EQ(game.error, "");
    // The start FEN is stored in normal form: e3 is dropped because no black pawn can capture
    // there. Tests must compare with startFen and not with the tag.
    EXPECT_EQ(game.startFen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(game.plies[0].fenBefore, game.startFen);
    EXPECT_FALSE(game.chess960);
    EXPECT_EQ(ucis(game), (std::vector<std::string>{"e7e5", "g1f3"}));
    // Two tags and a blank line come first, so the moves are at index 3. Black moves first, hence
    // "1...".
    EXPECT_EQ(lines(pgn::write(game))[3], "1... e5 2. Nf3 *");
    // A FEN without SetUp is read too.
    EXPECT_EQ(readOne("[FEN \"" + fen + "\"]\n\n1... e5 *\n").error, "");
}

TEST(PgnRead, Chess960ByVariantOrFen)
{
    for (const char *variant : {"chess960", "Chess960", "fischerandom", "Fischerandom"}) {
        pgn::Game game = readOne(std::string("[Variant \"") + variant + "\"]\n[FEN \"" + Fischer +
                                 "\"]\n\n1. O-O O-O-O 2. Kh1 *\n");
        ASSERT_EQ(game.error, "") << variant;
        EXPECT_TRUE(game.chess960);
        EXPECT_EQ(ucis(game), (std::vector<std::string>{"b1h1", "b8a8", "g1h1"}));
        // The king from b1 and the rook from h1 end on g1 and f1, as in standard chess, and White
        // loses both rights. Black's castling then puts the king on c8 and the rook on d8.
        EXPECT_EQ(game.plies[1].fenBefore, "rk5r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1");
        EXPECT_EQ(game.endFen, "2kr3r/pppppppp/8/8/8/8/PPPPPPPP/R4R1K b - - 3 2");
    }
    // Chess960 from the standard start position castles as the king taking its rook.
    pgn::Game standardStart = readOne("[Variant \"Chess960\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O *\n");
    ASSERT_EQ(standardStart.error, "");
    // The same O-O would be e1g1 in standard chess, so the UCI form of a castling can be read only
    // together with the game's chess960 flag.
    EXPECT_EQ(standardStart.plies.back().uci, "e1h1");
    // A FEN whose castling only Chess960 has, without a Variant tag.
    pgn::Game byFen = readOne(std::string("[FEN \"") + Fischer + "\"]\n\n1. O-O *\n");
    ASSERT_EQ(byFen.error, "");
    EXPECT_TRUE(byFen.chess960);
    EXPECT_EQ(byFen.plies[0].uci, "b1h1");
    // In standard chess the same castling names the king's two-square move.
    pgn::Game standard = readOne(std::string("[Variant \"Standard\"]\n[FEN \"") + Castles + "\"]\n\n1. O-O O-O-O *\n");
    ASSERT_EQ(standard.error, "");
    EXPECT_FALSE(standard.chess960);
    EXPECT_EQ(ucis(standard), (std::vector<std::string>{"e1g1", "e8c8"}));
}

// The first game of the damaged inputs, on lines 1-4; the damaged game starts on line 6 and the
// last game follows it after a blank line.
const std::string GoodFirst = "[Event \"first\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n";
// This game must come out whole after every kind of damage, which shows that the reader found its
// way back.
const std::string GoodLast = "[Event \"last\"]\n[Result \"*\"]\n\n1. d4 d5 2. c4 *\n";

struct DamageCase {
    const char *game;
    int64_t line;
    const char *why;
};

const DamageCase DamageCases[] = {
    {"[Event \"second]\n\n1. e4 *\n", 6, "bad tag Event: its value has no closing double quote"},
    {"[Event second]\n\n1. e4 *\n", 6, "bad tag Event: its value is not in double quotes"},
    {"[Event \"second\"\n\n1. e4 *\n", 6, "bad tag Event: no ']' after its value"},
    {"[ \"second\"]\n\n1. e4 *\n", 6, "bad tag: no name after '['"},
    {"[Event \"second\"]\n\n1. e4 e5\n2. Ke3 *\n", 9, "2. Ke3 is illegal"},
    {"[Event \"second\"]\n\n1. d4 d5 2. Nf3 Nf6 3. Nd2 *\n", 8, "3. Nd2 is ambiguous (Nbd2, Nfd2)"},
    {"[Event \"second\"]\n\n1. e4 Xy7 *\n", 8, "1... Xy7 is not a move"},
    {"[Event \"second\"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# Ke7 *\n", 8, "4... Ke7 is illegal"},
    {"[Event \"second\"]\n\n1. e4 {never\nclosed e5 *\n", 8, "the comment is not closed"},
    {"[Event \"second\"]\n\n1. e4 (1. d4 d5\n2. c4 e5 *\n", 8, "the variation is not closed"},
    {"[Event \"second\"]\n\n1. e4 ) e5 *\n", 8, "')' without its '('"},
    {"[Event \"second\"]\n\n1. e4 } e5 *\n", 8, "'}' without its '{'"},
    {"[Event \"second\"]\n\n1. e4 (1. d4 }) e5 *\n", 8, "'}' without its '{' in a variation"},
    {"[Event \"second\"]\n[FEN \"8/8/8 w - - 0 1\"]\n\n1. e4 *\n", 7, "bad FEN: "},
    {"[Event \"second\"]\n[SetUp \"1\"]\n\n1. e4 *\n", 7, "SetUp \"1\" without a FEN tag"},
    {"[Event \"second\"]\n[Variant \"crazyhouse\"]\n\n1. e4 *\n", 7, "the variant crazyhouse is not chess or Chess960"},
    {"[Event \"second\"]\n[Result \"1-0\"]\n\n1. e4 0-1\n", 9, "the result 0-1 does not match the Result tag 1-0"},
    {"[Event \"second\"]\n\n1. e4 e5\n", 10, "the game has no result (1-0, 0-1, 1/2-1/2 or *) before the next game's tags"},
    {"[Event \"second\"]\n", 8, "the game has no result"},
    {"[Event \"second\"]\n\n1. e4 $256 *\n", 8, "bad NAG $256: a NAG is $0 to $255"},
    {"[Event \"second\"]\n\n1. e4 $ *\n", 8, "bad NAG $"},
    {"[Event \"second\"]\n\n$1 1. e4 *\n", 8, "the NAG $1 before the first move"},
    {"[Event \"second\"]\n\n1. e4 -- *\n", 8, "the null move 1... -- in the main line"},
    {"[Event \"second\"]\n\n(1. d4) 1. e4 *\n", 8, "a variation before the first move"},
    {"[Event \"second\"]\n\n1. e4!!! *\n", 8, "the annotation !!! of 1. e4 is not one of"},
    {"[Event \"second\"]\n\n1. e4 [Event \"x\"] e5 *\n", 8, "'[' inside the moves"},
    {"[Event \"second]\n[Site \"?\"]\n\n1. e4 *\n", 6, "bad tag Event"},
};

TEST(PgnRead, DamagedGameReportedAndTheNextOneRead)
{
    for (const DamageCase &c : DamageCases) {
        // The damaged game stands between two good ones. Even a quote or a comment that never
        // closes must not swallow the last game.
        std::vector<pgn::Game> games = readAll(GoodFirst + "\n" + c.game + "\n" + GoodLast);
        ASSERT_EQ(games.size(), 3u) << c.game;
        EXPECT_EQ(games[0].error, "");
        EXPECT_EQ(games[0].plies.size(), 7u);
        const pgn::Game &damaged = games[1];
        EXPECT_EQ(damaged.number, 2);
        EXPECT_EQ(damaged.line, 6);
        EXPECT_EQ(damaged.errorLine, c.line) << c.game << damaged.error;
        EXPECT_TRUE(contains(damaged.error, c.why)) << c.game;
        // rfind with start 0 finds the text only at the very front, so comparing with 0 asks
        // whether the string starts with it. The message must carry the same line number as
        // errorLine.
        EXPECT_EQ(damaged.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << damaged.error;
        EXPECT_EQ(damaged.text.rfind(c.game, 0), 0u) << damaged.text;
        // A game with an error is written from its kept text, because its parsed plies may be
        // incomplete.
        EXPECT_EQ(pgn::write(damaged).rfind(c.game, 0), 0u);
        EXPECT_EQ(games[2].error, "") << c.game;
        EXPECT_EQ(games[2].number, 3);
        EXPECT_EQ(games[2].tag("Event"), "last") << c.game;
        EXPECT_EQ(ucis(games[2]), (std::vector<std::string>{"d2d4", "d7d5", "c2c4"})) << c.game;
    }
}

TEST(PgnRead, DamageAtTheEndOfTheInput)
{
    struct {
        const char *text;
        int64_t line;
        const char *why;
    } const cases[] = {
        {"1. e4 {not\nclosed\n", 1, "the comment is not closed"},
        {"1. e4\n(1. d4\n", 2, "the variation is not closed"},
        {"1. e4 e5\n2. Nf3\n", 2, "the input ends before the game's result"},
        {"[Event \"tags only\"]", 1, "the input ends before the game's result"},
    };
    for (const auto &c : cases) {
        pgn::Game game = readOne(c.text);
        EXPECT_EQ(game.errorLine, c.line) << c.text;
        EXPECT_TRUE(contains(game.error, c.why)) << c.text;
        // The text must match exactly: where the input has no final newline, none is added.
        EXPECT_EQ(game.text, c.text);
    }
}

// Knights out and back: four plies a cycle, which the move history of the position must hold
// however long the game.
std::string knightsShuffle(size_t plies)
{
    const char *moves[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    std::string text;
    // Even plies are White's and take a number. Five plies give "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 ",
    // with a trailing space so that a result can follow directly.
    for (size_t ply = 0; ply < plies; ply++)
        text += (ply % 2 ? "" : std::to_string(ply / 2 + 1) + ". ") + moves[ply % 4] + " ";
    return text;
}

TEST(PgnRead, LimitsOfAGame)
{
    pgn::Game longest = readOne(knightsShuffle(pgn::MaxGamePlies) + "1/2-1/2\n");
    EXPECT_EQ(longest.error, "");
    EXPECT_EQ(longest.plies.size(), pgn::MaxGamePlies);
    // 2000 is a multiple of four, so the knights are back home. No pawn moved and nothing was
    // captured, so the clock has reached 2000, and the move number is 2000 / 2 + 1. Neither
    // repetition nor the length of the clock ends the game.
    EXPECT_EQ(longest.endFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 2000 1001");

    // One ply more is refused, and the reader still has to skip the rest of that game to reach the
    // next.
    std::vector<pgn::Game> games = readAll(knightsShuffle(pgn::MaxGamePlies + 1) + "1/2-1/2\n\n" + GoodLast);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_TRUE(contains(games[0].error, "the main line is longer than 2000 plies"));
    EXPECT_EQ(games[1].error, "");

    // Beyond MaxGameBytes, in many lines or in one, the game is an error without its text and the
    // next game is read.
    std::string comment(pgn::MaxGameBytes / 64, ' ');
    std::string manyLines = "1. e4 {";
    // 100 lines of 1048576 / 64 = 16384 spaces and a newline make 1638500 bytes, well above the
    // limit. The other input passes it within a single line, so a check made only between lines
    // would not be enough.
    for (int i = 0; i < 100; i++)
        manyLines += comment + "\n";
    std::string oneLine = "1. e4 {" + std::string(2 * pgn::MaxGameBytes, 'x');
    for (const std::string &big : {manyLines, oneLine}) {
        games = readAll(big + "} e5 *\n\n" + GoodLast);
        ASSERT_EQ(games.size(), 2u);
        EXPECT_TRUE(contains(games[0].error, "the game is longer than 1048576 bytes"));
        EXPECT_EQ(games[0].text, "");
        EXPECT_EQ(games[1].error, "");
        EXPECT_EQ(games[1].plies.size(), 3u);
    }
}

TEST(PgnWrite, MovetextInStandardForm)
{
    pgn::Game game = readOne("{lead} 1.e4! {good} (1. d4 d5) 1... e5 2 Ngf3 $14 Nc6 3. Bb5 a6 *");
    ASSERT_EQ(game.error, "");
    // Marks become NAGs, numbers get their dot and a space, and the needless file in Ngf3 goes.
    // Black's move gets its number again after a comment or a variation, as in "1... e5", but not
    // after a bare NAG, as "$14 Nc6" shows. A blank line ends the game.
    EXPECT_EQ(pgn::write(game), "{lead} 1. e4 $1 {good} (1. d4 d5) 1... e5 2. Nf3 $14 Nc6 3. Bb5 a6 *\n\n");
    // A comment with a closing brace, which only a ';' comment can hold, is written as one.
    pgn::Game semicolon = readOne("1. e4 ; a } brace\ne5 *");
    ASSERT_EQ(semicolon.error, "");
    // A ';' comment lasts until the end of its line, so the writer must break the line after it or
    // the next move would become part of the comment.
    EXPECT_EQ(pgn::write(semicolon), "1. e4 ; a } brace\n1... e5 *\n\n");
    // A game that did not parse is written as it was read.
    pgn::Game damaged = readOne("[Event \"x\"]\n\n1. e4 e4 *");
    ASSERT_NE(damaged.error, "");
    // The text is kept as it was, and only the line break and the blank line that part it from a
    // following game are added.
    EXPECT_EQ(pgn::write(damaged), "[Event \"x\"]\n\n1. e4 e4 *\n\n");
}

TEST(PgnWrite, RoundTripKeepsEveryPart)
{
    const std::string text =
        "[Event \"rich\"]\n[White \"A \\\"B\\\" C\"]\n[Result \"1/2-1/2\"]\n\n"
        "{lead one} {lead\ntwo} 1. e4 $1 $16 {a} {b [%clk 0:01:00]} (1. d4 (1. c4 {x}) d5) (1. Nf3) e5!? 2. Nf3 ; semi }\n"
        "Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 11. Nbd2 Bb7\n"
        "12. Bc2 Re8 13. Nf1 Bf8 14. Ng3 g6 {a long comment that runs on for a while past the column limit of the lines}\n"
        "15. a4 c5 16. d5 c4 17. Bg5 h6 18. Be3 Nc5 19. Qd2 h5 20. Bg5 Be7 1/2-1/2\n";
    pgn::Game game = readOne(text);
    ASSERT_EQ(game.error, "");
    std::string written = pgn::write(game);
    pgn::Game again = readOne(written);
    ASSERT_EQ(again.error, "") << written;
    // The sizes are asserted first, because the loops index both games by the same number.
    ASSERT_EQ(again.tags.size(), game.tags.size());
    for (size_t i = 0; i < game.tags.size(); i++) {
        EXPECT_EQ(again.tags[i].name, game.tags[i].name);
        EXPECT_EQ(again.tags[i].value, game.tags[i].value);
    }
    EXPECT_EQ(again.leadComments, game.leadComments);
    ASSERT_EQ(again.plies.size(), game.plies.size());
    for (size_t i = 0; i < game.plies.size(); i++) {
        EXPECT_EQ(again.plies[i].uci, game.plies[i].uci) << i;
        // NAGs, comments and variations are compared ply by ply, so a part that survives but moves
        // to a neighbouring ply is found too.
        EXPECT_EQ(again.plies[i].nags, game.plies[i].nags) << i;
        EXPECT_EQ(again.plies[i].comments, game.plies[i].comments) << i;
        EXPECT_EQ(again.plies[i].variations, game.plies[i].variations) << i;
    }
    EXPECT_EQ(game.plies[0].variations, (std::vector<std::string>{"1. d4 (1. c4 {x}) d5", "1. Nf3"}));
    EXPECT_EQ(game.plies[2].comments, (std::vector<std::string>{" semi }"}));
    EXPECT_EQ(again.result, "1/2-1/2");
    // The first writing may differ from the input, but writing what was read back must change
    // nothing more. The normal form is a fixed point.
    EXPECT_EQ(pgn::write(again), written);
}

// The first token of a movetext line: a comment, a numbered move ("12. e4", "12... e5") or a word.
std::string firstToken(const std::string &line)
{
    if (line[0] == '{')
        return line.substr(0, line.find('}') + 1);
    size_t end = line.find(' ');
    // In "12. e4 e5" the dot comes before the first space, so the token goes on to the second
    // space and is "12. e4". The result "1/2-1/2" starts with a digit but has no dot and stays one
    // word. The cast is needed because isdigit is undefined for negative values. The line must not
    // be empty.
    if (std::isdigit(static_cast<unsigned char>(line[0])) && line.find('.') < end)
        end = line.find(' ', end + 1);
    return line.substr(0, end);
}

// Every movetext line of a written game is at most 80 columns or a single token, and no line
// could have taken the next line's first token.
void expectWrapped(const std::string &written)
{
    std::vector<std::string> split = lines(written);
    size_t movetext = 0;
    // Skips the tags up to the first blank line, so the game must have been written with tags. The
    // moves then run to the next blank line or the end.
    while (movetext < split.size() && !split[movetext].empty())
        movetext++;
    for (size_t i = movetext + 1; i < split.size() && !split[i].empty(); i++) {
        EXPECT_TRUE(split[i].size() <= 80 || firstToken(split[i]) == split[i]) << split[i];
        if (i + 1 < split.size() && !split[i + 1].empty()) {
            // The 1 is the space that would join them. After a line of 75 characters, "12. e4"
            // makes 75 + 1 + 6 = 82 and has to wrap. After one of 73 it would make exactly 80, so
            // wrapping there fails the test.
            EXPECT_GT(split[i].size() + 1 + firstToken(split[i + 1]).size(), 80u) << split[i] << "\n" << split[i + 1];
        }
    }
}

TEST(PgnWrite, LinesWrappedAtEightyColumns)
{
    std::string moves;
    // 80 plies without any move numbers, which the reader accepts, fill several lines. The comment
    // takes 102 columns with its braces and cannot fit on any line.
    for (int i = 0; i < 20; i++)
        moves += "Nf3 Nf6 Ng1 Ng8 ";
    pgn::Game game = readOne("[Event \"x\"]\n\n" + moves + "{" + std::string(100, 'c') + "} Nf3 *");
    ASSERT_EQ(game.error, "");
    std::string written = pgn::write(game);
    expectWrapped(written);
    // A comment longer than a line stands on a line of its own.
    EXPECT_NE(written.find("\n{" + std::string(100, 'c') + "}\n"), std::string::npos) << written;
}


// Real games damaged at random (fixed seeds): characters of the PGN syntax inserted, replaced or
// repeated, lines cut or deleted. Whatever the damage, the reader ends, numbers the games in order,
// gives each error its line within the input, keeps each game's text as it stands in the input, and
// writes every game it parsed so that it reads back the same.
TEST(PgnRead, RandomDamageKeepsTheReaderSound)
{
    const std::string games = dataFile("games.pgn");
    ASSERT_FALSE(games.empty());
    const std::string syntax = "{}()[];$!?.\"\\%\n\r\t *-/0123456789abcdefghKQRBNOx=+#";
    // The sequence of mt19937 is fixed by the C++ standard, so the seed gives the same damage
    // everywhere. Taking a remainder keeps it that way, while the library's distributions may
    // differ between implementations.
    std::mt19937 random(7);
    // A bound of 0 gives 0, since a remainder by zero is undefined.
    auto below = [&](size_t bound) { return bound ? random() % bound : 0; };
    bool parsed = false, refused = false;
    for (int trial = 0; trial < 1500; trial++) {
        // The file must be longer than 4000 bytes, or the unsigned difference is zero or wraps
        // round. The piece has 2000 to 3999 characters, so it lies wholly inside the file, and it
        // often starts in the middle of a game.
        size_t from = below(games.size() - 4000);
        std::string text = games.substr(from, 2000 + below(2000));
        // The count runs down to 0 inclusive, so each piece gets one to five edits.
        for (int edit = int(below(5)); edit >= 0; edit--) {
            size_t at = below(text.size());
            char c = syntax[below(syntax.size())];
            switch (below(5)) {
            case 0: text.insert(at, 1, c); break;
            case 1: text[at] = c; break;
            case 2: text.insert(at, text.substr(at, below(40))); break;
            // Cuts the rest of the line but keeps its newline. Where no newline follows, find
            // returns npos and everything to the end goes.
            case 3: text.erase(at, text.find('\n', at) - at); break;
            default: text.erase(at, below(200)); break;
            }
        }
        int64_t lineCount = std::count(text.begin(), text.end(), '\n') + 1;
        std::vector<pgn::Game> read = readAll(text);
        // Each game's text is searched for from the end of the one before, so the texts must
        // appear in order and must not overlap.
        size_t position = 0;
        for (size_t i = 0; i < read.size(); i++) {
            const pgn::Game &game = read[i];
            EXPECT_EQ(game.number, int64_t(i + 1));
            // A game split off its line after the result has a line end the input does not have there.
            std::string kept = game.text;
            if (text.find(kept, position) == std::string::npos && !kept.empty())
                kept.pop_back();
            size_t found = text.find(kept, position);
            ASSERT_NE(found, std::string::npos) << text << "\n---\n" << game.text;
            position = found + kept.size();
            if (game.error.empty()) {
                parsed = true;
                // Damage can still leave a valid game. What the reader accepts, the writer must
                // turn into text that gives the same moves and result.
                pgn::Game again = readOne(pgn::write(game));
                EXPECT_EQ(again.error, "") << pgn::write(game);
                EXPECT_EQ(ucis(again), ucis(game));
                EXPECT_EQ(again.result, game.result);
                continue;
            }
            refused = true;
            // An error may lie on any line from the game's first to the last of the input, but not
            // before the game itself.
            EXPECT_GE(game.errorLine, game.line) << game.error;
            EXPECT_LE(game.errorLine, lineCount) << game.error;
            EXPECT_EQ(game.error.rfind("line " + std::to_string(game.errorLine) + ": ", 0), 0u) << game.error;
        }
    }
    // Guards the test itself: if all games were refused, or none, half of the checks above would
    // never have run.
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(refused);
}

TEST(PgnGames, RealGamesReplayAndWriteBack)
{
    std::istringstream in(dataFile("games.pgn"));
    pgn::Reader reader(in);
    int count = 0;
    for (pgn::Game game; reader.next(game); count++) {
        ASSERT_EQ(game.error, "") << game.number;
        EXPECT_EQ(game.result, game.tag("Result")) << game.number;
        // The files carry their own ply count, which checks the reader against a number it did not
        // produce.
        EXPECT_EQ(std::to_string(game.plies.size()), game.tag("PlyCount")) << game.number;
        // The games are written in plain SAN with + and #, as the writer writes them.
        pgn::Board board;
        // Replays the game on a board of its own through the UCI moves, apart from the reader.
        // Each fenBefore must match before the move is played and endFen after the last, so the
        // first difference shows the ply where they part.
        ASSERT_EQ(board.setFen(game.startFen, game.chess960), "");
        for (const pgn::Ply &ply : game.plies) {
            EXPECT_EQ(ply.sanStandard, ply.san) << game.number;
            EXPECT_EQ(board.fen(), ply.fenBefore) << game.number;
            Move move = board.uciFind(ply.uci);
            // Move 0 means that the text names no legal move here. It must not be played, so the
            // test stops.
            ASSERT_NE(move, 0u) << game.number << " " << ply.uci;
            board.play(move);
        }
        EXPECT_EQ(board.fen(), game.endFen);
        std::string written = pgn::write(game);
        expectWrapped(written);
        pgn::Game again = readOne(written);
        ASSERT_EQ(again.error, "") << game.number;
        EXPECT_EQ(ucis(again), ucis(game)) << game.number;
        EXPECT_EQ(again.tags.size(), game.tags.size());
        EXPECT_EQ(again.result, game.result);
        EXPECT_EQ(pgn::write(again), written) << game.number;
    }
    // A reader that stopped early would pass every check inside the loop, so the number of games
    // is checked too.
    EXPECT_EQ(count, 28);
}

}  // namespace
