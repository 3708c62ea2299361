/*
 * Checks how a chess position is set up from FEN text, kept consistent, queried and printed, and
 * how squares, pieces and moves turn into text and back. The fixture fills the engine's tables
 * once, then the tests build positions and compare their fields, keys and printouts with values
 * worked out separately here. Many cases sit in tables walked by a loop, with the FEN or a label
 * added to a failure. Input the engine refuses ends the process, so those cases run as death tests
 * that match the exit code and the whole of stderr.
 */
#include "epd.h"
#include "init.h"
#include "move.h"
#include "piece.h"
#include "position.h"
#include "square.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

const char *const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class PositionTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the tests share the tables
    // that init prepares. The seed is a constant, which makes a failure repeatable from run to
    // run.
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    }

    // Leaves out the third argument of positionSetFen, so the position is read as standard chess;
    // tests that need Chess960 call positionSetFen themselves.
    static Position fromFen(const char *fen)
    {
        Position position;
        positionSetFen(&position, fen);
        return position;
    }

    static Position start()
    {
        Position position;
        positionStartPosition(&position);
        return position;
    }

    // The key recomputed from the board array and the state fields.
    static uint64_t recomputedKey(const Position &position)
    {
        // White to move adds nothing to the key; only Black's turn mixes in turnKey.
        uint64_t key = position.player == BLACK ? turnKey : 0;
        for (int square = 0; square < 64; square++)
            if (position.board[square])
                key ^= squareKey[position.board[square]][square];
        // The shift binds tighter than the &, so this tests one bit per right. Bits 0 to 3 stand
        // for K, Q, k and q: a castling value of 9 is 1 + 8, which mixes in castleKey[0] and
        // castleKey[3].
        for (int right = 0; right < 4; right++)
            if (position.castling & 1 << right)
                key ^= castleKey[right];
        // Zero means no en passant square. That is unambiguous because square 0 is a1, which can
        // never be an en passant target. The file alone selects the key, so e3 and e6 share one.
        if (position.enPassant)
            key ^= enPassantKey[squareFile(position.enPassant)];
        return key;
    }

    // Returns what positionPrint writes to stdout. GoogleTest allows one stdout capture at a time,
    // so this must not be called while another capture is open.
    static std::string printout(const Position &position)
    {
        ::testing::internal::CaptureStdout();
        positionPrint(&position);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(PositionTest, StartPositionKeyIsItsPieceAndCastlingKeys)
{
    const int backRank[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                             WHITE_KING, WHITE_BISHOP, WHITE_KNIGHT, WHITE_ROOK};
    // XOR does not depend on order, so the expected key can be gathered file by file, however the
    // set-up places its pieces. All four rights are held at the start, hence all four castle keys.
    uint64_t key = castleKey[0] ^ castleKey[1] ^ castleKey[2] ^ castleKey[3];
    // White and black codes of a piece are neighbours, so adding BLACK to a white code gives the
    // black piece. The squares of a rank are consecutive too, which makes A1 + file walk along it.
    for (int file = 0; file < 8; file++)
        key ^= squareKey[backRank[file]][A1 + file] ^ squareKey[WHITE_PAWN][A2 + file] ^
               squareKey[BLACK_PAWN][A7 + file] ^ squareKey[backRank[file] + BLACK][A8 + file];
    Position position = start();
    EXPECT_EQ(position.key, key);
    // Eight pawns at 90, two knights at 300, two bishops at 325, two rooks at 500 and a queen at
    // 975 make 720 + 600 + 650 + 1000 + 975 = 3945. The king counts nothing.
    EXPECT_EQ(position.material[WHITE], 3945);
    EXPECT_EQ(position.material[BLACK], 3945);
    EXPECT_EQ(position.phase, 24);
    // The piece-square sums are one balance over both colours, so the mirrored start position
    // cancels to zero.
    EXPECT_EQ(position.pvtOpening, 0);
    EXPECT_EQ(position.pvtEndgame, 0);
}

// Compares whole records byte by byte, so every byte has to be set the same way on each path,
// unused history entries and padding included. A field left unset by one of the set-up functions
// would show here. Leading blanks and missing move counters must make no difference.
TEST_F(PositionTest, StartFenGivesTheStartRecord)
{
    Position expected = start();
    for (std::string fen : {std::string(StartFen), " \t  " + std::string(StartFen),
                            std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -")}) {
        Position position = fromFen(fen.c_str());
        EXPECT_EQ(memcmp(&position, &expected, sizeof(Position)), 0) << fen;
    }
    // The heap-allocated position already holds the start position and has to be handed back to
    // positionFree.
    Position *created = positionNew();
    EXPECT_EQ(memcmp(created, &expected, sizeof(Position)), 0);
    positionFree(created);
}

struct FenCase {
    const char *fen;
    int player;
    // Bit set of the rights: 1 for K, 2 for Q, 4 for k, 8 for q.
    int castling;
    // Square number of the en passant target, 0 for none.
    int enPassant;
    int inCheck;
};

TEST_F(PositionTest, FenStateFieldsAndTheirKeys)
{
    // Besides plain FENs the table fixes the lenient cases. A side letter other than b means
    // White, and missing fields mean White to move, no castling and no en passant. Castling
    // letters may come in any order and a repeated one counts once, so KK gives 1. In the case
    // with tabs, a dash and an x between K and q both letters still count, giving 1 + 8 = 9.
    const FenCase cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", WHITE, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", BLACK, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 x - -", WHITE, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 \t b - -", BLACK, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", WHITE, 9, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK -", WHITE, 15, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KK -", WHITE, 1, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w \tK-x\tq -", WHITE, 9, 0, 0},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", BLACK, 0, E3, 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", WHITE, 0, D6, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - -", WHITE, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3", WHITE, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b", BLACK, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w KQ", WHITE, 3, 0, 0},
        {"4k3/8/8/8/8/8/3p4/4K3 w - -", WHITE, 0, 0, 1},
        {"4k3/8/8/8/8/5n2/8/4K3 w - -", WHITE, 0, 0, 1},
        {"4k3/3P4/8/8/8/8/8/4K3 b - -", BLACK, 0, 0, 1},
    };
    for (const FenCase &c : cases) {
        Position position = fromFen(c.fen);
        EXPECT_EQ(position.player, c.player) << c.fen;
        EXPECT_EQ(position.castling, c.castling) << c.fen;
        EXPECT_EQ(position.enPassant, c.enPassant) << c.fen;
        EXPECT_EQ(position.inCheck, c.inCheck) << c.fen;
        EXPECT_EQ(position.key, recomputedKey(position)) << c.fen;
        // The FEN's own move counters are not carried over: ply and staticMoves start at zero, in
        // step with an empty move history.
        EXPECT_EQ(position.ply, 0u) << c.fen;
        EXPECT_EQ(position.staticMoves, 0u) << c.fen;
        // Returns nothing to compare: on a fault it prints a message and exits with code 1, so
        // reaching the next case is the result.
        positionIsOk(&position);
    }
    // XOR of two keys cancels what both positions share and leaves the keys of their difference,
    // here the turn alone. The next two checks use the same trick for the rights K and q and for
    // file e, which is index 4.
    EXPECT_EQ(fromFen("4k3/8/8/8/8/8/8/4K3 b").key ^ fromFen("4k3/8/8/8/8/8/8/4K3 w").key, turnKey);
    EXPECT_EQ(fromFen("r3k2r/8/8/8/8/8/8/R3K2R w Kq").key ^ fromFen("r3k2r/8/8/8/8/8/8/R3K2R w -").key,
              castleKey[0] ^ castleKey[3]);
    EXPECT_EQ(fromFen("4k3/8/8/8/4P3/8/8/4K3 b - e3").key ^ fromFen("4k3/8/8/8/4P3/8/8/4K3 b - -").key,
              enPassantKey[4]);
}

