#!/usr/bin/python3
"""Fits the ratings of the players of PGN games to rated anchors by maximum likelihood.

    scripts/calibrate-fit.py GAMES.pgn...

The model is Ordo's: a player rated r scores 1 / (1 + 10^((r' - r) / 400)) against one rated r',
a draw counting as half a win and half a loss. The anchors, Stockfish 15.1 at "Skill Level" N
(named SFN), keep the ratings its maintainers measured in 2023 on the CCRL Blitz scale; every other
player is fitted. The 95 % error bars come from the curvature of the likelihood at its maximum.
Prints one line per fitted player (the rating, its error bar, the games and score, the opponents),
the fit of an Ostrevan level's rating against its UCI_Elo setting, and the games Ostrevan lost by an
illegal move, a crash, a disconnection or on time, by the PGN's Termination tag.
"""
import math
import re
import sys
from collections import defaultdict

import numpy as np
from scipy.optimize import minimize

ANCHORS = {"SF0": 1320, "SF1": 1468, "SF2": 1608, "SF3": 1742, "SF4": 1923,
           "SF5": 2204, "SF6": 2363, "SF7": 2500, "SF8": 2596}
SCALE = math.log(10) / 400


def read_games(paths):
    """(white, black, white's score, termination) of every game with a result."""
    games = []
    for path in paths:
        text = open(path, encoding="utf-8", errors="replace").read()
        for block in re.split(r"\n(?=\[Event )", text):
            tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]', block, re.M))
            score = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}.get(tags.get("Result"))
            if score is not None and "White" in tags:
                games.append((tags["White"], tags["Black"], score, tags.get("Termination", "")))
    return games


def fit(games):
    players = sorted({p for g in games for p in g[:2]} - ANCHORS.keys())
    index = {p: i for i, p in enumerate(players)}

    def rating(x, p):
        return ANCHORS[p] if p in ANCHORS else x[index[p]]

    def negative_log_likelihood(x):
        total = 0.0
        for white, black, score, _ in games:
            d = (rating(x, white) - rating(x, black)) * SCALE
            # log of the expected score of each side, computed stably
            total -= score * -np.logaddexp(0, -d) + (1 - score) * -np.logaddexp(0, d)
        return total

    start = np.full(len(players), 1800.0)
    result = minimize(negative_log_likelihood, start, method="BFGS")
    x = result.x
    # The curvature (Fisher information) at the maximum, for the error bars.
    information = np.zeros((len(players), len(players)))
    for white, black, _, _ in games:
        d = (rating(x, white) - rating(x, black)) * SCALE
        p = 1 / (1 + math.exp(-d))
        w = p * (1 - p) * SCALE * SCALE
        for a, b in ((white, white), (black, black)):
            if a in index:
                information[index[a], index[b]] += w
        if white in index and black in index:
            information[index[white], index[black]] -= w
            information[index[black], index[white]] -= w
    covariance = np.linalg.pinv(information)
    errors = 1.96 * np.sqrt(np.maximum(np.diag(covariance), 0))
    return {p: (x[i], errors[i]) for p, i in index.items()}


def setting(name):
    m = re.fullmatch(r"O(\d+)", name)
    return int(m.group(1)) if m else None


def main():
    games = read_games(sys.argv[1:])
    if not games:
        sys.exit("no games")
    ratings = fit(games)
    record = defaultdict(lambda: [0, 0.0, defaultdict(int)])
    faults = defaultdict(int)
    for white, black, score, termination in games:
        for player, opponent, points in ((white, black, score), (black, white, 1 - score)):
            record[player][0] += 1
            record[player][1] += points
            record[player][2][opponent] += 1
            if player.startswith("O") and points == 0 and termination not in ("normal", "adjudication", ""):
                faults[termination] += 1
    print(f"{len(games)} games")
    print(f"{'player':10} {'setting':>7} {'rating':>7} {'95 %':>5} {'games':>6} {'score':>6}  opponents (games)")
    for player in sorted(ratings, key=lambda p: ratings[p][0]):
        r, e = ratings[player]
        n, points, opponents = record[player]
        versus = ", ".join(f"{o} ({k})" for o, k in sorted(opponents.items()))
        s = setting(player)
        print(f"{player:10} {s if s else '-':>7} {r:7.0f} {e:5.0f} {n:6d} {100 * points / n:5.1f}%  {versus}")
    levels = [(setting(p), ratings[p][0]) for p in ratings if setting(p)]
    if len(levels) >= 2:
        s, r = np.array(levels, dtype=float).T
        slope, intercept = np.polyfit(s, r, 1)
        print(f"rating = {intercept:.1f} + {slope:.4f} * setting over the levels fitted")
    print("by Ostrevan: " + (", ".join(f"{k} {v}" for k, v in sorted(faults.items())) or
                              "no illegal move, crash, disconnection or time loss"))


if __name__ == "__main__":
    main()
