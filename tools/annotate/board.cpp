#include "board.h"

#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "piece.h"
#include "square.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>

namespace pgn {

namespace {

// The engine's start-up tables, filled once for every board of the process unless the program has
// filled them itself (the EPD tool, before its searches: its tables are then left as they are). A
// knight on a1 attacks two squares once they are filled.
void engineTablesInit()
{
    static const bool done = [] {
        if (!attackKnight[A1]) {
            GRand *random = g_rand_new_with_seed(0);
            init(random);
            g_rand_free(random);
        }
        return true;
    }();
    (void)done;
}

// By piece type from PAWN on.
constexpr std::string_view PieceLetters = "PNBRQK";

// The piece code of a FEN letter, 0 for another character.
int fenPiece(char letter)
{
    if (!charIn(PieceLetters, g_ascii_toupper(letter)))
        return 0;
    int type = int(PieceLetters.find(g_ascii_toupper(letter))) + PAWN;
    return 2 * type + (g_ascii_islower(letter) ? BLACK : WHITE);
}

// A FEN's fields as the checks take them apart.
struct FenFields {
    std::array<int, 64> board{};  // piece code by square
    int player = WHITE;
    std::string placement, castling, enPassant;
    int halfMoves = 0, fullMoves = 1;
};

std::string placementRead(const std::string &text, FenFields &fields)
{
    int rank = 7, file = 0;
    for (char c : text) {
        if (c == '/') {
            if (file != 8)
                return "rank " + std::to_string(rank + 1) + " does not have 8 squares";
            if (--rank < 0)
                return "more than 8 ranks";
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else if (int code = fenPiece(c)) {
            if (file < 8)
                fields.board[squareNew(file, rank)] = code;
            file++;
        } else {
            return std::string("'") + c + "' is not a piece";
        }
        if (file > 8)
            return "rank " + std::to_string(rank + 1) + " has more than 8 squares";
    }
    if (rank != 0 || file != 8)
        return "the placement does not have 8 ranks of 8 squares";
    return "";
}

// A move counter: a whole number the counters of a game can reach.
bool counterRead(const std::string &text, int &value)
{
    auto digit = [](char c) { return g_ascii_isdigit(c); };
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), digit))
        return false;
    value = std::stoi(text);
    return true;
}

std::string fieldsRead(const std::string &fen, FenFields &fields)
{
    std::istringstream in(fen);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.size() < 4 || words.size() > 6)
        return "a FEN has 4 to 6 fields, this one " + std::to_string(words.size());
    if (std::string why = placementRead(words[0], fields); !why.empty())
        return why;
    if (words[1] != "w" && words[1] != "b")
        return "the side to move is not w or b";
    fields.player = words[1] == "w" ? WHITE : BLACK;
    fields.placement = words[0];
    fields.castling = words[2];
    fields.enPassant = words[3];
    if (words.size() > 4 && !counterRead(words[4], fields.halfMoves))
        return "the half-move clock is not a number";
    if (words.size() > 5 && !counterRead(words[5], fields.fullMoves))
        return "the move number is not a number";
    fields.fullMoves = std::max(fields.fullMoves, 1);
    return "";
}

// The placement as the engine can play from it: one king a side, no pawn on the first or last
// rank, the kings apart and the side not to move not in check.
std::string placementCheck(const FenFields &fields)
{
    Position scratch;
    emptyPosition(&scratch);
    for (int square = 0; square < 64; square++)
        if (fields.board[square])
            addPiece(&scratch, fields.board[square], square);
    for (int colour : {WHITE, BLACK})
        if (bitCount(scratch.pieces[WHITE_KING + colour]) != 1)
            return colour == WHITE ? "White does not have one king" : "Black does not have one king";
    constexpr Bitboard backRanks = 0xff000000000000ffULL;
    if ((scratch.pieces[WHITE_PAWN] | scratch.pieces[BLACK_PAWN]) & backRanks)
        return "a pawn stands on the first or last rank";
    if (attackKing[bitFirst(scratch.pieces[WHITE_KING])] & scratch.pieces[BLACK_KING])
        return "the kings stand side by side";
    if (positionKingAttacked(&scratch, fields.player ^ 1))
        return "the side not to move is in check";
    return "";
}

// A castling right as the FEN grants it: the side's right bit number and its rook's square.
struct CastleRight {
    int right, rook;
};