struct CastlingFenCase {
    const char *fen;
    bool chess960;
    int castling;
    int rooks[4];        // the rook square of each right held, by right
    const char *output;  // what the set-up writes
};

// The three notations of castling rights: KQkq (X-FEN: the outermost rook of the side), the rook's
// file (Shredder-FEN), and a file letter for an inner rook beside K or Q; a right without its king
// and rook in place is dropped with a line that names it. In standard chess the rights are those
// of the corner rooks, taken as written.
TEST_F(PositionTest, CastlingRightsInEveryNotation)
{
    // Zero would not do as the marker, since it is the number of a1, a square a rook can castle
    // from.
    const int none = -1;
    // In the KGBAkq case White has rooks on a1, b1, g1 and h1. K settles on h1 and B on b1, and
    // the later G and A are dropped with one line each, in the order they were read. The side's
    // bits stay set, so the result is still 15. Where both the king and its rook are missing from
    // their places, as in the KQ case with the king on e2, nothing is held and castling is 0.
    const CastlingFenCase cases[] = {
        {"rkr4b/1pp1p1np/8/8/8/8/1B1P1PR1/RK1N3B b a - 8 20", true, 8, {none, none, none, A8}, ""},
        {"bqnb1rkr/pp3ppp/8/8/8/8/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, 15, {H1, F1, H8, F8}, ""},
        {"bqnb1rkr/pp3ppp/8/8/8/8/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", true, 15, {H1, F1, H8, F8}, ""},
        {"r3k1r1/8/8/8/8/8/8/RR2K1RR w KGBAkq -", true, 15, {H1, B1, G8, A8},
         "info string castling right G dropped: its king or rook is not in place\n"
         "info string castling right A dropped: its king or rook is not in place\n"},
        {"4k3/8/8/8/8/8/4K3/R6R w KQ -", true, 0, {none, none, none, none},
         "info string castling right K dropped: its king or rook is not in place\n"
         "info string castling right Q dropped: its king or rook is not in place\n"},
        {"4k3/8/8/8/8/8/8/R3K1r1 w Kq -", true, 0, {none, none, none, none},
         "info string castling right K dropped: its king or rook is not in place\n"
         "info string castling right q dropped: its king or rook is not in place\n"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha -", false, 15, {H1, A1, H8, A8}, ""},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq -", false, 15, {H1, A1, H8, A8}, ""},
        {"r3k1r1/8/8/8/8/8/8/R3K1R1 w GAg -", false, 2, {none, A1, none, none},
         "info string castling right G dropped: not a castling of standard chess\n"
         "info string castling right g dropped: not a castling of standard chess\n"},
    };
    for (const CastlingFenCase &c : cases) {
        Position position;
        ::testing::internal::CaptureStdout();
        // The capture surrounds this call alone, because the expected text is exactly what the
        // set-up writes; an empty string means it must stay silent.
        positionSetFen(&position, c.fen, c.chess960);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.fen;
        EXPECT_EQ(position.castling, c.castling) << c.fen;
        EXPECT_EQ(position.key, recomputedKey(position)) << c.fen;
        EXPECT_EQ(position.chess960, int(c.chess960)) << c.fen;
        for (int right = 0; right < 4; right++) {
            // The rook square is compared only for rights the position should hold; entries marked
            // none are not looked at.
            if (c.rooks[right] != none) {
                EXPECT_EQ(position.castleRules[right].rookFrom, c.rooks[right]) << c.fen << " right " << right;
            }
        }
    }
    // Shredder-FEN, X-FEN and KQkq name the same rights and give the same record.
    Position shredder = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w HAha -"), standard = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    EXPECT_EQ(memcmp(&shredder, &standard, sizeof(Position)), 0);
}

// In a Chess960 game the start position is number 518's: its castlings are written e1h1, e1a1,
// e8h8 and e8a8, and it is the same position as its FEN.
TEST_F(PositionTest, Chess960StartPositionIsItsFen)
{
    Position start960, fen960;
    positionStartPosition(&start960, true);
    positionSetFen(&fen960, StartFen, true);
    EXPECT_EQ(memcmp(&start960, &fen960, sizeof(Position)), 0);
    // The key does not depend on the Chess960 flag: the same placement, turn and rights give the
    // same key in both modes.
    EXPECT_EQ(start960.key, start().key);
    const int targets[4] = {H1, A1, H8, A8};
    for (int right = 0; right < 4; right++)
        EXPECT_EQ(start960.castleRules[right].target, targets[right]);
}

// Every position of the perft suite is taken, and its record is consistent with its FEN.
TEST_F(PositionTest, PerftPositionsSetUpConsistently)
{
    // The macro has to expand to a string literal, because the path is formed by joining adjacent
    // literals at compile time.
    const std::vector<std::string> fens = epdFens(OSTREVAN_TEST_DATA "/perft.epd");
    // Without this stop an unreadable or empty suite would let the loop below run zero times and
    // pass.
    ASSERT_FALSE(fens.empty());
    for (const std::string &fen : fens) {
        Position position = fromFen(fen.c_str());
        positionIsOk(&position);
        EXPECT_EQ(position.key, recomputedKey(position)) << fen;
        // Looks for a lone b between spaces, which is the side field: the placement contains no
        // blanks, and an en passant square on the b file has a digit after the letter.
        EXPECT_EQ(position.player, fen.find(" b ") != std::string::npos ? BLACK : WHITE) << fen;
        EXPECT_EQ(position.inCheck, positionIsInCheck(&position)) << fen;
        // Recounts the totals from the board array, to compare with the ones gathered while the
        // pieces were placed. Empty squares go through the same sums, so the tables must hold
        // zeros for code 0 if the totals are to agree.
        int material[2] = {0, 0}, phase = 0, opening = 0, endgame = 0;
        for (int square = 0; square < 64; square++) {
            int code = position.board[square];
            material[pieceColour(code)] += pieceValue[code];
            phase += piecePhase[code];
            opening += pvt[code][square].opening;
            endgame += pvt[code][square].endgame;
        }
        EXPECT_EQ(position.material[WHITE], material[WHITE]) << fen;
        EXPECT_EQ(position.material[BLACK], material[BLACK]) << fen;
        EXPECT_EQ(position.phase, phase) << fen;
        EXPECT_EQ(position.pvtOpening, opening) << fen;
        EXPECT_EQ(position.pvtEndgame, endgame) << fen;
    }
}

struct CheckCase {
    const char *fen;
    int inCheck;
};

// Most cases come with a near twin: the same attacker with a piece in between, or moved to a
// square it does not attack from. Each is checked twice, by calling positionIsInCheck and by
// reading the inCheck field that the set-up stored.
TEST_F(PositionTest, InCheckLooksAtSlidersLeapersAndPawns)
{
    const CheckCase cases[] = {
        {"4k3/8/8/8/8/8/3p4/4K3 w", 1},       // pawn diagonally in front
        {"4k3/8/8/8/8/8/4p3/4K3 w", 0},       // pawn straight in front
        {"4k3/8/8/8/8/8/8/r3K3 w", 1},        // rook on the rank
        {"4k3/8/8/8/8/8/8/r2NK3 w", 0},       // rook on the rank behind another piece
        {"4k3/8/8/8/4q3/8/8/4K3 w", 1},       // queen on the file
        {"4k3/8/8/b7/8/8/8/4K3 w", 1},        // bishop on the diagonal
        {"4k3/8/8/b7/8/2P5/8/4K3 w", 0},      // bishop blocked
        {"4k3/8/8/8/8/8/5n2/4K3 w", 0},       // knight one step away
        {"4k3/8/8/8/8/3n4/8/4K3 w", 1},       // knight jump
        {"4k3/8/8/8/8/8/8/4R1K1 b", 1},       // black to move
        {"4k3/4P3/8/8/8/8/8/4K3 b", 0},
    };
    for (const CheckCase &c : cases) {
        Position position = fromFen(c.fen);
        EXPECT_EQ(positionIsInCheck(&position), c.inCheck) << c.fen;
        EXPECT_EQ(position.inCheck, c.inCheck) << c.fen;
    }
}

// No FEN sets kings side by side, so the position is built piece by piece.
TEST_F(PositionTest, InCheckLeavesTheEnemyKingOut)
{
    Position position;
    // Must come before addPiece: the local record starts with indeterminate bytes, and addPiece
    // toggles bits, so it needs a cleared board to start from.
    emptyPosition(&position);
    addPiece(&position, WHITE_KING, E1);
    addPiece(&position, BLACK_KING, D2);
    // The kings on e1 and d2 touch, yet the answer is 0. Code that must keep kings apart cannot
    // rely on this function for it.
    EXPECT_EQ(positionIsInCheck(&position), 0);
}

struct PrintCase {
    const char *fen;
    const char *board;
    const char *fields;  // Player .. PVT
};

TEST_F(PositionTest, PrintoutOfFenPositions)
{
    // Empty light squares print as # and empty dark ones as a blank, from a8 at the top left to
    // h1. Material is White minus Black, so the lone pawn shows 90 and the balanced rooks 0. Each
    // rook adds 2 to the phase: four give 8, one gives 2. The en passant square is printed as its
    // number, where d6 is 5 * 8 + 3 = 43.
    const PrintCase cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1",
         "# # k # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# # P # \n # #K# #",
         "Player: White\nPly:0\nEn passant:0\nCapture:X\nCastling:0\nCheck:0\nStatic moves:0\nRepeat:0\n"
         "Material:90\nPhase:0\nPVT(opening/endgame):5/0\n"},
        {"r3k2r/8/8/3pP3/8/8/8/R3K2R w Kq d6 0 1",
         "r # k #r\n # # # #\n# # # # \n # pP# #\n# # # # \n # # # #\n# # # # \nR# #K# R",
         "Player: White\nPly:0\nEn passant:43\nCapture:X\nCastling:9\nCheck:0\nStatic moves:0\nRepeat:0\n"
         "Material:0\nPhase:8\nPVT(opening/endgame):-10/4\n"},
        {"4k3/8/8/8/8/8/8/4R1K1 b - - 0 1",
         "# # k # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# # # # \n # #R#K#",
         "Player: Black\nPly:0\nEn passant:0\nCapture:X\nCastling:0\nCheck:1\nStatic moves:0\nRepeat:0\n"
         "Material:500\nPhase:2\nPVT(opening/endgame):43/-24\n"},
    };
    for (const PrintCase &c : cases) {
        Position position = fromFen(c.fen);
        std::string expected = std::string(c.board) + "\n\n" + c.fields + "Key:" +
                               std::to_string(recomputedKey(position)) + "\nHistory: \n";
        EXPECT_EQ(printout(position), expected) << c.fen;
    }
}

