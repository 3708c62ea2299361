#pragma once

// Reading and writing games in PGN, and SAN, on the engine's own position and move generator.
// The functions may run on several threads at once. They set the engine's start-up tables up on
// first use, unless the program has done so before (with init, before any of them runs).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace pgn {

// A game longer than this, in bytes of text or in plies of its main line, is an error: the reader
// keeps one game at a time and never more than this of it.
inline constexpr size_t MaxGameBytes = size_t(1) << 20;
inline constexpr size_t MaxGamePlies = 2000;

// The standard start position.
inline constexpr const char *StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Tag {
    std::string name, value;  // the value unescaped (\" and \\ read as " and \)
};

// One move of a game's main line, with what the game text put after it.
struct Ply {
    std::string san;          // as written in the input (check and annotation marks kept)
    std::string sanStandard;  // the move in standard SAN ("Nbd2", "exd6", "e8=Q+", "O-O-O#"), as write() puts it
    std::string uci;          // the move as the engine reads it ("e2e4", "e7e8q"; castling as the king's
                              // two-square move, or the king taking its rook in Chess960)
    std::string fenBefore;    // the position before the move (X-FEN castling letters in Chess960)
    std::vector<int> nags;    // the annotation mark written on the move ("!" 1, "?" 2, "!!" 3, "??" 4,
                              // "!?" 5, "?!" 6), then each $n after the move, in order
    std::vector<std::string> comments;    // {...} or ;... after the move, the text without its marks, verbatim
    std::vector<std::string> variations;  // (...) after the move, the text inside the parentheses, verbatim
};

struct Game {
    std::vector<Tag> tags;                 // in input order
    std::string startFen;                  // the start position: the FEN tag's as written back, or the standard one
    std::string endFen;                    // the position after the main line's last move
    bool chess960 = false;                 // Variant "chess960"/"fischerandom" or a FEN only Chess960 can have
    std::vector<std::string> leadComments; // comments before the first move
    std::vector<Ply> plies;                // the main line
    std::string result;                    // the game's termination: "1-0", "0-1", "1/2-1/2" or "*"
    std::string text;                      // the game's text exactly as read (empty beyond MaxGameBytes)
    int64_t number = 0;                    // 1-based game number in the input
    int64_t line = 0;                      // line of the game's first text
    std::string error;                     // empty when the game parsed; else "line L: why"
    int64_t errorLine = 0;                 // the L of the error, 0 without one
    std::string tag(const std::string &name) const;                  // "" when absent
    void setTag(const std::string &name, const std::string &value);  // replaces the first or appends
};

struct LineSource;

// Reads games one at a time in bounded memory (never the whole input): a game that does not parse
// comes back with `error` set and `text` holding its input, and reading goes on with the next game
// (a line starting with "[" after a blank line or after a result).
//
// Taken where the game stays clear: a disambiguation the move does not need, when it names the
// moving piece ("Ngf3"); long algebraic ("Ng1f3", "e2-e4"); a capture mark missing or too many;
// check and mate marks, right or wrong; "e8Q" and "e8=q"; "0-0"; move numbers in any form, not
// checked; "e.p."; a FEN tag without SetUp; castling rights the FEN's position cannot hold
// (dropped); a Result tag of "*", another text or none. Errors: a SAN move that is illegal
// (a disambiguation naming another piece among them), ambiguous (the candidates listed) or no
// move; a bad tag; a comment or variation not closed, a ')' or '}' without its opening; a bad FEN;
// a variant other than chess and Chess960; SetUp "1" without a FEN; a result other than the Result
// tag's; no result before the next game's tags or the input's end; a NAG beyond $255 or before the
// first move; a null move in the main line; a game beyond MaxGameBytes or MaxGamePlies.
class Reader {
public:
    explicit Reader(std::istream &in);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    bool next(Game &game);  // false at the end of the input
private:
    std::unique_ptr<LineSource> source;
    int64_t games = 0;
};

// The game as PGN text: tags, the main line in standard SAN with its NAGs ($n), comments and
// variations, the result, lines wrapped at 80 columns between tokens (a comment or variation is
// written verbatim, so a longer one keeps its length), a blank line after. An unparsed game is
// written as its text.
std::string write(const Game &game);

// SAN of a line of UCI moves from a FEN (move numbers included, "12... Nf6" form when Black
// starts), for the annotator's better lines; it stops before the first move that is not legal, and
// is empty for a FEN that does not parse. And the SAN of one move, empty when it is not legal.
std::string sanLine(const std::string &fen, bool chess960, const std::vector<std::string> &uci);
std::string sanMove(const std::string &fen, bool chess960, const std::string &uci);

}  // namespace pgn
