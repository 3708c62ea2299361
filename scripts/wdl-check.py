#!/usr/bin/python3
"""Checks the engine's win/draw/loss model on held-out games that its fit never saw.

    scripts/wdl-check.py --train TRAINING.pgn... [--constants FILE] [--cut CP] [--bins N] HELD-OUT.pgn...
    scripts/wdl-check.py --train TRAINING.pgn... --dry-run FRACTION --constants FILE
    scripts/wdl-check.py --engine ENGINE

The model is the one the engine keeps: its constants are read from between the marks of
src/wdl.cpp (or of the file scripts/wdl-fit.py --write made), nothing copied. The held-out games
are grouped by their TimeControl tag, and for each group two tables are printed:
- the log-loss (the mean of -ln p of each position's result, lower is better) of the model, with
  the probabilities before the engine rounds them to per mille, against two baselines fitted on the
  training games by maximum likelihood: a constant draw rate with a logistic in the score alone,
  and the model's logistic with constant a and b (no material term);
- the mean draw rate the model predicts against the games' (fast games draw less);
- a calibration table: the positions by the expected score the engine writes (W + D/2 of its
  per mille figures) in N bins (10 by default), with the mean predicted and observed expected
  score of each bin, their difference, and its standard error from 1,000 resamples of the bin's
  games (a game's positions share its result, so they are far from independent); "<-" marks a
  bin of at least 500 positions that misses by more than 3 percentage points.
The positions are those the fit counts (scripts/wdlgames.py): scored non-book moves with |score|
at most --cut, of games that the board or the resign adjudication decided.

--engine ENGINE only compares an engine's figures with the script's model of them (the constants
read, the polynomials, the clamp and the rounding): the lines of searches of a few positions with
UCI_ShowWDL on, each score against the script's per mille; it exits 1 when any line differs. Run
it on the build before trusting the tables.

--dry-run FRACTION holds out the last fraction of the training games instead (fit the constants
with scripts/wdl-fit.py --leave-last FRACTION --write FILE first, so they never saw them), for
trying the check before the held-out games exist; its figures are labelled as a dry run.
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

import numpy as np

import wdlgames

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "wdl.cpp")


def log_loss(rates, result):
    win, draw, loss = rates
    p = np.where(result == 1.0, win, np.where(result == 0.5, draw, loss))
    return float(-np.mean(np.log(np.maximum(p, 1e-12))))


def calibration(data, constants, bins):
    """The calibration table's rows by the expected score the engine writes (its per mille)."""
    win, draw, _ = wdlgames.engine_per_mille(data[:, 0], data[:, 1], constants)
    return wdlgames.calibration((win + draw / 2) / 1000, data[:, 3], data[:, 4], bins)


def report(label, games, data, constants, baselines, bins):
    d, w, constant_a, constant_b = baselines
    result = data[:, 3]
    rates = wdlgames.engine_rates(data[:, 0], data[:, 1], constants)
    model = log_loss(rates, result)
    draw_rate = log_loss(wdlgames.constant_draw_rates(data[:, 0], d, w), result)
    no_material = log_loss(wdlgames.rates(data[:, 0], constant_a, constant_b), result)
    print(f"\n{label}: {games} games, {len(data)} positions; results from the mover's view: "
          f"{np.mean(result == 1):.3f} won, {np.mean(result == 0.5):.3f} drawn, {np.mean(result == 0):.3f} lost")
    print("  model                                          log-loss")
    print(f"  the engine's (a, b in the material)            {model:.4f}")
    print(f"  constant draw rate, logistic in the score      {draw_rate:.4f}")
    print(f"  constant a and b (no material term)            {no_material:.4f}")
    print(f"  draws: the model predicts {np.mean(rates[1]):.3f}, the games have {np.mean(result == 0.5):.3f}")
    beats = model < draw_rate and model < no_material
    print(f"  the engine's model beats both baselines: {'yes' if beats else 'no'}")
    print("  predicted    positions  predicted  observed  difference  standard error")
    misses = 0
    for low, high, count, predicted, observed, error in calibration(data, constants, bins):
        miss = count >= wdlgames.LARGE_BIN and abs(predicted - observed) > wdlgames.TOLERANCE
        misses += miss
        print(f"  {low:4.2f}-{high:4.2f}  {count:9d}  {predicted:9.3f}  {observed:8.3f}  "
              f"{100 * (observed - predicted):+8.1f} pp  {100 * error:9.1f} pp{'  <-' if miss else ''}")
    print(f"  bins of {wdlgames.LARGE_BIN}+ positions off by more than {100 * wdlgames.TOLERANCE:.0f} pp: {misses}")


