#pragma once

#include "bit.h"
#include "position.h"

#include <cstdint>

// The record in which one evaluation's components accumulate their scores, White's point of view.
// Every field is written before it is read, so it needs no initialisation.
struct EvalInfo {
    int32_t kingAttackable[2];   // by colour: the opponent has a queen and at least one more piece
    int32_t pieceMaterial[2];    // by colour: knights, bishops, rooks and queens
    int32_t endgameWeight;       // 0 (all 24 phase units on the board) .. 256 (kings and pawns only)
    int32_t opening;
    int32_t endgame;
    Bitboard passedPawns[2];     // by colour, found by the pawn structure
    int32_t kingAttackers[2];    // by colour of the king: enemy pieces bearing on its zone
    int32_t kingAttackUnits[2];  // their summed attack weights
};

// The components of an evaluation, in the order evaluate adds them.
enum EvalComponent {
    TRACE_MATERIAL,
    TRACE_PSQT,
    TRACE_PAWNS,
    TRACE_TEMPO,
    TRACE_PATTERNS,
    TRACE_PIECES,
    TRACE_KING,
    TRACE_PASSERS,
    TRACE_COMPONENTS
};

// What each component added to the opening and endgame scores (White's point of view), for tools
// that explain an evaluation. Components that an early answer or the lazy exit skipped stay 0.
struct EvalTrace {
    int32_t opening[TRACE_COMPONENTS];
    int32_t endgame[TRACE_COMPONENTS];
    int32_t endgameWeight;
    int32_t tracedOpening;  // the part of the running scores already given to a component
    int32_t tracedEndgame;
};

// The static score of the position from the side to move's point of view. The window serves only
// the lazy exit. With a trace record, evaluate also fills it in (the caller owns it).
int evaluate(const Position *position, int alpha, int beta, EvalTrace *trace = nullptr);

// The same score as evaluate for every window, from a cache of recent positions where it holds the
// position: the search's evaluation.
int evaluateCached(const Position *position, int alpha, int beta);

// The components: evalMaterial initialises the record, the others add to it.
void evalMaterial(const Position *position, EvalInfo *info);
void evalPatterns(const Position *position, EvalInfo *info);
void evalPieces(const Position *position, EvalInfo *info);
void evalPawns(const Position *position, EvalInfo *info);
void evalKing(const Position *position, EvalInfo *info);
void evalPasser(const Position *position, EvalInfo *info);

// Rank scaling of a bonus: min on the first three relative ranks, rising to max on the seventh.
int quad(int min, int max, int rank);

// King shelter penalties: of one file for a king of the colour on a rank, of an enemy pawn storm
// on one file, and of the shelter and storms around a king standing on a square.
int shelterFile(const Position *position, int file, int rank, int colour);
int stormFile(const Position *position, int file, int colour);
int shelterSquare(const Position *position, int square, int colour);

// Passed-pawn races: the enemy king cannot catch the pawn (rule of the square), or the own king
// escorts it from the seventh or eighth rank.
int unstoppablePasser(const Position *position, int square, int colour);
int kingPasser(const Position *position, int square, int colour);