TEST_F(PositionTest, PrintoutShowsTheHistoryAndTheCapture)
{
    Position position = start();
    // The history and fields are written by hand and no move is made, so the board still shows the
    // start position. The printout reads the fields independently of each other.
    position.moveHistory[0].move = moveNew(NORMAL, E2, E4);
    position.moveHistory[1].move = moveNew(NORMAL, D7, D5);
    position.moveHistory[2].move = moveNew(CAPTURE, E4, D5);
    // Ply tells the printout how many history entries to show, so it has to match the three filled
    // in above.
    position.ply = 3;
    position.capture = BLACK_PAWN;
    position.staticMoves = 0;
    std::string text = printout(position);
    EXPECT_NE(text.find("\nPly:3\nEn passant:0\nCapture:p\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nHistory: e2e4 d7d5 e4d5 \n")) << text;
}

struct RepeatCase {
    const char *what;
    std::vector<int> history;  // indexes into the shuffle's keys, oldest first
    uint32_t staticMoves;
    int repeat;
};

// Positions of knights going out and back (1. Nf3 Nf6 2. Ng1 Ng8) repeat the start position
// every four plies; the history is written as making those moves would leave it.
TEST_F(PositionTest, RepeatCountsEarlierEqualPositions)
{
    // The four keys of one knight shuffle in playing order. The current position is always the
    // start position, so index 0 is the key that counts as a repetition and the others do not
    // match.
    const uint64_t shuffle[4] = {
        start().key,
        fromFen("rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq -").key,
        fromFen("rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq -").key,
        fromFen("rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -").key,
    };
    // Entry i holds the key before move i, so the key at distance d is entry ply - d. With eight
    // entries 0 1 2 3 0 1 2 3, entries 4 and 0 match at distances 4 and 8, giving 2. Setting
    // staticMoves to 6 cuts off distance 8 and leaves 1; setting it to 3 with four entries leaves
    // 0. In the odd-distance case the equal keys lie at distances 1, 3 and 5, so nothing counts.
    const RepeatCase cases[] = {
        {"one shuffle", {0, 1, 2, 3}, 4, 1},
        {"two shuffles", {0, 1, 2, 3, 0, 1, 2, 3}, 8, 2},
        {"a capture or pawn move three plies ago", {0, 1, 2, 3}, 3, 0},
        {"the last capture or pawn move between the shuffles", {0, 1, 2, 3, 0, 1, 2, 3}, 6, 1},
        {"the ply after a match is skipped", {0, 0, 0, 0, 0, 0, 0, 0}, 8, 2},
        {"odd distances are not compared", {0, 1, 0, 1, 0}, 5, 0},
        {"the count reaches no further back than the record's moves", {0, 0, 0, 0}, 40, 1},
    };
    for (const RepeatCase &c : cases) {
        Position position = start();
        for (size_t i = 0; i < c.history.size(); i++)
            position.moveHistory[i].key = shuffle[c.history[i]];
        // Has to equal the number of entries written, as the search backwards starts from ply. In
        // the last case it is also what stops the count, since staticMoves of 40 would reach past
        // the first entry.
        position.ply = uint32_t(c.history.size());
        position.staticMoves = c.staticMoves;
        EXPECT_EQ(positionRepeat(&position), c.repeat) << c.what;
        EXPECT_NE(printout(position).find("\nRepeat:" + std::to_string(c.repeat) + "\n"), std::string::npos)
            << c.what;
    }
}

