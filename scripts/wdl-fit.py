#!/usr/bin/python3
"""Fits the win/draw/loss model of "UCI_ShowWDL" to the engine's own games by maximum likelihood.

    scripts/wdl-fit.py [--cut CP] [--leave-last FRACTION] [--select FRACTION] [--plot PNG]
                       [--write FILE] GAMES.pgn...

The model: at score s the mover wins with probability 1 / (1 + exp((a - s) / b)), loses with the
same at -s, and draws otherwise. a and b are polynomials in x, which is either the material on the
board (pawn 1, knight and bishop 3, rook 5, queen 9, both sides) over 78, or the move number over
its largest fitted value; x is clamped to the range the games cover (0.5 % to 99.5 % of the
positions). The degrees are chosen on games the fit does not see: every degree from 0 to 3 of a
and of b, for both variables, is fitted on the games before the last --select fraction (20 %) and
scored by its log-likelihood per position on those last games. (The positions of one game are far
from independent, so a criterion that counts positions, such as AIC, would take every degree.) The
best of each variable are compared on the same games, with the standard error of their difference
from resampling whole held-out games. The engine keeps the material model, a property of the
position alone (it cannot know the move number of a position set up from a FEN), at its best
degrees, fitted again on all the games. The calibration of both models on the games they are fitted
on follows (observed less predicted expected score, W + D/2, in bins of 0.1 of the prediction): a
model that misses there will as a rule miss on games it never saw too. The material model's constants
are printed as src/wdl.cpp holds them, and
--write FILE puts them between the marks of FILE (src/wdl.cpp itself, or a file of their own for
scripts/wdl-check.py).

The positions: every scored move that is not a book move (the mover's score in the move's comment,
as fastchess writes it), the material before the move, the move number and the game's result from
the mover's view. Left out: games without a result (the last game of a file still being written),
games lost on time or ended by anything but the board or the resign adjudication, mates, and scores
beyond --cut (1000 cp by default: the games are adjudicated once both engines see 1000 for four
moves, so beyond it a result is the adjudication's, not the position's). --leave-last FRACTION
leaves the last games out, for a dry run of scripts/wdl-check.py on them. --plot draws the observed
win, draw and loss rates (with 1-sigma error bars) against the model's, in six bands of material.
"""
import argparse
import sys

import numpy as np

import wdlgames

DEGREES = range(4)
CALIBRATION_BINS = 10


def clamp_range(values):
    low, high = np.percentile(values, [0.5, 99.5])
    return int(np.floor(low)), int(np.ceil(high))


class Family:
    """a and b as polynomials in one variable (a column of the positions), clamped and scaled."""

    def __init__(self, name, column, data, scale=None):
        self.name = name
        self.low, self.high = clamp_range(data[:, column])
        self.scale = scale or self.high
        self.column = column

    def x(self, data):
        return np.clip(data[:, self.column], self.low, self.high) / self.scale

    def counts(self, data):
        return wdlgames.Counts(data[:, 0], self.x(data), data[:, 3])

    def log_likelihoods(self, a, b, data):
        """The log-likelihood of each position's result under a and b."""
        x = self.x(data)
        log_win, log_draw, log_loss = wdlgames.log_rates(data[:, 0], wdlgames.polynomial(a, x),
                                                         wdlgames.polynomial(b, x))
        result = data[:, 3]
        return np.where(result == 1.0, log_win, np.where(result == 0.5, log_draw, log_loss))

    def select(self, training, held_out):
        """Every degree pair fitted on the training part and scored on the held-out part:
        [(degrees, log L per training position, log L per held-out position, each held-out
        position's log L)...]."""
        train_counts = self.counts(training)
        scores = []
        for degree_a in DEGREES:
            for degree_b in DEGREES:
                a, b, log_l = wdlgames.fit(train_counts, degree_a, degree_b)
                held = self.log_likelihoods(a, b, held_out)
                scores.append(((degree_a, degree_b), log_l / train_counts.total, float(np.mean(held)), held))
        return scores

    def calibration(self, a, b, data):
        """A line of the misses, in points, of the calibration bins that hold enough positions, each
        after its bin's lower bound."""
        x = self.x(data)
        win, draw, _ = wdlgames.rates(data[:, 0], wdlgames.polynomial(a, x), wdlgames.polynomial(b, x))
        rows = wdlgames.calibration(win + draw / 2, data[:, 3], data[:, 4], CALIBRATION_BINS)
        return "  ".join(f"{low:.1f}: {100 * (observed - predicted):+.1f}"
                         for low, _, count, predicted, observed, _ in rows if count >= wdlgames.LARGE_BIN)

    def report(self, scores):
        print(f"\n{self.name}: x = clamp({self.name}, {self.low}, {self.high}) / {self.scale:g}")
        print("  degree a  degree b  log L / position  held-out log L / position")
        best = max(scores, key=lambda score: score[2])
        for score in scores:
            mark = "  <- best held out" if score is best else ""
            print(f"  {score[0][0]:8d}  {score[0][1]:8d}  {score[1]:16.6f}  {score[2]:25.6f}{mark}")
        return best


