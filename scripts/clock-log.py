#!/usr/bin/env python3
"""Where Ostrevan's clock went in a match of scripts/match.sh, from the log of Ostrevan's polyglot
(every line in and out, with its time in milliseconds).

  scripts/clock-log.py [--moves] [--reserve MS] MATCH-DIRECTORY...

For every move: the clock xboard gave Ostrevan, the budget and the time limit the engine derives
from the "go" line (the budget formula, and the limit that leaves the reserve on the clock, less the
"Move Overhead" polyglot set; computed here in double precision, so at times one millisecond below
or above the engine's), how
long the engine took from "go" to "bestmove", how much of its clock xboard charged for the move
(the clock before it, plus xboard's increment, less the clock at the next move), and the rest of that
charge: the time outside the engine (polyglot, xboard, the pipes and the scheduler; xboard counts
in centiseconds, so single moves are 10 ms off either way).

Prints the sums over all moves, the clock left when Ostrevan was asked to move, and every game
Ostrevan lost on time
with its last move and what caused the loss:
  - "clock used up": the clock held no more than the reserve and the overhead when the move was
    asked: the game had run the clock down (the limit was already the shortest, 1 ms);
  - "overshoot": the engine answered more than 10 ms after its time limit;
  - "budget too close": the limit left less on the clock than the time outside the engine took;
  - "latency outside the engine": the engine answered within its limit, the limit left the reserve,
    and the move still reached xboard's clock too late.
--moves prints every move instead of the sums.
"""
import argparse
import os
import statistics

DEFAULT_MOVES_TO_GO = 40
LATE = 10  # milliseconds past its limit at which an answer counts as an overshoot