struct MaterialCase {
    Move move;
    int material;
};

TEST_F(PositionTest, MoveMaterialByMoveType)
{
    // One position that offers each kind of move: captures of a queen and a pawn from d4, an en
    // passant capture on e6, and promotions on b8 and a8.
    Position position = fromFen("r3k3/1P6/8/2q1pP2/3P4/8/8/R3K2R w KQ e6");
    // A promotion counts the new piece less the pawn: 300 - 90 = 210 for a knight, 325 - 90 = 235
    // for a bishop, 500 - 90 = 410 for a rook and 975 - 90 = 885 for a queen. En passant is worth
    // 90 although its target square e6 is empty, so the value cannot come from the board there.
    const MaterialCase cases[] = {
        {moveNew(NORMAL, A1, A2), 0},
        {moveNew(CASTLE, E1, G1), 0},
        {moveNew(CASTLE, E1, C1), 0},
        {moveNew(CAPTURE, D4, C5), 975},
        {moveNew(CAPTURE, D4, E5), 90},
        {moveNew(EN_PASSANT, F5, E6), 90},
        {moveNew(PROMOTE_KNIGHT, B7, B8), 210},
        {moveNew(PROMOTE_BISHOP, B7, B8), 235},
        {moveNew(PROMOTE_ROOK, B7, B8), 410},
        {moveNew(PROMOTE_QUEEN, B7, B8), 885},
        {moveNew(PROMOTE_QUEEN, B7, A8), 885},  // the captured rook is not added
    };
    for (const MaterialCase &c : cases)
        EXPECT_EQ(moveMaterial(&position, c.move), c.material) << c.move;
    // Types without a material rule, the null move among them, end the process. EXPECT_EXIT runs
    // the call in a child process, so the loop goes on after each exit.
    for (int type : {0, 6, 8, 10, int(NULL_MOVE), 13, 14, 15})
        EXPECT_EXIT(moveMaterial(&position, moveNew(type, E1, E2)), ExitedWithCode(1),
                    Eq("Wrong move type (move material)!\n"))
            << type;
}

