#pragma once

#include "init.h"
#include "move.h"
#include "position.h"
#include "square.h"

#include <cstdint>

// Game moves the position command keeps on a record: the other HistorySize - GameHistoryLimit
// entries of the move history are left to the search's own plies.
inline constexpr uint32_t GameHistoryLimit = 300;

// Plays a move with every incremental total. Returns 1 when it was made, 0 when it was refused
// (own king left attacked, castling out of or through an attacked square); a refused move leaves
// the record exactly as it was. Needs a free history entry: ply below HistorySize.
int moveDo(Position *position, Move move);

// What the moves of one position share for their legality and check tests, found once for all of
// them, so that most of those moves need no line lookup of their own.
struct MoveFacts {
    Bitboard pinned;       // pieces of the side to move standing alone between their king and an enemy slider
    Bitboard discoverers;  // pieces of the side to move standing alone between the enemy king and a slider of theirs
    Bitboard checking[KING + 1];  // by piece type: the squares from which such a piece attacks the enemy king
    // The squares whose moves the facts cannot judge, tested in full once made: the pinned pieces',
    // the discoverers' and the king's, and every square when the side is in check.
    Bitboard tested;
    // Set by the caller once a move has been made (or refused) from the position: its history
    // entry then holds its state block already, and the next moves need not copy it again.
    int32_t stateSaved;
};

void moveFactsFind(const Position *position, MoveFacts *facts);

// moveDo of a move of the position the facts were found for, with the same answer and the same
// record afterwards (stateSaved set only while the position's history entry holds its state).
int moveDo(Position *position, Move move, const MoveFacts *facts);

// Whether a move the generator gives for the position the facts were found for is legal, tested
// without making it. For a side not in check and a move that is neither en passant nor castling:
// a king's move is legal when its destination is not attacked, another piece's when it is not
// pinned or moves along the line of its pin.
bool moveIsLegalUnmade(const Position *position, Move move, const MoveFacts *facts);

// The key of the position after the null move, and (for a normal move or a capture; of other
// moves and of moves that change castling rights or give an en-passant square, nearly) after a
// move: where the table slot lies that the search will probe there, known before the move is made.
inline uint64_t moveNullKey(const Position *position)
{
    uint64_t key = position->key ^ turnKey;
    return position->enPassant ? key ^ enPassantKey[squareFile(position->enPassant)] : key;
}

inline uint64_t moveKeyAfter(const Position *position, Move move)
{
    int from = moveFrom(move), to = moveTo(move), piece = position->board[from], victim = position->board[to];
    uint64_t key = moveNullKey(position) ^ squareKey[piece][from] ^ squareKey[piece][to];
    return victim ? key ^ squareKey[victim][to] : key;
}

// Takes back the last move made by moveDo: the board bit by bit, every total from the history.
void moveUndo(Position *position);

// The board and total updates of one move type; moveDo does the bookkeeping around them.
void normalMoveDo(Position *position, Move move);
void captureMoveDo(Position *position, Move move);
void enPassantMoveDo(Position *position, Move move);
void promoteMoveDo(Position *position, Move move, int piece);  // piece: the white code of the new piece

// The board side of taking back one move type, run before the totals are restored.
void normalMoveUndo(Position *position, Move move);
void captureMoveUndo(Position *position, Move move);
void enPassantMoveUndo(Position *position, Move move);
void promoteMoveUndo(Position *position, Move move, int piece);

// Whether the side holds the right (bit number) with its king and rook in place and nothing else
// on the squares they pass or reach: the castling is then a move, legal unless a square is attacked.
inline int castleIsOpen(const Position *position, int right)
{
    const CastleRule &rule = position->castleRules[right];
    int colour = right >> 1;
    Bitboard occupied = position->pieces[WHITE] | position->pieces[BLACK];
    return (position->castling >> right & 1) && position->board[rule.kingFrom] == WHITE_KING + colour &&
           position->board[rule.rookFrom] == WHITE_ROOK + colour && !(occupied & rule.empty);
}

// Castling: made only when it is open and none of the king's squares (its own, its path and its
// target) is attacked; 0 and no change otherwise.
int castleMoveDo(Position *position, Move move);
void castleMoveUndo(Position *position, Move move);

// 1 when none of the king's squares of that castling is attacked by the opponent.
int whiteCastleKingSide(const Position *position);
int whiteCastleQueenSide(const Position *position);
int blackCastleKingSide(const Position *position);
int blackCastleQueenSide(const Position *position);

// 1 when the side that has just moved did not leave its king attacked.
int positionGood(const Position *position);

// Makes room for the search once a game has filled GameHistoryLimit history entries: entries
// older than the last capture or pawn move can never be repeated and are dropped; of a longer run
// of reversible moves the latest GameHistoryLimit - 1 are kept. The kept entries move to the
// bottom of the history and ply counts only them.
void moveHistoryTrim(Position *position);