// The right one letter of the castling field grants, in standard chess (K or H, Q or A; the king
// on e1 or e8 and the rook in the corner) or in Chess960 (the king on its back rank, K and Q the
// outermost rook on that side, a file letter the rook on that file); right -1 when the position
// cannot hold it.
CastleRight castleLetterRead(const FenFields &fields, char letter, bool chess960)
{
    int colour = g_ascii_isupper(letter) ? WHITE : BLACK, home = colour == WHITE ? A1 : A8;
    char upper = g_ascii_toupper(letter);
    int king = -1;
    for (int file = 0; file < 8; file++)
        if (fields.board[home + file] == WHITE_KING + colour)
            king = home + file;
    int rook = -1, rookCode = WHITE_ROOK + colour;
    if (!chess960) {
        bool kingSide = upper == 'K' || upper == 'H';
        if (king == home + E1 && (kingSide || upper == 'Q' || upper == 'A'))
            rook = home + (kingSide ? H1 : A1);
    } else if (king >= 0 && (upper == 'K' || upper == 'Q')) {
        int step = upper == 'K' ? -1 : 1;
        for (int square = upper == 'K' ? home + H1 : home; square != king && rook < 0; square += step)
            if (fields.board[square] == rookCode)
                rook = square;
    } else if (king >= 0 && upper >= 'A' && upper <= 'H') {
        rook = home + upper - 'A';
    }
    if (rook < 0 || rook == king || fields.board[rook] != rookCode)
        return {-1, -1};
    return {2 * colour + (rook < king), rook};
}

// The rights of the castling field that the position can hold, each once.
std::vector<CastleRight> castlingRead(const FenFields &fields, bool chess960, bool &unknown)
{
    std::vector<CastleRight> rights;
    unknown = false;
    if (fields.castling == "-")
        return rights;
    for (char letter : fields.castling) {
        char upper = g_ascii_toupper(letter);
        if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H')) {
            unknown = true;
            continue;
        }
        CastleRight read = castleLetterRead(fields, letter, chess960);
        auto same = [&](const CastleRight &held) { return held.right == read.right; };
        if (read.right >= 0 && std::none_of(rights.begin(), rights.end(), same))
            rights.push_back(read);
    }
    return rights;
}

// The castling field the engine is given: Shredder letters in Chess960, KQkq otherwise.
std::string castlingField(const std::vector<CastleRight> &rights, bool chess960)
{
    std::string field;
    for (const CastleRight &held : rights) {
        char letter = chess960 ? char('A' + squareFile(held.rook)) : "KQ"[held.right & 1];
        field += held.right >= 2 ? g_ascii_tolower(letter) : letter;
    }
    return field.empty() ? "-" : field;
}

// The en-passant field as moves would leave it: the square behind a pawn that has just moved two
// squares, when a pawn of the side to move stands beside it; "-" otherwise. Empty with why for a
// square that cannot follow a double step.
std::string enPassantRead(const FenFields &fields, std::string &why)
{
    const std::string &text = fields.enPassant;
    if (text == "-")
        return text;
    int mover = fields.player, passed = mover ^ 1;
    bool named = text.size() == 2 && text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8';
    int square = named ? squareNew(text[0] - 'a', text[1] - '1') : 0;
    int pawn = mover == WHITE ? square - 8 : square + 8, origin = mover == WHITE ? square + 8 : square - 8;
    if (!named || squareRank(square) != (mover == WHITE ? 5 : 2) || fields.board[pawn] != WHITE_PAWN + passed ||
        fields.board[square] || fields.board[origin]) {
        why = "the en-passant square " + text + " does not follow a pawn's double step";
        return "";
    }
    int file = squareFile(pawn), capturer = WHITE_PAWN + mover;
    bool beside = (file > 0 && fields.board[pawn - 1] == capturer) || (file < 7 && fields.board[pawn + 1] == capturer);
    return beside ? text : "-";
}

}  // namespace

Board::Board() : position(std::make_unique<Position>())
{
    engineTablesInit();
    positionStartPosition(position.get());
}