struct Corruption {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*corrupt)(Position &);
    const char *message;
};

// The check prints the position before it ends the engine; the dying child's printout is dropped.
void checkQuietly(const Position &position)
{
    // If stdout cannot be redirected the check is not run, the child does not exit with code 1,
    // and the test fails instead of passing unnoticed.
    if (freopen("/dev/null", "w", stdout))
        positionIsOk(&position);
}

// Placing a piece again toggles its bits away; the board square is then cleared by hand.
void takeAwayKing(Position &position, int code, int square)
{
    // A king adds nothing to the material, so the material check, which comes first, still holds
    // and the missing king is what gets reported.
    addPiece(&position, code, square);
    position.board[square] = 0;
}

TEST_F(PositionTest, ConsistencyCheckNamesTheFirstFault)
{
    // The check stops at the first fault it meets, so each corruption has to pass the checks with
    // lower numbers and break the one it names. The squares in the messages are numbers: e1 is 4,
    // e4 is 3 * 8 + 4 = 28 and e8 is 60.
    const Corruption corruptions[] = {
        {"material", [](Position &p) { p.material[WHITE] += 1; }, "1. Material value is wrong (0) !!!\n"},
        {"colour set on an empty square", [](Position &p) { p.pieces[WHITE] |= bitOf(E4); },
         "2. Bitboard is wrong (piece=X,square=28) !\n"},
        {"knight on an empty square",
         [](Position &p) {
             p.pieces[WHITE_KNIGHT] |= bitOf(E4);
             // Keeps the material total in line with the extra knight bit. Without it fault 1
             // would be reported and the bitboard check never reached.
             p.material[WHITE] += pieceValue[WHITE_KNIGHT];
         },
         "2. Bitboard is wrong (piece=N,square=28) !\n"},
        {"L90 bit of an empty square", [](Position &p) { p.rotatedL90 |= bitOf(rotateL90[E4]); },
         "3. Rotated bitboard L90 is wrong (piece=X,square=28) !\n"},
        {"L45 bit of an empty square", [](Position &p) { p.rotatedL45 |= bitOf(rotateL45[E4]); },
         "4. Rotated bitboard L45 is wrong (piece=X,square=28) !\n"},
        {"R45 bit of an empty square", [](Position &p) { p.rotatedR45 |= bitOf(rotateR45[E4]); },
         "5. Rotated bitboard R45 is wrong (piece=X,square=28) !\n"},
        {"own colour set lacks the piece", [](Position &p) { p.pieces[WHITE] &= ~bitOf(E1); },
         "6. Bitboard is wrong (piece=X,square=4) !\n"},
        {"other colour set has the piece", [](Position &p) { p.pieces[WHITE] |= bitOf(E8); },
         "7. Bitboard is wrong (piece=x,square=60) !\n"},
        {"piece set lacks the piece", [](Position &p) { p.pieces[WHITE_KING] &= ~bitOf(E1); },
         "8. Bitboard is wrong (piece=K,square=4) !\n"},
        {"L90 bit of a piece missing", [](Position &p) { p.rotatedL90 &= ~bitOf(rotateL90[E1]); },
         "9. Rotated bitboard L90 is wrong (piece=K,square=4) !\n"},
        {"L45 bit of a piece missing", [](Position &p) { p.rotatedL45 &= ~bitOf(rotateL45[E1]); },
         "10. Rotated bitboard L45 is wrong (piece=K,square=4) !\n"},
        {"R45 bit of a piece missing", [](Position &p) { p.rotatedR45 &= ~bitOf(rotateR45[E1]); },
         "11. Rotated bitboard R45 is wrong (piece=K,square=4) !\n"},
        {"second piece set has the square", [](Position &p) { p.pieces[BLACK_KING] |= bitOf(E1); },
         "12. Bitboard is wrong (piece=k,square=4) !\n"},
        {"no white king", [](Position &p) { takeAwayKing(p, WHITE_KING, E1); },
         "13. Bitboard is wrong (without white king) !\n"},
        {"no black king", [](Position &p) { takeAwayKing(p, BLACK_KING, E8); },
         "14. Bitboard is wrong (without black king) !\n"},
    };
    for (const Corruption &c : corruptions) {
        Position position = start();
        c.corrupt(position);
        EXPECT_EXIT(checkQuietly(position), ExitedWithCode(1), Eq(c.message)) << c.what;
    }
    Position sound = fromFen("r3k2r/1P6/8/2q1pP2/3P4/8/8/R3K2R w KQ e6");
    ::testing::internal::CaptureStdout();
    // The counterpart to the corruptions: on a sound position, here one with an en passant square,
    // the check returns and prints nothing.
    positionIsOk(&sound);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// An input and the full stderr text it must end with. SquareTextForms reuses it, with square text
// in the fen field.
struct RefusedFen {
    const char *fen;
    const char *message;
};

TEST_F(PositionTest, MalformedFenEndsTheEngine)
{
    // The first group fails on a character, and a text that ends too early shows empty
    // parentheses. The rest are readable but impossible: 4k3K fills 4 + 1 + 3 + 1 = 9 files, then
    // come a ninth rank, a missing king, a pawn on the back rank, the side not to move in check,
    // kings side by side and several kings of one colour.
    const RefusedFen cases[] = {
        {"4k3/8/8/8/8/8/8/4K3x w", "Wrong char (x)!\n"},
        {"4k3/8/8/8\t/8/8/8/4K3 w", "Wrong char (\t)!\n"},
        {"4k3/8/8/8/8/8/8/4K3 w - i3", "Wrong char (i)!\n"},
        {"4k3/8/8/8/8/8/8/4K3 w - e9", "Wrong char (9)!\n"},
        {"4k3/8/8/8/8/8/8/4K3 w - e", "Wrong char ()!\n"},
        {"4k3K/8/8/8/8/8/8/4K3 w", "Wrong FEN placement (4k3K/8/8/8/8/8/8/4K3 w)!\n"},
        {"4k3/8/8/8/8/8/8/4K3/K w", "Wrong FEN placement (4k3/8/8/8/8/8/8/4K3/K w)!\n"},
        {"99999999k/8/8/8/8/8/8/4K3", "Wrong FEN placement (99999999k/8/8/8/8/8/8/4K3)!\n"},
        {"8/8/8/8/8/8/8/4K3 w", "Wrong FEN placement (8/8/8/8/8/8/8/4K3 w)!\n"},
        {"", "Wrong FEN placement ()!\n"},
        {"P3k3/8/8/8/8/8/8/4K3 w", "Wrong FEN placement (P3k3/8/8/8/8/8/8/4K3 w)!\n"},
        {"4k3/8/8/8/8/8/8/4R1K1 w", "Wrong FEN placement (4k3/8/8/8/8/8/8/4R1K1 w)!\n"},
        {"4k3/8/8/8/8/8/3p4/4K3 b", "Wrong FEN placement (4k3/8/8/8/8/8/3p4/4K3 b)!\n"},
        {"8/8/8/8/8/8/3k4/4K3 w", "Wrong FEN placement (8/8/8/8/8/8/3k4/4K3 w)!\n"},
        {"8/8/8/8/8/8/K7/Kk6 w", "Wrong FEN placement (8/8/8/8/8/8/K7/Kk6 w)!\n"},
        {"k7/8/8/8/8/8/8/K6K w", "Wrong FEN placement (k7/8/8/8/8/8/8/K6K w)!\n"},
        {"7k/5Q2/6K1/8/8/knpkp3/8/8 w", "Wrong FEN placement (7k/5Q2/6K1/8/8/knpkp3/8/8 w)!\n"},
    };
    for (const RefusedFen &c : cases) {
        Position position;
        EXPECT_EXIT(positionSetFen(&position, c.fen), ExitedWithCode(1), Eq(c.message)) << c.fen;
    }
}

TEST_F(PositionTest, SquareTextForms)
{
    const struct {
        int square;
        const char *text;
    } cases[] = {{A1, "a1"}, {H1, "h1"}, {E4, "e4"}, {A8, "a8"}, {H8, "h8"}};
    for (const auto &c : cases) {
        // Filled with question marks so that the terminating zero can only come from
        // squareToString, which needs room for three characters.
        char text[3] = {'?', '?', '?'};
        squareToString(c.square, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(stringToSquare(c.text), c.square);
    }
    // A round trip over the whole board, so the two conversions must agree on every square and not
    // just on the samples above.
    for (int square = 0; square < 64; square++) {
        char text[3];
        squareToString(square, text);
        EXPECT_EQ(stringToSquare(text), square);
    }
    // Only the first two characters are read, which lets the function take the start square
    // straight from the text of a move.
    EXPECT_EQ(stringToSquare("e2e4"), E2);
    const RefusedFen refused[] = {
        {"i1", "Wrong char (i)!\n"}, {"a9", "Wrong char (9)!\n"}, {"A1", "Wrong char (A)!\n"},
        {"a0", "Wrong char (0)!\n"}, {"e", "Wrong char ()!\n"},   {"", "Wrong char ()!\n"},
    };
    for (const RefusedFen &c : refused)
        EXPECT_EXIT(stringToSquare(c.fen), ExitedWithCode(1), Eq(c.message)) << c.fen;
}

TEST_F(PositionTest, PieceLetters)
{
    // The order follows the piece codes, white before black for each kind, so the loop below
    // depends on the twelve codes being consecutive.
    const char letters[] = "PpNnBbRrQqKk";
    for (int code = WHITE_PAWN; code <= BLACK_KING; code++) {
        EXPECT_EQ(charToPiece(letters[code - WHITE_PAWN]), code);
        EXPECT_EQ(pieceToChar[code], letters[code - WHITE_PAWN]);
    }
    // The colour codes have letters for printing only: charToPiece refuses both X and x below.
    EXPECT_EQ(pieceToChar[WHITE], 'X');
    EXPECT_EQ(pieceToChar[BLACK], 'x');
    for (char c : {'x', 'X', '1', 'z'})
        EXPECT_EXIT(charToPiece(c), ExitedWithCode(1), Eq(std::string("Wrong char (") + c + ")!\n")) << c;
}

TEST_F(PositionTest, MoveTextForms)
{
    // A castling move is written as the king's two squares, a promotion gets a small letter for
    // either colour, and a null move prints as null whatever squares it carries.
    const struct {
        Move move;
        const char *text;
    } cases[] = {
        {moveNew(NORMAL, E2, E4), "e2e4"},
        {moveNew(EN_PASSANT, E5, D6), "e5d6"},
        {CASTLE_WHITE_KING_SIDE, "e1g1"},
        {CASTLE_WHITE_QUEEN_SIDE, "e1c1"},
        {CASTLE_BLACK_KING_SIDE, "e8g8"},
        {CASTLE_BLACK_QUEEN_SIDE, "e8c8"},
        {moveNew(PROMOTE_KNIGHT, B7, A8), "b7a8n"},
        {moveNew(PROMOTE_BISHOP, D2, D1), "d2d1b"},
        {moveNew(PROMOTE_ROOK, H7, H8), "h7h8r"},
        {moveNew(PROMOTE_QUEEN, E7, E8), "e7e8q"},
        {moveNew(NULL_MOVE, 0, 0), "null"},
        {moveNew(NULL_MOVE, E2, E4), "null"},
    };
    for (const auto &c : cases) {
        // Four characters for the squares, one for the promotion letter and the terminating zero.
        char text[6];
        memset(text, '?', sizeof text);
        moveToString(c.move, text);
        EXPECT_STREQ(text, c.text);
        // The last byte is written even for four-character texts such as e2e4, so callers must
        // always provide six bytes.
        EXPECT_EQ(text[5], '\0') << c.text;
        ::testing::internal::CaptureStdout();
        movePrint(c.move);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.text) + " ");
    }
    // The named castling constants must equal moves built from their squares, so that moves from
    // either source can be compared directly.
    EXPECT_EQ(moveNew(CASTLE, E1, G1), CASTLE_WHITE_KING_SIDE);
    EXPECT_EQ(moveNew(CASTLE, E8, C8), CASTLE_BLACK_QUEEN_SIDE);
}

TEST_F(PositionTest, BitboardPicture)
{
    // The picture starts with rank 8 and has file a on the left, so h8 ends the first row and a1
    // begins the last. A blank line closes it.
    const struct {
        Bitboard set;
        const char *picture;
    } cases[] = {
        {bitOf(A1) | bitOf(H8),
         "00000001\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n10000000\n\n"},
        {bitOf(A8) | bitOf(C2),
         "10000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00100000\n00000000\n\n"},
        {0, "00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n\n"},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStdout();
        chessBitPrint(c.set);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.picture);
    }
}

}  // namespace
