#pragma once

#include "move.h"
#include "position.h"

#include <cstdint>

// Win, draw and loss from a score: a model fitted to the engine's own games (docs/wdl.md,
// scripts/wdl-fit.py). The win rate at score s is 1 / (1 + exp((a - s) / b)), the loss rate the
// same at -s, the draw rate what is left; a and b are polynomials in the material on the board.

// The "UCI_ShowWDL" option: every principal-variation line carries "wdl W D L" after its score.
extern int32_t wdlShow;

// Per mille from the side to move's point of view, summing to 1000.
struct Wdl {
    int win, draw, loss;
    bool operator==(const Wdl &) const = default;
};

// Material on the board, both sides: pawn 1, knight and bishop 3, rook 5, queen 9. Not clamped.
int wdlMaterial(const Position *position);

// The model at a score in centipawns (not a mate) with the given material, which is clamped to the
// range the fit's games cover. W at s equals L at -s, W rises and L falls with the score.
Wdl wdlFromScore(int score, int material);

// The rates of a report line: a root move and its score, from the point of view of the root's side
// to move. A mate score is a certain win or loss; so is the bitbases' value of the position after
// the move, and their draw a certain draw; any other score goes through the model at the root's
// material. The root is unchanged afterwards.
Wdl wdlOfLine(Position *root, Move move, int score);