std::string Board::setFen(const std::string &fen, bool chess960)
{
    FenFields fields;
    std::string why = fieldsRead(fen, fields);
    if (why.empty())
        why = placementCheck(fields);
    bool unknown = false;
    std::vector<CastleRight> rights = castlingRead(fields, chess960, unknown);
    if (why.empty() && unknown)
        why = "the castling field " + fields.castling + " is not castling letters or -";
    if (!why.empty())
        return why;
    // A field that standard chess cannot hold but Chess960 holds whole is Chess960's.
    auto letter = [](char c) { return g_ascii_isalpha(c); };
    size_t letters = size_t(std::count_if(fields.castling.begin(), fields.castling.end(), letter));
    if (!chess960 && rights.size() < letters) {
        std::vector<CastleRight> rights960 = castlingRead(fields, true, unknown);
        if (rights960.size() == letters) {
            chess960 = true;
            rights = rights960;
        }
    }
    std::string enPassant = enPassantRead(fields, why);
    if (!why.empty())
        return why;
    std::string engineFen = fields.placement + (fields.player == WHITE ? " w " : " b ") +
                            castlingField(rights, chess960) + " " + enPassant;
    positionSetFen(position.get(), engineFen.c_str(), chess960);
    halfMoves = fields.halfMoves;
    fullMoves = fields.fullMoves;
    legalValid = false;
    return "";
}

bool Board::chess960() const
{
    return position->chess960 != 0;
}

bool Board::whiteToMove() const
{
    return position->player == WHITE;
}

int Board::moveNumber() const
{
    return fullMoves;
}

std::string Board::fen() const
{
    std::string text;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int code = position->board[squareNew(file, rank)];
            if (!code) {
                empty++;
                continue;
            }
            if (empty)
                text += char('0' + empty);
            empty = 0;
            text += pieceToChar[code];
        }
        if (empty)
            text += char('0' + empty);
        if (rank)
            text += '/';
    }
    text += whiteToMove() ? " w " : " b ";
    std::string castling;
    for (int right = 0; right < 4; right++) {
        if (!(position->castling >> right & 1))
            continue;
        const CastleRule &rule = position->castleRules[right];
        char letter = right & 1 ? 'Q' : 'K';
        if (chess960()) {
            // A rook with another of its colour further out is named by its file.
            int step = rule.rookFrom > rule.kingFrom ? 1 : -1, home = right < 2 ? A1 : A8;
            for (int square = rule.rookFrom + step; square >= home && square < home + 8; square += step)
                if (position->board[square] == position->board[rule.rookFrom])
                    letter = char('A' + squareFile(rule.rookFrom));
        }
        castling += right < 2 ? letter : g_ascii_tolower(letter);
    }
    text += castling.empty() ? "-" : castling;
    char square[3] = "-";
    if (position->enPassant)
        squareToString(position->enPassant, square);
    return text + " " + square + " " + std::to_string(halfMoves) + " " + std::to_string(fullMoves);
}

const std::vector<Move> &Board::legalMoves()
{
    if (!legalValid) {
        legal.clear();
        MoveList list;
        list.stage = STAGE_START;
        while (Move move = nextMoveDo(position.get(), &list)) {
            legal.push_back(move);
            moveUndo(position.get());
        }
        legalValid = true;
    }
    return legal;
}

int Board::castleSide(Move move) const
{
    if (moveType(move) != CASTLE)
        return -1;
    for (int right = 0; right < 4; right++) {
        const CastleRule &rule = position->castleRules[right];
        if (rule.kingFrom == moveFrom(move) && rule.target == moveTo(move))
            return right & 1;
    }
    return -1;
}

std::string Board::uci(Move move)
{
    char text[6];
    moveToString(move, text);
    return text;
}

Move Board::uciFind(const std::string &text)
{
    for (Move move : legalMoves())
        if (uci(move) == text)
            return move;
    return 0;
}

namespace {

// What a SAN text names: a castling, or a piece's move to a square with what it gives of its origin.
struct SanParts {
    int castle = -1;  // 0 king side, 1 queen side, -1 another move
    int piece = PAWN, fromFile = -1, fromRank = -1, to = -1;
    int promotion = 0;  // the piece type a pawn becomes, 0 for none
};

bool isFile(char c)
{
    return c >= 'a' && c <= 'h';
}

bool isRank(char c)
{
    return c >= '1' && c <= '8';
}

// Reads "[piece][file][rank][x:-]square[=piece]" or a castling ("O-O", "0-0-0"), after the check
// and mate marks are taken off; false when the text is none of them.
bool sanParse(std::string text, SanParts &parts)
{
    while (!text.empty() && (text.back() == '+' || text.back() == '#'))
        text.pop_back();
    if (text == "O-O" || text == "0-0" || text == "O-O-O" || text == "0-0-0") {
        parts.castle = text.size() == 3 ? 0 : 1;
        return true;
    }
    size_t at = 0;
    if (!text.empty() && charIn(PieceLetters, text[0])) {
        parts.piece = int(PieceLetters.find(text[0])) + PAWN;
        at = 1;
    }
    // The promotion, "=Q" or "Q", follows the destination square of a pawn.
    size_t end = text.size();
    bool equals = end >= 2 && text[end - 2] == '=';
    if (parts.piece == PAWN && end >= 3 && charIn("NBRQnbrq", text[end - 1]) && isRank(text[end - 2 - equals])) {
        parts.promotion = fenPiece(text[end - 1]) >> 1;
        end -= equals ? 2 : 1;
    }
    if (end < at + 2 || !isFile(text[end - 2]) || !isRank(text[end - 1]))
        return false;
    parts.to = squareNew(text[end - 2] - 'a', text[end - 1] - '1');
    end -= 2;
    if (at < end && isFile(text[at]))
        parts.fromFile = text[at++] - 'a';
    if (at < end && isRank(text[at]))
        parts.fromRank = text[at++] - '1';
    if (at < end && charIn("x:-", text[at]))
        at++;
    return at == end;
}

}  // namespace

