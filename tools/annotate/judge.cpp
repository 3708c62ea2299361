/*
 * Converts engine reports into values from White's view, then compares the values on either side
 * of each selected move to judge it. judgeValue handles one position; judgeGame takes the results
 * by position, where ply i leads from values[i] to values[i + 1], and writes comments, NAGs,
 * variations and header tags into the game it is given. Reports speak for the side to move, so a
 * sign of 1 or -1 does the conversion, and the same sign later turns White's change into the
 * mover's loss.
 */
#include "judge.h"

#include "piece.h"
#include "position.h"
#include "wdl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The FEN's field by number from 0 (placement, side to move, castling, en passant, clocks).
std::string fenField(const std::string &fen, int index)
{
    // Moves start past one blank per field; a FEN with too few fields gives an empty string.
    size_t start = 0;
    for (int i = 0; i < index && start != std::string::npos; i++)
        if ((start = fen.find(' ', start)) != std::string::npos)
            start++;
    if (start == std::string::npos)
        return {};
    // For the last field find gives npos, and npos - start still exceeds what is left, so substr
    // runs to the end.
    return fen.substr(start, fen.find(' ', start) - start);
}

bool fenWhiteToMove(const std::string &fen)
{
    return fenField(fen, 1) != "b";
}

// Centipawns as pawns with two decimals, the sign only below zero.
std::string judgePawns(int centipawns)
{
    char text[32];
    // The sign is written apart because integer division loses it: -17 / 100 is 0, yet the text
    // must be "-0.17".
    std::snprintf(text, sizeof text, "%s%d.%02d", centipawns < 0 ? "-" : "", std::abs(centipawns) / 100,
                  std::abs(centipawns) % 100);
    return text;
}

// The comments without an evaluation of an earlier annotation, the emptied ones dropped.
void judgeStripEvals(std::vector<std::string> &comments)
{
    for (std::string &comment : comments) {
        for (size_t at; (at = comment.find("[%eval ")) != std::string::npos;) {
            // An evaluation without its closing bracket takes the rest of the comment with it.
            // "[%eval 0.17] good" ends up as "good" after the trim below.
            size_t end = comment.find(']', at);
            comment.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
        size_t first = comment.find_first_not_of(" \t\r\n");
        comment = first == std::string::npos ? "" : comment.substr(first, comment.find_last_not_of(" \t\r\n") + 1 - first);
    }
    std::erase_if(comments, [](const std::string &comment) { return comment.empty(); });
}

// The judgement of a loss of expected score, 0 for none.
int judgeNag(double loss)
{
    // Tested from the largest loss down, so 0.25 fails the first test and is a mistake. A move
    // that gains has a negative loss and gets 0.
    if (loss >= BlunderLoss)
        return BlunderNag;
    if (loss >= MistakeLoss)
        return MistakeNag;
    return loss >= InaccuracyLoss ? InaccuracyNag : 0;
}

// Any value other than the first two reads as an inaccuracy, so callers must not pass 0.
const char *judgeWord(int nag)
{
    return nag == BlunderNag ? "Blunder." : nag == MistakeNag ? "Mistake." : "Inaccuracy.";
}

// A side's totals over its judged moves.
struct SideTotals {
    int inaccuracies = 0, mistakes = 0, blunders = 0;
    long long centipawnLoss = 0;
    int moves = 0;
};

void judgeSetTotals(pgn::Game &game, const char *side, const SideTotals &totals)
{
    std::string prefix = side;
    game.setTag(prefix + "Inaccuracies", std::to_string(totals.inaccuracies));
    game.setTag(prefix + "Mistakes", std::to_string(totals.mistakes));
    game.setTag(prefix + "Blunders", std::to_string(totals.blunders));
    // Rounded to the nearest whole: a loss of 50 over 3 moves gives (50 + 1) / 3 = 17. A side
    // without judged moves gets 0, not a division by zero.
    long long average = totals.moves ? (totals.centipawnLoss + totals.moves / 2) / totals.moves : 0;
    game.setTag(prefix + "CentipawnLoss", std::to_string(average));
}

}  // namespace

bool judgeSelected(const pgn::Ply &ply, const Selection &selection)
{
    bool white = fenWhiteToMove(ply.fenBefore);
    // Field 5 is the full move number; if it is absent atoi gives 0, which is below the default
    // fromMove.
    return (white ? selection.white : selection.black) && std::atoi(fenField(ply.fenBefore, 5).c_str()) >= selection.fromMove;
}

