#include "position.h"

#include "init.h"
#include "piece.h"
#include "square.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const int32_t pieceValue[16] = {0, 0, 90, 90, 300, 300, 325, 325, 500, 500, 975, 975, 0, 0, 0, 0};
const int32_t piecePhase[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 4, 4, 0, 0, 0, 0};

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char *skipBlanks(const char *text)
{
    while (isBlank(*text))
        text++;
    return text;
}

// Reads the piece placement from a8 on, up to the first blank. Pieces must land on empty squares
// of the board; a placement that leaves the board is refused rather than written outside it.
const char *readPlacement(Position *position, const char *fen, const char *text)
{
    int square = A8, rank = 7;
    for (; *text && *text != ' '; text++) {
        char c = *text;
        if (c >= '0' && c <= '9') {
            square = std::min(square + (c - '0'), 64);
        } else if (c == '/') {
            rank--;
            square = rank >= 0 ? 8 * rank : 64;
        } else {
            int code = charToPiece(c);
            if (square < 0 || square > 63 || position->board[square])
                g_error("Wrong FEN placement (%s)!\n", fen);
            addPiece(position, code, square);
            square++;
        }
    }
    return text;
}

// The check test leaves the kings out, so kings side by side are looked for on their own.
bool kingsTouch(const Position *position)
{
    Bitboard around = 0;
    for (Bitboard kings = position->pieces[WHITE_KING]; kings;)
        around |= attackKing[bitPopFirst(kings)];
    return (around & position->pieces[BLACK_KING]) != 0;
}

// True when the set holds exactly one square.
bool isSingleSquare(Bitboard b)
{
    return b && !(b & (b - 1));
}

// A placement the engine cannot play from: a side without a king or with more than one (the
// legality and check tests look at one king a side, so the others could be taken, until a side
// has none), a pawn on the first or last rank, or a king that the side to move could capture
// (taking it would leave a side without one).
bool placementIsPlayable(const Position *position)
{
    constexpr Bitboard backRanks = 0xff000000000000ffULL;
    if (!isSingleSquare(position->pieces[WHITE_KING]) || !isSingleSquare(position->pieces[BLACK_KING]))
        return false;
    if ((position->pieces[WHITE_PAWN] | position->pieces[BLACK_PAWN]) & backRanks)
        return false;
    if (kingsTouch(position))
        return false;
    Position opponent = *position;
    opponent.player ^= 1;
    return !positionIsInCheck(&opponent);
}

// The squares from one square to another along a rank, both included.
Bitboard rankSpan(int from, int to)
{
    Bitboard span = 0;
    for (int square = std::min(from, to); square <= std::max(from, to); square++)
        span |= bitOf(square);
    return span;
}

// The castling of a right (bit number) with its king and rook on these squares of their back rank.
void castleRuleSet(Position *position, int right, int king, int rook)
{
    // Masked, the indexes are within the tables for the compiler too (a right is 0..3, a square 0..63).
    int colour = right >> 1 & 1, home = colour == WHITE ? A1 : A8;
    king &= 63;
    rook &= 63;
    bool kingSide = !(right & 1);
    CastleRule &rule = position->castleRules[right];
    rule.kingFrom = int8_t(king);
    rule.rookFrom = int8_t(rook);
    rule.kingTo = int8_t(home + (kingSide ? G1 : C1));
    rule.rookTo = int8_t(home + (kingSide ? F1 : D1));
    rule.target = position->chess960 ? rule.rookFrom : rule.kingTo;
    Bitboard pieces = bitOf(king) | bitOf(rook);
    rule.empty = (rankSpan(king, rule.kingTo) | rankSpan(rook, rule.rookTo)) & ~pieces;
    rule.safe = rankSpan(king, rule.kingTo) & ~bitOf(king);
    position->castleSquares |= pieces;
    position->castleLostFrom[colour][king] |= int8_t(1 << right);
    position->castleLostFrom[colour][rook] |= int8_t(1 << right);
    position->castleLostTo[colour ^ 1][rook] |= int8_t(1 << right);
}