Move Board::sanFind(const std::string &text, std::string &why)
{
    SanParts parts;
    if (!sanParse(text, parts)) {
        why = "not a move";
        return 0;
    }
    auto named = [&](Move move) {
        int from = moveFrom(move), side = castleSide(move);
        if (parts.castle >= 0 || side >= 0)
            return side == parts.castle;
        int promotion = moveIsPromotion(move) ? moveType(move) >> 1 : 0;
        return pieceType(position->board[from]) == parts.piece && moveTo(move) == parts.to &&
               (parts.fromFile < 0 || squareFile(from) == parts.fromFile) &&
               (parts.fromRank < 0 || squareRank(from) == parts.fromRank) && promotion == parts.promotion;
    };
    std::vector<Move> found;
    std::copy_if(legalMoves().begin(), legalMoves().end(), std::back_inserter(found), named);
    if (found.size() == 1)
        return found[0];
    if (found.empty()) {
        int last = whiteToMove() ? 7 : 0;
        bool promotes = parts.piece == PAWN && parts.to >= 0 && squareRank(parts.to) == last && !parts.promotion;
        why = promotes ? "illegal (no promotion piece)" : "illegal";
        return 0;
    }
    std::vector<std::string> names;
    for (Move move : found)
        names.push_back(san(move));
    std::sort(names.begin(), names.end());
    why = "ambiguous (";
    for (size_t i = 0; i < names.size(); i++)
        why += (i ? ", " : "") + names[i];
    why += ")";
    return 0;
}

std::string Board::san(Move move)
{
    int from = moveFrom(move), to = moveTo(move), type = pieceType(position->board[from]);
    std::string text;
    int side = castleSide(move);
    if (side >= 0) {
        text = side ? "O-O-O" : "O-O";
    } else {
        bool capture = moveType(move) == EN_PASSANT || position->board[to];
        char square[3];
        squareToString(to, square);
        if (type == PAWN) {
            if (capture)
                text = std::string(1, char('a' + squareFile(from))) + "x";
        } else {
            text = PieceLetters[type - PAWN];
            bool other = false, sameFile = false, sameRank = false;
            for (Move rival : legalMoves()) {
                int rivalFrom = moveFrom(rival);
                if (rivalFrom == from || moveTo(rival) != to || castleSide(rival) >= 0 ||
                    pieceType(position->board[rivalFrom]) != type)
                    continue;
                other = true;
                sameFile |= squareFile(rivalFrom) == squareFile(from);
                sameRank |= squareRank(rivalFrom) == squareRank(from);
            }
            if (other && (!sameFile || sameRank))
                text += char('a' + squareFile(from));
            if (other && sameFile)
                text += char('1' + squareRank(from));
            if (capture)
                text += 'x';
        }
        text += square;
        if (moveIsPromotion(move))
            text += std::string("=") + PieceLetters[(moveType(move) >> 1) - PAWN];
    }
    moveDo(position.get(), move);
    if (positionIsInCheck(position.get()))
        text += movesLegalCount(position.get()) ? "+" : "#";
    moveUndo(position.get());
    return text;
}

void Board::play(Move move)
{
    int from = moveFrom(move);
    bool reset = pieceType(position->board[from]) == PAWN || (castleSide(move) < 0 && position->board[moveTo(move)]);
    halfMoves = reset ? 0 : halfMoves + 1;
    if (!whiteToMove())
        fullMoves++;
    moveDo(position.get(), move);
    moveHistoryTrim(position.get());
    legalValid = false;
}

}  // namespace pgn
