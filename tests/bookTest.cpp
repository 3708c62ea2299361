#include "book.h"
#include "debianBook.h"
#include "init.h"
#include "legalMove.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"
#include "square.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A book move word: to square in bits 0-5, from square in bits 6-11, promotion piece above.
uint16_t bookMoveWord(const char *from, const char *to, int promotion = 0)
{
    return uint16_t(stringToSquare(to) | stringToSquare(from) << 6 | promotion << 12);
}

// Sets up the start position and plays the moves, given as blank-separated texts.
void playFromStart(Position *position, const std::string &moves)
{
    positionStartPosition(position);
    gchar **texts = g_strsplit(moves.c_str(), " ", -1);
    for (gchar **text = texts; *text; text++)
        if (**text) {
            ASSERT_EQ(moveDo(position, legalMove(position, *text)), 1) << *text;
        }
    g_strfreev(texts);
}

// The whole record but the history entries above ply, which moves use as scratch space.
bool samePosition(const Position &a, const Position &b)
{
    return memcmp(&a, &b, offsetof(Position, moveHistory)) == 0 &&
           memcmp(a.moveHistory, b.moveHistory, a.ply * sizeof(HistoryEntry)) == 0;
}

class BookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }

    void SetUp() override
    {
        directory = g_dir_make_tmp("bookTest-XXXXXX", nullptr);
        ASSERT_NE(directory, nullptr);
        ownBook = 1;
    }

    void TearDown() override
    {
        bookClose();
        for (const std::string &file : files)
            g_remove(file.c_str());
        g_rmdir(directory);
        g_free(directory);
    }

    std::string pathOf(const char *name)
    {
        gchar *path = g_build_filename(directory, name, nullptr);
        std::string result = path;
        g_free(path);
        return result;
    }

    // Writes the entries big-endian, followed by extra bytes that make no whole entry.
    std::string writeBook(const char *name, const std::vector<BookEntry> &entries, int extraBytes = 0)
    {
        std::string path = pathOf(name);
        FILE *file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        for (const BookEntry &entry : entries) {
            writeBigEndian(file, entry.key, 8);
            writeBigEndian(file, entry.move, 2);
            writeBigEndian(file, entry.weight, 2);
            writeBigEndian(file, entry.learn, 4);
        }
        for (int i = 0; i < extraBytes; i++)
            fputc(0xff, file);
        fclose(file);
        files.push_back(path);
        return path;
    }

    // Opens the book at the path and returns what bookOpen printed.
    static std::string openBook(const std::string &path)
    {
        g_strlcpy(bookPath, path.c_str(), BookPathSize);
        testing::internal::CaptureStdout();
        bookOpen();
        return testing::internal::GetCapturedStdout();
    }

    static std::string loadedLine(const std::string &path, bool loaded)
    {
        return "info string book (" + path + (loaded ? ") loaded\n" : ") not loaded\n");
    }

    gchar *directory = nullptr;
    std::vector<std::string> files;

private:
    static void writeBigEndian(FILE *file, uint64_t value, int bytes)
    {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            fputc(int(value >> shift & 0xff), file);
    }
};

TEST_F(BookTest, StartPositionKey)
{
    Position position;
    positionStartPosition(&position);
    EXPECT_EQ(getBookKey(&position), 0x463B96181691FC9CULL);
}

