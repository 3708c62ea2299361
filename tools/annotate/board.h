#pragma once

// The position of a game as the PGN reader replays it, with FEN and SAN on it.

#include "move.h"
#include "position.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pgn {

// Whether the character is one of the set's (a NUL byte of the input never is).
inline bool charIn(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

class Board {
public:
    Board();

    // Sets up a FEN of four to six fields (missing move counters read as 0 and 1). Empty when it
    // is good, else why not. A castling right whose king and rook are not in place is dropped, and
    // an en-passant square no pawn can capture on is cleared, as moves would leave them. chess960
    // reads the castling as Chess960's; without it, a FEN whose castling only Chess960 can hold
    // ("Kb1 Rh1 ... K", or a rook's file letter) is read as Chess960 too.
    std::string setFen(const std::string &fen, bool chess960);
    bool chess960() const;

    // The position as FEN, its castling in Chess960 as X-FEN letters (K, Q, k, q for the outermost
    // rook, the rook's file otherwise).
    std::string fen() const;

    bool whiteToMove() const;
    int moveNumber() const;  // the FEN's full-move number of the position

    // The legal move the SAN names (check, mate and capture marks not checked), 0 when none does,
    // with why in `why`: "illegal", "ambiguous (Nbd2, Nfd2)" or "not a move".
    Move sanFind(const std::string &text, std::string &why);
    // The legal move the UCI text names, 0 when none does.
    Move uciFind(const std::string &uci);

    // Standard SAN of a legal move of the position.
    std::string san(Move move);
    static std::string uci(Move move);

    // Plays a legal move of the position.
    void play(Move move);

private:
    const std::vector<Move> &legalMoves();
    int castleSide(Move move) const;  // 0 king side, 1 queen side, -1 not a castling

    std::unique_ptr<Position> position;
    std::vector<Move> legal;
    bool legalValid = false;
    int halfMoves = 0;
    int fullMoves = 1;
};

}  // namespace pgn