// Standard chess: the kings on e1 and e8, the rooks in the corners.
void castleRulesStandard(Position *position)
{
    static const int rooks[4] = {H1, A1, H8, A8};
    for (int right = 0; right < 4; right++)
        castleRuleSet(position, right, right < 2 ? E1 : E8, rooks[right]);
}

// The right a letter of the FEN's castling field grants in Chess960, -1 for none: the king must stand
// on its back rank and the rook on the file the letter names (K, Q, k, q: the outermost rook on that
// side of the king). Its rule is set up.
int castleRight960(Position *position, char letter)
{
    int colour = g_ascii_isupper(letter) ? WHITE : BLACK, home = colour == WHITE ? A1 : A8;
    Bitboard kings = position->pieces[WHITE_KING + colour];
    if (!(kings & (Bitboard(0xff) << home)))
        return -1;
    int king = bitFirst(kings), rook = WHITE_ROOK + colour;
    int file = -1;
    char upper = g_ascii_toupper(letter);
    if (upper == 'K' || upper == 'Q') {
        int step = upper == 'K' ? -1 : 1;
        for (int f = upper == 'K' ? 7 : 0; f != squareFile(king) && file < 0; f += step)
            if (position->board[home + f] == rook)
                file = f;
    } else if (upper >= 'A' && upper <= 'H' && position->board[home + upper - 'A'] == rook) {
        file = upper - 'A';
    }
    if (file < 0 || file == squareFile(king))
        return -1;
    int right = 2 * colour + (file < squareFile(king));
    // A right named twice must name the same rook.
    if (position->castling & 1 << right)
        return position->castleRules[right].rookFrom == home + file ? right : -1;
    castleRuleSet(position, right, king, home + file);
    return right;
}

// The right a letter grants in standard chess, taken as written: K or H, Q or A (k, h, q, a for
// Black); -1 for another file letter, which names a castling standard chess does not have.
int castleRightStandard(char letter)
{
    switch (letter) {
    case 'K': case 'H': return 0;
    case 'Q': case 'A': return 1;
    case 'k': case 'h': return 2;
    case 'q': case 'a': return 3;
    default: return -1;
    }
}

// Reads the castling field up to the next blank; characters that are no castling letter ('-'
// among them) are skipped.
const char *readCastling(Position *position, const char *text)
{
    for (; *text && *text != ' '; text++) {
        char letter = *text, upper = g_ascii_toupper(letter);
        if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H'))
            continue;
        int right = position->chess960 ? castleRight960(position, letter) : castleRightStandard(letter);
        if (right < 0) {
            g_print(position->chess960 ? "info string castling right %c dropped: its king or rook is not in place\n"
                                       : "info string castling right %c dropped: not a castling of standard chess\n",
                    letter);
            fflush(stdout);
        } else if (!(position->castling & 1 << right)) {
            position->castling |= 1 << right;
            position->key ^= castleKey[right];
        }
    }
    return text;
}

}  // namespace

Position *positionNew()
{
    Position *position = g_new(Position, 1);
    positionStartPosition(position);
    return position;
}

void positionFree(Position *position)
{
    g_free(position);
}

void emptyPosition(Position *position)
{
    memset(position, 0, sizeof(Position));
    castleRulesStandard(position);
}

void addPiece(Position *position, int code, int square)
{
    int colour = pieceColour(code);
    position->pieces[colour] ^= bitOf(square);
    position->pieces[code] ^= bitOf(square);
    position->rotatedL90 ^= bitOf(rotateL90[square]);
    position->rotatedL45 ^= bitOf(rotateL45[square]);
    position->rotatedR45 ^= bitOf(rotateR45[square]);
    position->key ^= squareKey[code][square];
    if (pieceType(code) == PAWN)
        position->pawnKey ^= squareKey[code][square];
    position->board[square] = code;
    position->material[colour] += pieceValue[code];
    position->pvtOpening += pvt[code][square].opening;
    position->pvtEndgame += pvt[code][square].endgame;
    position->phase += piecePhase[code];
}