def plot(path, data, constants, cut):
    """The observed rates against the model's in bands of material and bins of score: the model
    averaged over the positions of each bin, so that a band's spread of material counts."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    bands = [(0, 8), (9, 16), (17, 28), (29, 44), (45, 62), (63, 78)]
    figure, axes = plt.subplots(2, 3, figsize=(15, 8), sharex=True, sharey=True)
    width = 50
    edges = np.arange(-cut, cut + width, width)
    for axis, (low, high) in zip(axes.flat, bands):
        band = data[(data[:, 1] >= low) & (data[:, 1] <= high)]
        model = wdlgames.engine_rates(band[:, 0], band[:, 1], constants)
        which = np.digitize(band[:, 0], edges) - 1
        for outcome, label, colour, predicted in zip((1.0, 0.5, 0.0), ("win", "draw", "loss"),
                                                     ("tab:green", "tab:grey", "tab:red"), model):
            centres, rate, error, expected = [], [], [], []
            for i in range(len(edges) - 1):
                chosen = which == i
                if np.sum(chosen) >= 20:
                    p = np.mean(band[chosen, 3] == outcome)
                    centres.append(band[chosen, 0].mean())
                    rate.append(p)
                    error.append(np.sqrt(p * (1 - p) / np.sum(chosen)))
                    expected.append(predicted[chosen].mean())
            axis.errorbar(centres, rate, yerr=error, fmt="o", ms=3, color=colour, label=f"{label} (games)")
            axis.plot(centres, expected, color=colour, label=f"{label} (model)")
        axis.set_title(f"material {low}-{high}: {len(band)} positions")
        axis.grid(alpha=0.3)
    for axis in axes[1]:
        axis.set_xlabel("score (cp, mover's view)")
    for axis in axes[:, 0]:
        axis.set_ylabel("rate")
    axes[0, 0].legend(fontsize=8)
    figure.suptitle("Ostrevan's win/draw/loss model against its own games (bins of 50 cp)")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("games", nargs="+", help="PGN files of the training games")
    parser.add_argument("--cut", type=int, default=1000, help="largest |score| counted (cp)")
    parser.add_argument("--leave-last", type=float, default=0.0, metavar="FRACTION",
                        help="leave the last fraction of the games out (a dry run's held-out games)")
    parser.add_argument("--select", type=float, default=0.2, metavar="FRACTION",
                        help="the last fraction of the games used that chooses the degrees")
    parser.add_argument("--plot", help="PNG file for the model against the data")
    parser.add_argument("--write", metavar="FILE", help="write the constants between the marks of FILE")
    arguments = parser.parse_args()

    games, _ = wdlgames.split(wdlgames.read_games(arguments.games), arguments.leave_last)
    data, used, left_out, beyond = wdlgames.positions(games, arguments.cut)
    if not len(data):
        sys.exit("no positions to fit")
    time_controls = sorted({tags.get("TimeControl", "?") for tags, _, _ in games})
    print(f"games: {len(games)} read, {used} used; time control {', '.join(time_controls)}")
    for reason, count in sorted(left_out.items()):
        print(f"  left out: {count} ({reason})")
    print(f"positions: {len(data)} scored non-book moves with |score| <= {arguments.cut}; "
          f"{beyond} beyond the cut left out")
    print(f"results from the mover's view: {np.mean(data[:, 3] == 1):.3f} won, "
          f"{np.mean(data[:, 3] == 0.5):.3f} drawn, {np.mean(data[:, 3] == 0):.3f} lost")

    games_used = int(data[:, 4].max()) + 1
    split_game = games_used - round(games_used * arguments.select)
    training, held_out = data[data[:, 4] < split_game], data[data[:, 4] >= split_game]
    print(f"degrees chosen on the last {games_used - split_game} games ({len(held_out)} positions), "
          f"fitted on the {split_game} before them ({len(training)} positions)")
    material = Family("material", 1, data, wdlgames.MATERIAL_SCALE)
    move = Family("move", 2, data)
    best_material = material.report(material.select(training, held_out))
    best_move = move.report(move.select(training, held_out))
    difference, error = wdlgames.game_bootstrap(best_move[3] - best_material[3], held_out[:, 4])
    print(f"\nbest held-out log L per position: material {best_material[2]:.6f}, move number "
          f"{best_move[2]:.6f}; move number less material {difference:+.6f} +- {error:.6f} (one standard "
          f"error, from {wdlgames.BOOTSTRAP} resamples of the held-out games)")
    if difference > 2 * error:
        print("the move number predicts better, by more than two standard errors; the engine keeps the "
              "material model all the same: it does not know the move number of a position set up from a FEN")
    elif difference < -2 * error:
        print("the material predicts better, by more than two standard errors")
    else:
        print("no difference beyond two standard errors: the engine keeps the material, a property of "
              "the position alone")

    low, high = material.low, material.high
    a, b, log_l = wdlgames.fit(material.counts(data), *best_material[0])
    print(f"material model, degrees {best_material[0]}, fitted on all {len(data)} positions: "
          f"log L per position {log_l / len(data):.6f}")
    move_a, move_b, _ = wdlgames.fit(move.counts(data), *best_move[0])
    print(f"\ncalibration on the fitted games themselves, observed less predicted expected score in points, "
          f"by the bins' lower bounds (bins of {wdlgames.LARGE_BIN}+ positions):")
    for family, degrees, family_a, family_b in ((material, best_material[0], a, b), (move, best_move[0], move_a, move_b)):
        print(f"  {family.name:8s} {degrees}: {family.calibration(family_a, family_b, data)}")
    constants = (low, high, a, b)
    x = np.arange(low, high + 1) / wdlgames.MATERIAL_SCALE
    if np.min(wdlgames.polynomial(a, x)) < wdlgames.LEAST_A or np.min(wdlgames.polynomial(b, x)) < wdlgames.LEAST_B:
        print(f"warning: a or b below the engine's floor ({wdlgames.LEAST_A:g}, {wdlgames.LEAST_B:g}) "
              "somewhere in the material range")
    note = (f"Fitted by scripts/wdl-fit.py on {used} games ({', '.join(time_controls)}), {len(data)} positions, "
            f"|score| <= {arguments.cut}.")
    block = wdlgames.constants_block(low, high, a, b, note)
    print("\nthe engine's constants (src/wdl.cpp):\n" + block)
    if arguments.write:
        wdlgames.write_constants(arguments.write, block)
        print(f"written to {arguments.write}")
    if arguments.plot:
        plot(arguments.plot, data, constants, arguments.cut)
        print(f"plot: {arguments.plot}")


if __name__ == "__main__":
    main()
