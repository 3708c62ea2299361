#pragma once

// From the engine's searches of a game's positions to what the annotated game says: the
// evaluations, the judgement of each move by the loss of the mover's expected score, the better
// lines and the totals of each side.
#include "engine.h"
#include "pgn.h"

#include <string>
#include <vector>

// The loss of the mover's expected score (win + draw / 2, from 0 to 1) from which a move is an
// inaccuracy, a mistake or a blunder. Ostrevan's model, fitted to its own games, is twice as steep as
// lichess's curve of human games: near equality in the middlegame these losses are the swings of
// about 0.55, 1.1 and 1.7 pawns that lichess's thresholds (0.05, 0.10, 0.15 on its curve) mark.
inline constexpr double InaccuracyLoss = 0.10;
inline constexpr double MistakeLoss = 0.20;
inline constexpr double BlunderLoss = 0.30;
// Scores are capped at this many centipawns either way (a mate at the cap) for the average loss,
// so that one lost position does not outweigh a game of moves.
inline constexpr int CentipawnCap = 1000;
// The better line shown for a mistake or a blunder runs at most this many plies.
inline constexpr size_t BetterLinePlies = 12;

// The glyphs of the judgements ($6 ?!, $2 ?, $4 ??).
inline constexpr int InaccuracyNag = 6;
inline constexpr int MistakeNag = 2;
inline constexpr int BlunderNag = 4;

// What the searched position is worth, from White's view.
struct PositionValue {
    bool analysed = false;
    double expected = 0.5;    // White's expected score
    int centipawns = 0;       // capped at CentipawnCap either way
    std::string eval;         // as the eval comment gives it ("0.17", "#-3"); empty for a mated side
};

// Which moves get an evaluation and a judgement.
struct Selection {
    bool white = true, black = true;
    int fromMove = 1;  // moves numbered before it get none
};

// A game's judged moves and totals: values by position (0 the start, i after ply i), NAG by ply
// (0 for a move not judged or judged good).
struct GameJudgement {
    std::vector<PositionValue> values;
    std::vector<int> nags;
};

// Whether the ply is one the selection judges.
bool judgeSelected(const pgn::Ply &ply, const Selection &selection);

// The value of a searched position of a game the reader gave (so that the engine's tables are set
// up). Its material stands in for the engine's win, draw and loss when the engine sends none.
PositionValue judgeValue(const EngineAnalysis &analysis, const std::string &fen, bool chess960);

// Annotates the game from the searches of its positions (indexed as GameJudgement::values, each
// searched where a selected move needs it): eval comments, NAGs, better lines and the headers,
// "Annotator" set to annotator.
GameJudgement judgeGame(pgn::Game &game, const std::vector<EngineAnalysis> &analyses,
                        const std::vector<PositionValue> &values, const Selection &selection,
                        const std::string &annotator);