void positionStartPosition(Position *position, bool chess960)
{
    static const int backRank[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                                    WHITE_KING, WHITE_BISHOP, WHITE_KNIGHT, WHITE_ROOK};
    emptyPosition(position);
    for (int file = 0; file < 8; file++) {
        addPiece(position, backRank[file], A1 + file);
        addPiece(position, WHITE_PAWN, A2 + file);
        addPiece(position, BLACK_PAWN, A7 + file);
        addPiece(position, backRank[file] + BLACK, A8 + file);
    }
    position->castling = CASTLE_WK | CASTLE_WQ | CASTLE_BK | CASTLE_BQ;
    position->key ^= castleKey[0] ^ castleKey[1] ^ castleKey[2] ^ castleKey[3];
    if (chess960) {
        position->chess960 = 1;
        castleRulesStandard(position);
    }
}

void positionSetFen(Position *position, const char *fen, bool chess960)
{
    emptyPosition(position);
    const char *text = readPlacement(position, fen, skipBlanks(fen));
    text = skipBlanks(text);
    if (*text == 'b') {
        position->player = BLACK;
        position->key ^= turnKey;
    }
    if (*text)
        text++;
    // Only now is it known which side must not stand in check.
    if (!placementIsPlayable(position))
        g_error("Wrong FEN placement (%s)!\n", fen);

    if (chess960) {
        // Each right read sets up its own rule; a right not granted has none.
        position->chess960 = 1;
        memset(position->castleRules, 0, sizeof position->castleRules);
        position->castleSquares = 0;
        memset(position->castleLostFrom, 0, sizeof position->castleLostFrom);
        memset(position->castleLostTo, 0, sizeof position->castleLostTo);
    }
    text = skipBlanks(readCastling(position, skipBlanks(text)));
    if (*text && *text != '-') {
        position->enPassant = stringToSquare(text);
        position->key ^= enPassantKey[squareFile(position->enPassant)];
    }
    position->inCheck = positionIsInCheck(position);
}

void positionPrint(const Position *position)
{
    char board[] = "# # # # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #\n# # # # \n # # # #";
    for (int square = 0; square < 64; square++)
        if (position->board[square])
            board[(7 - squareRank(square)) * 9 + squareFile(square)] = pieceToChar[position->board[square]];
    // Built whole and written with one call, so no line of another thread can land inside it.
    GString *text = g_string_new(nullptr);
    g_string_append_printf(text, "%s\n\n", board);
    g_string_append(text, position->player == WHITE ? "Player: White\n" : "Player: Black\n");
    g_string_append_printf(text, "Ply:%d\n", position->ply);
    g_string_append_printf(text, "En passant:%d\n", position->enPassant);
    g_string_append_printf(text, "Capture:%c\n", pieceToChar[position->capture]);
    g_string_append_printf(text, "Castling:%d\n", position->castling);
    g_string_append_printf(text, "Check:%d\n", position->inCheck);
    g_string_append_printf(text, "Static moves:%d\n", position->staticMoves);
    g_string_append_printf(text, "Repeat:%d\n", positionRepeat(position));
    g_string_append_printf(text, "Material:%d\n", position->material[WHITE] - position->material[BLACK]);
    g_string_append_printf(text, "Phase:%d\n", position->phase);
    g_string_append_printf(text, "PVT(opening/endgame):%d/%d\n", position->pvtOpening, position->pvtEndgame);
    g_string_append_printf(text, "Key:%llu\n", (unsigned long long)position->key);
    g_string_append(text, "History: ");
    for (uint32_t i = 0; i < position->ply; i++) {
        char move[6];
        moveToString(position->moveHistory[i].move, move);
        g_string_append_printf(text, "%s ", move);
    }
    g_string_append_c(text, '\n');
    g_print("%s", text->str);
    fflush(stdout);
    g_string_free(text, TRUE);
}

int positionRepeat(const Position *position)
{
    if (position->staticMoves < 4)
        return 0;
    // The history never reaches further back than the record's own moves.
    uint32_t reach = std::min(position->staticMoves, position->ply);
    int count = 0;
    for (uint32_t d = 4; d <= reach; d += 2)
        if (position->moveHistory[position->ply - d].key == position->key) {
            count++;
            d += 2;
        }
    return count;
}