PositionValue judgeValue(const EngineAnalysis &analysis, const std::string &fen, bool chess960)
{
    std::unique_ptr<Position, decltype(&positionFree)> position(positionNew(), positionFree);
    positionSetFen(position.get(), fen.c_str(), chess960);
    int sign = position->player == WHITE ? 1 : -1;
    PositionValue value;
    value.analysed = true;
    double expected;  // the side to move's
    int centipawns;
    if (analysis.noMove) {
        // The engine's answer is the same for checkmate and stalemate, so the board decides: in
        // check is a loss at the cap, otherwise a draw.
        bool mated = positionIsInCheck(position.get());
        expected = mated ? 0 : 0.5;
        centipawns = mated ? -CentipawnCap : 0;
        value.eval = mated ? "" : judgePawns(0);
    } else if (analysis.mate) {
        expected = analysis.score > 0 ? 1 : 0;
        centipawns = analysis.score > 0 ? CentipawnCap : -CentipawnCap;
        // The sign makes the distance White's: Black to move with mate in 3 gives "#-3".
        value.eval = std::string("#").append(std::to_string(sign * analysis.score));
    } else {
        Wdl wdl = analysis.hasWdl ? Wdl{analysis.win, analysis.draw, analysis.loss}
                                  : wdlFromScore(analysis.score, wdlMaterial(position.get()));
        // Per mille to a score from 0 to 1: 300, 500, 200 gives (300 + 250) / 1000 = 0.55, which
        // becomes 0.45 for White when Black is to move.
        expected = (wdl.win + wdl.draw / 2.0) / 1000;
        // The cap applies to the average loss alone; the text below shows the full score.
        centipawns = std::clamp(analysis.score, -CentipawnCap, CentipawnCap);
        value.eval = judgePawns(sign * analysis.score);
    }
    value.expected = sign > 0 ? expected : 1 - expected;
    value.centipawns = sign * centipawns;
    return value;
}

GameJudgement judgeGame(pgn::Game &game, const std::vector<EngineAnalysis> &analyses,
                        const std::vector<PositionValue> &values, const Selection &selection,
                        const std::string &annotator)
{
    // Needs one more value than plies and an analysis for each judged ply, since neither is
    // checked for size.
    GameJudgement judged{values, std::vector<int>(game.plies.size(), 0)};
    SideTotals totals[2];
    for (size_t i = 0; i < game.plies.size(); i++) {
        pgn::Ply &ply = game.plies[i];
        // A skipped ply keeps its comments and NAGs as they were and counts in no total.
        if (!judgeSelected(ply, selection) || !values[i].analysed || !values[i + 1].analysed)
            continue;
        bool white = fenWhiteToMove(ply.fenBefore);
        int sign = white ? 1 : -1;
        // For Black, a rise of White's score from 0.40 to 0.65 gives -1 * (0.40 - 0.65) = 0.25, a
        // mistake.
        double loss = sign * (values[i].expected - values[i + 1].expected);
        SideTotals &side = totals[white ? WHITE : BLACK];
        // Gains count as 0, so they cannot make up for losses elsewhere in the average.
        side.centipawnLoss += std::max(0, sign * (values[i].centipawns - values[i + 1].centipawns));
        side.moves++;
        // A search that prefers the move played after all finds no better move: no judgement.
        const std::vector<std::string> &best = analyses[i].pv;
        // An empty line means no judgement, which also makes best.front() valid wherever nag is
        // not 0 below.
        int nag = best.empty() || best.front() == ply.uci ? 0 : judgeNag(loss);
        std::string note = values[i + 1].eval.empty() ? "" : std::string("[%eval ").append(values[i + 1].eval).append("]");
        if (nag) {
            note += std::string(note.empty() ? "" : " ") + judgeWord(nag);
            (nag == InaccuracyNag ? side.inaccuracies : nag == MistakeNag ? side.mistakes : side.blunders)++;
            // The game may already carry this NAG from its source.
            if (std::find(ply.nags.begin(), ply.nags.end(), nag) == ply.nags.end())
                ply.nags.push_back(nag);
        }
        if (nag == MistakeNag || nag == BlunderNag) {
            // The better move and its line start from the position before the move played, so a
            // note can read "[%eval -1.35] Mistake. Nf3 was best."
            note.append(" ").append(pgn::sanMove(ply.fenBefore, game.chess960, best.front())).append(" was best.");
            std::vector<std::string> line(best.begin(), best.begin() + std::min(best.size(), BetterLinePlies));
            ply.variations.push_back(pgn::sanLine(ply.fenBefore, game.chess960, line));
        }
        judged.nags[i] = nag;
        // Has to come before the note is added, or it would remove the new evaluation along with
        // the old.
        judgeStripEvals(ply.comments);
        if (note.empty())
            continue;
        if (ply.comments.empty())
            ply.comments.push_back(note);
        else
            ply.comments.front() = note + " " + ply.comments.front();
    }
    game.setTag("Annotator", annotator);
    // The total tags of a side that was not selected stay as the input had them.
    if (selection.white)
        judgeSetTotals(game, "White", totals[WHITE]);
    if (selection.black)
        judgeSetTotals(game, "Black", totals[BLACK]);
    return judged;
}