# Positions from the opening to the ending, for comparing the engine's figures with the script's.
AGREEMENT_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
    "4rrk1/pp3ppp/8/3p4/3P4/2P5/P4PPP/R4RK1 b - - 0 20",
    "8/5pk1/6p1/3R4/8/6P1/r4P1K/8 w - - 0 40",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 60",
]
LINE = re.compile(r"^info (?:multipv \d+ )?score cp (-?\d+) wdl (\d+) (\d+) (\d+) ")


def agreement(engine, constants):
    """Compares the engine's wdl figures with the script's model of them; the number of lines
    compared and the lines that differ."""
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(command):
        process.stdin.write(command + "\n")
        process.stdin.flush()

    # No book, and no bitbases, whose certain figures are not the model's.
    for command in ("setoption name UCI_ShowWDL value true", "setoption name OwnBook value false",
                    f"setoption name Bitbases Path value {os.devnull}", "setoption name MultiPV value 3"):
        send(command)
    compared, differ = 0, []
    for fen in AGREEMENT_FENS:
        material = wdlgames.Board(fen).material()
        send(f"position fen {fen}")
        send("go depth 7")
        for line in process.stdout:
            if line.startswith("bestmove"):
                break
            match = LINE.match(line)
            if match:
                score, shown = int(match.group(1)), tuple(int(match.group(i)) for i in (2, 3, 4))
                expected = tuple(int(v[0]) for v in wdlgames.engine_per_mille(np.array([score]), material,
                                                                             constants))
                compared += 1
                if shown != expected:
                    differ.append(f"{line.strip()} (the script's model: {expected})")
    send("quit")
    process.wait(timeout=60)
    return compared, differ


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("held_out", nargs="*", help="PGN files of the held-out games")
    parser.add_argument("--train", nargs="+", help="PGN files of the training games")
    parser.add_argument("--constants", default=SOURCE, help="file with the constants between the marks")
    parser.add_argument("--cut", type=int, default=1000, help="largest |score| counted (cp)")
    parser.add_argument("--bins", type=int, default=10, help="bins of the calibration table")
    parser.add_argument("--dry-run", type=float, metavar="FRACTION",
                        help="hold out the last fraction of the training games instead")
    parser.add_argument("--engine", help="compare this engine's wdl figures with the script's model and stop")
    arguments = parser.parse_args()
    constants = wdlgames.read_constants(arguments.constants)
    if arguments.engine:
        compared, differ = agreement(arguments.engine, constants)
        for line in differ:
            print(f"differs: {line}")
        print(f"the engine's wdl figures and the script's model: {compared - len(differ)} of {compared} lines agree")
        sys.exit(1 if differ or not compared else 0)
    if not arguments.train or bool(arguments.held_out) == bool(arguments.dry_run):
        sys.exit("give the training games, and held-out games or --dry-run FRACTION, not both")

    training = wdlgames.read_games(arguments.train)
    if arguments.dry_run:
        training, held_out = wdlgames.split(training, arguments.dry_run)
        print(f"DRY RUN: the held-out games are the last {100 * arguments.dry_run:g} % of the training "
              f"games ({len(held_out)} games); the figures only try the check out")
    else:
        held_out = wdlgames.read_games(arguments.held_out)
    print(f"constants from {arguments.constants}: material clamped to {constants[0]}..{constants[1]}, "
          f"a {constants[2]}, b {constants[3]}")

    train_data, train_used, _, _ = wdlgames.positions(training, arguments.cut)
    d, w = wdlgames.fit_constant_draw(train_data[:, 0], train_data[:, 3])
    counts = wdlgames.Counts(train_data[:, 0], np.zeros(len(train_data)), train_data[:, 3])
    (constant_a,), (constant_b,), _ = wdlgames.fit(counts, 0, 0)
    print(f"baselines fitted on {train_used} training games ({len(train_data)} positions): draw rate {d:.4f} "
          f"with width {w:.1f}; constant a {constant_a:.1f}, b {constant_b:.1f}")

    groups = defaultdict(list)
    for game in held_out:
        groups[game[0].get("TimeControl", "?")].append(game)
    for time_control, games in sorted(groups.items()):
        data, used, left_out, _ = wdlgames.positions(games, arguments.cut)
        label = f"{'DRY RUN, ' if arguments.dry_run else ''}held-out games at {time_control}"
        if left_out:
            label += " (left out: " + ", ".join(f"{n} {reason}" for reason, n in sorted(left_out.items())) + ")"
        if not len(data):
            print(f"\n{label}: no positions")
            continue
        report(label, used, data, constants, (d, w, constant_a, constant_b), arguments.bins)


if __name__ == "__main__":
    main()