int moveMaterial(const Position *position, Move move)
{
    switch (moveType(move)) {
    case NORMAL:
    case CASTLE: return 0;
    case CAPTURE: return pieceValue[position->board[moveTo(move)]];
    case EN_PASSANT: return pieceValue[WHITE_PAWN];
    case PROMOTE_KNIGHT:
    case PROMOTE_BISHOP:
    case PROMOTE_ROOK:
    case PROMOTE_QUEEN: return pieceValue[moveType(move)] - pieceValue[WHITE_PAWN];
    default: g_error("Wrong move type (move material)!\n");
    }
}

namespace {

[[noreturn]] void positionFail(const Position *position, const char *message)
{
    positionPrint(position);
    g_error("%s", message);
}

void checkSquare(const Position *position, int s)
{
    const Bitboard bit = bitOf(s);
    const Bitboard l90 = bitOf(rotateL90[s]), l45 = bitOf(rotateL45[s]), r45 = bitOf(rotateR45[s]);
    char message[128];
    auto fail = [&](const char *format, int code) {
        snprintf(message, sizeof message, format, pieceToChar[code], s);
        positionFail(position, message);
    };
    int b = position->board[s];
    if (!b) {
        for (int j = 0; j < 14; j++) {
            if (position->pieces[j] & bit)
                fail("2. Bitboard is wrong (piece=%c,square=%d) !\n", j);
            if (position->rotatedL90 & l90)
                fail("3. Rotated bitboard L90 is wrong (piece=%c,square=%d) !\n", j);
            if (position->rotatedL45 & l45)
                fail("4. Rotated bitboard L45 is wrong (piece=%c,square=%d) !\n", j);
            if (position->rotatedR45 & r45)
                fail("5. Rotated bitboard R45 is wrong (piece=%c,square=%d) !\n", j);
        }
        return;
    }
    int c = pieceColour(b);
    if (!(position->pieces[c] & bit))
        fail("6. Bitboard is wrong (piece=%c,square=%d) !\n", c);
    if (position->pieces[c ^ 1] & bit)
        fail("7. Bitboard is wrong (piece=%c,square=%d) !\n", c);
    if (!(position->pieces[b] & bit))
        fail("8. Bitboard is wrong (piece=%c,square=%d) !\n", b);
    if (!(position->rotatedL90 & l90))
        fail("9. Rotated bitboard L90 is wrong (piece=%c,square=%d) !\n", b);
    if (!(position->rotatedL45 & l45))
        fail("10. Rotated bitboard L45 is wrong (piece=%c,square=%d) !\n", b);
    if (!(position->rotatedR45 & r45))
        fail("11. Rotated bitboard R45 is wrong (piece=%c,square=%d) !\n", b);
    for (int j = 2; j < 14; j++)
        if (j != b && (position->pieces[j] & bit))
            fail("12. Bitboard is wrong (piece=%c,square=%d) !\n", j);
}

}  // namespace

uint64_t positionPawnKey(const Position *position)
{
    uint64_t key = 0;
    for (int code : {WHITE_PAWN, BLACK_PAWN})
        for (Bitboard pawns = position->pieces[code]; pawns;)
            key ^= squareKey[code][bitPopFirst(pawns)];
    return key;
}

void positionIsOk(const Position *position)
{
    int sum = 0;
    for (int code = WHITE_PAWN; code <= BLACK_QUEEN; code++) {
        int value = pieceValue[code] * bitCount(position->pieces[code]);
        sum += pieceColour(code) == WHITE ? value : -value;
    }
    if (sum != position->material[WHITE] - position->material[BLACK]) {
        positionPrint(position);
        g_error("1. Material value is wrong (%d) !!!\n", sum);
    }
    for (int s = 0; s < 64; s++)
        checkSquare(position, s);
    if (!position->pieces[WHITE_KING])
        positionFail(position, "13. Bitboard is wrong (without white king) !\n");
    if (!position->pieces[BLACK_KING])
        positionFail(position, "14. Bitboard is wrong (without black king) !\n");
    if (position->pawnKey != positionPawnKey(position))
        positionFail(position, "15. Pawn key is wrong !\n");
}