def budget(own, opponent, own_inc, opponent_inc, movestogo, movetime):
    """The engine's budget for the side to move, as getSearchTime computes it."""
    if movetime:
        return movetime
    m = movestogo or DEFAULT_MOVES_TO_GO
    own_share = int(((own + own_inc * (m - 1)) // m) * 1.3)
    opponent_share = int(((opponent + opponent_inc * (m - 1)) // m) * 1.3)
    t = None
    if opponent_share:
        proportional = own_share * (own_share / opponent_share)
        if proportional < 2 ** 31:
            t = int(proportional)
    if t is None or t > own or m <= 10:
        t = int(own * 0.95 * (1 / m))
    return t or own


def time_limit(budget_ms, clock, movetime, reserve, overhead):
    """The limit that leaves the reserve on the clock, less the overhead, as searchTimeLimit computes it."""
    if not movetime and not clock:
        return budget_ms
    if not movetime:
        budget_ms = min(budget_ms, clock - reserve) if clock > reserve else 0
    return budget_ms - overhead if budget_ms > overhead else 1


def number(words, keyword):
    return int(words[words.index(keyword) + 1]) if keyword in words else 0


def games(path, reserve):
    """The games of the log, each a list of Ostrevan's moves, with the result xboard sent."""
    found, moves, colour, result, increment, overhead = [], [], "w", "", 0, 0

    def finish():
        if moves:
            found.append({"moves": list(moves), "result": result, "colour": moves[0]["colour"]})
        moves.clear()

    with open(path, errors="replace") as log:
        for line in log:
            stamp, _, text = line.rstrip("\n").partition(" ")
            if text == "GUI->Adapter: new" or text == "POLYGLOT *** START ***":
                finish()
                result = ""
                if text == "POLYGLOT *** START ***":
                    overhead = 0
            elif text.startswith("Adapter->Engine: setoption name Move Overhead value "):
                overhead = int(text.split()[-1])
            elif text.startswith("GUI->Adapter: result "):
                result = text[len("GUI->Adapter: result "):]
            elif text.startswith("GUI->Adapter: level "):
                # xboard's own increment, fractions of a second included, which polyglot drops.
                increment = round(float(text.split()[4]) * 1000)
            elif text.startswith("POLYGLOT FEN "):
                colour = text.split()[3]
            elif text.startswith("Adapter->Engine: go"):
                words = text.split()[2:]
                own, opponent = ("wtime", "btime") if colour == "w" else ("btime", "wtime")
                inc, opponent_inc = ("winc", "binc") if colour == "w" else ("binc", "winc")
                movetime = number(words, "movetime")
                move = {"colour": colour, "go": float(stamp), "answer": None, "clock": number(words, own),
                        "increment": increment, "overhead": overhead}
                move["budget"] = budget(move["clock"], number(words, opponent), number(words, inc),
                                        number(words, opponent_inc), number(words, "movestogo"), movetime)
                move["limit"] = time_limit(move["budget"], move["clock"], movetime, reserve, overhead)
                moves.append(move)
            elif text.startswith("Engine->Adapter: bestmove") and moves and moves[-1]["answer"] is None:
                moves[-1]["answer"] = float(stamp)
    finish()
    for game in found:
        for move, following in zip(game["moves"], game["moves"][1:]):
            if move["answer"] is not None:
                move["engine"] = (move["answer"] - move["go"]) * 1000
            charged = move["clock"] + move["increment"] - following["clock"]
            # A repeating control adds the next period's time: no charge can be read there.
            if "engine" in move and charged >= -LATE:
                move["charged"] = charged
                move["outside"] = charged - move["engine"]
        last = game["moves"][-1]
        if last["answer"] is not None:
            last["engine"] = (last["answer"] - last["go"]) * 1000
    return found


def lost_on_time(game):
    result, colour = game["result"], game["colour"]
    lost = result.startswith("0-1") if colour == "w" else result.startswith("1-0")
    return lost and ("on time" in result or "flag fell" in result)


def cause(move, outside, reserve):
    if "engine" not in move:
        return "no bestmove"
    if move["clock"] <= reserve + move["overhead"]:
        return "clock used up"
    if move["engine"] > move["limit"] + LATE:
        return "overshoot"
    if move["clock"] - move["limit"] < outside:
        return "budget too close"
    return "latency outside the engine"


def spread(values):
    ordered = sorted(values)
    return "median %.0f, 99th percentile %.0f, worst %.0f" % (
        statistics.median(ordered), ordered[int(0.99 * (len(ordered) - 1))], ordered[-1])


def quantiles(values):
    ordered = sorted(values)
    return "lowest %d, 1st percentile %d, 5th %d, median %d" % (
        ordered[0], ordered[int(0.01 * (len(ordered) - 1))], ordered[int(0.05 * (len(ordered) - 1))],
        statistics.median(ordered))


def main():
    parser = argparse.ArgumentParser(description="Where Ostrevan's clock went in matches of scripts/match.sh.")
    parser.add_argument("directories", nargs="+")
    parser.add_argument("--moves", action="store_true")
    parser.add_argument("--reserve", type=int, default=50)
    arguments = parser.parse_args()
    played = []
    for directory in arguments.directories:
        path = os.path.join(directory, "polyglot.log")
        if os.path.exists(path):
            played += [(directory, game) for game in games(path, arguments.reserve)]
    moves = [move for _, game in played for move in game["moves"]]
    if arguments.moves:
        print("clock\tbudget\tlimit\tengine\tcharged\toutside")
        for m in moves:
            print("\t".join(str(round(m[key])) if key in m else "-"
                            for key in ("clock", "budget", "limit", "engine", "charged", "outside")))
        return
    if not moves:
        print("clock: no moves of Ostrevan in polyglot's log")
        return
    outside = [m["outside"] for m in moves if "outside" in m]
    late = [m["engine"] - m["limit"] for m in moves if "engine" in m]
    print("clock: %d moves in %d games" % (len(moves), len(played)))
    overheads = sorted({m["overhead"] for m in moves})
    if overheads != [0]:
        print("clock: Move Overhead, ms: " + ", ".join(str(overhead) for overhead in overheads))
    if outside:
        print("clock: time outside the engine per move, ms: " + spread(outside))
    if late:
        print("clock: answer less time limit, ms: " + spread(late))
    clocks = [m["clock"] for m in moves]
    print("clock: clock when asked to move, ms: " + quantiles(clocks))
    bounds = [100, 200, 500, 1000, 2000, 5000]
    print("clock: moves asked with less than " + ", ".join(
        "%d ms: %d" % (bound, sum(1 for clock in clocks if clock < bound)) for bound in bounds))
    typical = statistics.median(outside) if outside else 0
    for directory, game in played:
        if lost_on_time(game):
            last = game["moves"][-1]
            print("clock: time forfeit in %s after %d moves: clock %d ms, budget %d ms, limit %d ms, "
                  "bestmove after %s ms: %s" % (
                      directory, len(game["moves"]), last["clock"], last["budget"], last["limit"],
                      "%.0f" % last["engine"] if "engine" in last else "-",
                      cause(last, typical, arguments.reserve)))


if __name__ == "__main__":
    main()