// The published test keys of the Polyglot format, each position set up from its FEN and reached
// by its moves. In the first two positions after a double step no pawn can capture en passant, so
// the FEN's square does not count; in the other two it does.
TEST_F(BookTest, PublishedKeys)
{
    static const struct {
        const char *moves;
        const char *fen;
        uint64_t key;
    } cases[] = {
        {"", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9cULL},
        {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
        {"e2e4 d7d5", "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
        {"e2e4 d7d5 e4e5", "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
        {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         0x22a48b5a8e47ff78ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3",
         0x652a607ca3f242c1ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
         0x00fdd303c946bdd9ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
         0x3c8123ea7b067637ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4",
         0x5c3f9b829b279560ULL},
    };
    Position position;
    for (const auto &c : cases) {
        positionSetFen(&position, c.fen);
        EXPECT_EQ(getBookKey(&position), c.key) << c.fen;
        playFromStart(&position, c.moves);
        EXPECT_EQ(getBookKey(&position), c.key) << c.moves;
    }
}

// Positions of the real book, each with a move the book lists for it: after castling (rights
// dropped), with an en-passant capture available, and with a FEN en-passant square no pawn can use.
TEST_F(BookTest, KeysOfRealBookPositions)
{
    if (!g_file_test(DebianBook, G_FILE_TEST_EXISTS))
        GTEST_SKIP() << DebianBook << " is not installed";
    static const struct {
        const char *fen;
        const char *listed;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4"},
        {"rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1", "g8f6"},
        {"r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 5", "e1h1"},
        {"r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 5", "f8e7"},
        {"rnbq1rk1/1p3ppp/p3p3/3pP3/2PNn3/2B5/PPQ2PPP/R3KB1R w KQ d6 0 11", "e5d6"},
    };
    Position position;
    for (const auto &c : cases) {
        positionSetFen(&position, c.fen);
        auto [first, last] = debianBook().equal_range(getBookKey(&position));
        std::vector<std::string> listed;
        for (auto entry = first; entry != last; ++entry)
            listed.push_back(bookMoveText(entry->second.move));
        EXPECT_NE(std::find(listed.begin(), listed.end(), c.listed), listed.end()) << c.fen;
    }
}

TEST_F(BookTest, MissingFileAndDirectoryAreNotLoaded)
{
    for (const std::string &path : {pathOf("missing.bin"), std::string(directory)}) {
        EXPECT_EQ(openBook(path), loadedLine(path, false));
        EXPECT_EQ(isBookLoaded(), 0);
        EXPECT_EQ(bookFile, nullptr);
        EXPECT_EQ(bookrand, nullptr);
        EXPECT_EQ(bookChoose(0), 0);
    }
}

TEST_F(BookTest, EmptyFileIsLoadedWithoutEntries)
{
    std::string path = writeBook("empty.bin", {});
    EXPECT_EQ(openBook(path), loadedLine(path, true));
    EXPECT_EQ(isBookLoaded(), 1);
    EXPECT_EQ(bookSize, 0);
    EXPECT_NE(bookrand, nullptr);
    EXPECT_EQ(bookChoose(0), 0);
    Position position;
    positionStartPosition(&position);
    EXPECT_EQ(bookMove(&position), 0u);
}

TEST_F(BookTest, EntryFieldsAreBigEndian)
{
    std::string path = writeBook("fields.bin", {{0x0102030405060708ULL, 0x090a, 0x0b0c, 0x0d0e0f10}});
    openBook(path);
    BookEntry entry;
    readEntry(0, &entry);
    EXPECT_EQ(entry.key, 0x0102030405060708ULL);
    EXPECT_EQ(entry.move, 0x090a);
    EXPECT_EQ(entry.weight, 0x0b0c);
    EXPECT_EQ(entry.learn, 0x0d0e0f10u);
    fseek(bookFile, 1, SEEK_SET);
    EXPECT_EQ(readInteger(3), 0x020304u);
}

// 33 bytes make two whole entries; looking up the last key must not reach the extra byte, whose
// read would end the engine.
TEST_F(BookTest, TrailingPartialEntryIsNeverRead)
{
    std::string path = writeBook("partial.bin", {{5, 0x111, 1, 0}, {9, 0x222, 1, 0}}, 1);
    openBook(path);
    EXPECT_EQ(bookSize, 2);
    EXPECT_EQ(bookChoose(5), 0x111);
    EXPECT_EQ(bookChoose(9), 0x222);
    EXPECT_EQ(bookChoose(10), 0);
}

TEST_F(BookTest, ReadingPastTheEndIsFatal)
{
    std::string path = writeBook("one.bin", {{5, 0x111, 1, 0}});
    openBook(path);
    BookEntry entry;
    EXPECT_EXIT(readEntry(1, &entry), testing::ExitedWithCode(1), "readInteger\\(\\): fgetc\\(\\): EOF reached");
}

TEST_F(BookTest, OwnBookSwitchesTheOpenBook)
{
    std::string path = writeBook("own.bin", {{5, 0x111, 1, 0}});
    openBook(path);
    FILE *open = bookFile;
    ownBook = 0;
    EXPECT_EQ(isBookLoaded(), 0);
    EXPECT_EQ(bookFile, open);
    ownBook = 1;
    EXPECT_EQ(isBookLoaded(), 1);
    EXPECT_EQ(bookChoose(5), 0x111);
}

TEST_F(BookTest, ReopeningReplacesOrDropsTheBook)
{
    std::string first = writeBook("first.bin", {{5, 0x111, 1, 0}});
    std::string second = writeBook("second.bin", {{5, 0x222, 1, 0}, {6, 0x333, 1, 0}});
    openBook(first);
    EXPECT_EQ(openBook(second), loadedLine(second, true));
    EXPECT_EQ(bookSize, 2);
    EXPECT_EQ(bookChoose(5), 0x222);
    std::string missing = pathOf("missing.bin");
    EXPECT_EQ(openBook(missing), loadedLine(missing, false));
    EXPECT_EQ(isBookLoaded(), 0);
    EXPECT_EQ(bookChoose(5), 0);
    bookClose();
    EXPECT_EQ(bookFile, nullptr);
}

// Every key has one entry of non-zero weight among entries of weight 0, so a lookup has one
// answer; the keys cross the sign bit, which an ordinary signed comparison would get wrong.
TEST_F(BookTest, LookupFindsTheWholeRunOfAKey)
{
    static const uint64_t keys[] = {1, 7, 0x7fffffffffffffffULL, 0x8000000000000000ULL, 0xfffffffffffffffeULL};
    static const struct {
        int run;       // entries per key
        int weighted;  // the one among them with a non-zero weight
    } cases[] = {{1, 0}, {2, 0}, {2, 1}, {5, 0}, {5, 2}, {5, 4}};
    for (const auto &c : cases) {
        std::vector<BookEntry> entries;
        for (uint64_t key : keys)
            for (int i = 0; i < c.run; i++)
                entries.push_back({key, uint16_t(key % 1000 + 8 * i + 1), uint16_t(i == c.weighted), 0});
        std::string name = "run" + std::to_string(c.run) + "-" + std::to_string(c.weighted) + ".bin";
        openBook(writeBook(name.c_str(), entries));
        for (uint64_t key : keys)
            EXPECT_EQ(bookChoose(key), key % 1000 + 8 * c.weighted + 1) << key << " in " << name;
        for (uint64_t missing : {0ULL, 2ULL, 0x8000000000000001ULL, 0xffffffffffffffffULL})
            EXPECT_EQ(bookChoose(missing), 0) << missing << " in " << name;
    }
}

TEST_F(BookTest, ZeroWeightsAreNeverChosen)
{
    std::string path = writeBook("zero.bin", {{3, 0x101, 0, 0}, {3, 0x102, 0, 0}, {4, 0x201, 0, 0},
                                              {4, 0x202, 2, 0}, {4, 0x203, 0, 0}, {4, 0x204, 5, 0}});
    openBook(path);
    g_rand_set_seed(bookrand, 1);
    int chosen[2] = {0, 0};
    for (int draw = 0; draw < 2000; draw++) {
        EXPECT_EQ(bookChoose(3), 0);
        uint16_t move = bookChoose(4);
        ASSERT_TRUE(move == 0x202 || move == 0x204) << move;
        chosen[move == 0x204]++;
    }
    EXPECT_GT(chosen[0], 0);
    EXPECT_GT(chosen[1], chosen[0]);
}

// Weights 1 and 3: the second move comes three times as often. Over 4000 draws from a fixed
// seed the expected 3000 has a standard deviation of about 27; the bounds are far wider.
TEST_F(BookTest, ChoiceFollowsTheWeights)
{
    std::string path = writeBook("weights.bin", {{8, 0x111, 1, 0}, {8, 0x222, 3, 0}});
    openBook(path);
    g_rand_set_seed(bookrand, 12345);
    int second = 0;
    for (int draw = 0; draw < 4000; draw++) {
        uint16_t move = bookChoose(8);
        ASSERT_TRUE(move == 0x111 || move == 0x222) << move;
        second += move == 0x222;
    }
    EXPECT_GT(second, 2700);
    EXPECT_LT(second, 3300);
}

// Book moves against the legal moves of their position; an empty expectation means no move.
// Castling is written as the king taking its own rook, promotions carry their piece.
TEST_F(BookTest, BookMovesBecomeLegalMoves)
{
    static const char *StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    static const char *Castlings = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    static const char *Promotions = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
    static const struct {
        const char *fen;
        uint16_t move;
        const char *expected;
    } cases[] = {
        {StartFen, bookMoveWord("g1", "f3"), "g1f3"},
        {StartFen, bookMoveWord("e2", "e5"), ""},
        {StartFen, 0, ""},
        {Castlings, bookMoveWord("e1", "h1"), "e1g1"},
        {Castlings, bookMoveWord("e1", "a1"), "e1c1"},
        {Castlings, bookMoveWord("e1", "g1"), "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", bookMoveWord("e8", "h8"), "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", bookMoveWord("e8", "a8"), "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", bookMoveWord("e1", "h1"), ""},
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", bookMoveWord("e1", "h1"), ""},
        {"4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", bookMoveWord("e1", "a1"), "e1c1"},
        {"3k4/8/8/8/8/8/8/K3R3 w - - 0 1", bookMoveWord("e1", "h1"), "e1h1"},
        {Promotions, bookMoveWord("b7", "b8", 1), "b7b8n"},
        {Promotions, bookMoveWord("b7", "b8", 2), "b7b8b"},
        {Promotions, bookMoveWord("b7", "b8", 3), "b7b8r"},
        {Promotions, bookMoveWord("b7", "b8", 4), "b7b8q"},
        {Promotions, bookMoveWord("b7", "a8", 4), "b7a8q"},
        {Promotions, bookMoveWord("b7", "b8"), ""},
        {Promotions, bookMoveWord("b7", "b8", 5), ""},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", bookMoveWord("e5", "d6"), "e5d6"},
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", bookMoveWord("e2", "c3"), ""},
    };
    int number = 0;
    for (const auto &c : cases) {
        Position position;
        positionSetFen(&position, c.fen);
        std::string name = "case" + std::to_string(number++) + ".bin";
        openBook(writeBook(name.c_str(), {{getBookKey(&position), c.move, 1, 0}}));
        Position before = position;
        Move expected = *c.expected ? legalMove(&position, c.expected) : 0;
        ASSERT_EQ(expected != 0, *c.expected != 0) << c.expected << " is not legal in " << c.fen;
        EXPECT_EQ(bookMove(&position), expected) << c.fen << " " << bookMoveText(c.move);
        EXPECT_TRUE(samePosition(position, before)) << c.fen;
    }
}

// From the start position and from a position whose top book move is written e1h1, every move
// drawn is one the book lists there, castling as the king's two-square move.
TEST_F(BookTest, RealBookMovesAreListed)
{
    if (!g_file_test(DebianBook, G_FILE_TEST_EXISTS))
        GTEST_SKIP() << DebianBook << " is not installed";
    static const char *games[] = {"", "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6"};
    openBook(DebianBook);
    g_rand_set_seed(bookrand, 3);
    for (const char *game : games) {
        Position position;
        playFromStart(&position, game);
        std::map<std::string, int> drawn;
        for (const auto &listed : debianBookMoves(getBookKey(&position)))
            drawn[listed.first] = 0;
        ASSERT_FALSE(drawn.empty());
        Position before = position;
        for (int draw = 0; draw < 200; draw++) {
            char text[6];
            moveToString(bookMove(&position), text);
            ASSERT_TRUE(drawn.count(text)) << text << " after " << game;
            drawn[text]++;
        }
        EXPECT_TRUE(samePosition(position, before));
        if (*game) {
            EXPECT_GT(drawn["e1g1"], 0);
        }
    }
}

// A Chess960 game never plays from the book, not even from the start position it shares with
// standard chess, whose book moves it would write otherwise.
TEST_F(BookTest, Chess960GamesAreNotAsked)
{
    if (!g_file_test(DebianBook, G_FILE_TEST_EXISTS))
        GTEST_SKIP() << DebianBook << " is not installed";
    openBook(DebianBook);
    Position standard, chess960;
    positionStartPosition(&standard);
    positionStartPosition(&chess960, true);
    EXPECT_EQ(getBookKey(&chess960), getBookKey(&standard));
    EXPECT_NE(bookMove(&standard), 0u);
    EXPECT_EQ(bookMove(&chess960), 0u);
}

}  // namespace
