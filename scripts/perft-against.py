#!/usr/bin/env python3
"""Perft speed of ostrevan-perft --bulk beside another engine's "go perft" (Stockfish's), on the
start position to depth 6 and Kiwipete to depth 5, the two run in turn.

  scripts/perft-against.py BUILD_DIR ENGINE [--runs 5]

Both count the last ply's moves without making them. ostrevan-perft reports its own time; the other
engine is timed from writing "go perft" to reading its node count, once it has started and answered
"readyok". The script fails when the two disagree on a count. Prints per position the median
leaves per second of each and their ratio (Ostrevan over the other). Run it under taskset on one
idle core.
"""
import argparse
import os
import runpy
import statistics
import subprocess
import sys
import time

# The UCI engine driver of scripts/uci-scaling.py.
Engine = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "uci-scaling.py"))["Engine"]

POSITIONS = [
    ("start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6),
    ("Kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5),
]


def ostrevan(build, fen, depth):
    """Leaves and leaves per second, from the tool's last line "nodes N time T nps S"."""
    words = subprocess.run([os.path.join(build, "tools", "ostrevan-perft"), "--bulk", fen, str(depth)],
                           check=True, capture_output=True, text=True).stdout.split()
    return int(words[-5]), int(words[-1])


def other(engine, fen, depth):
    """Leaves and leaves per second of "go perft" on the engine."""
    engine.send("position fen " + fen)
    engine.ready()
    start = time.monotonic()
    engine.send("go perft %d" % depth)
    line = engine.until("Nodes searched")[-1]
    seconds = time.monotonic() - start
    leaves = int(line.split(":")[1])
    return leaves, leaves / seconds


def main():
    parser = argparse.ArgumentParser(description="ostrevan-perft --bulk against another engine's go perft.")
    parser.add_argument("build")
    parser.add_argument("engine")
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    engine = Engine(arguments.engine)
    print("%-16s %12s %14s %14s %6s" % ("position", "leaves", "Ostrevan /s", "other /s", "ratio"))
    for name, fen, depth in POSITIONS:
        ours, theirs, counts = [], [], set()
        for _ in range(arguments.runs):
            for run, speeds in ((lambda: ostrevan(arguments.build, fen, depth), ours),
                                (lambda: other(engine, fen, depth), theirs)):
                leaves, speed = run()
                counts.add(leaves)
                speeds.append(speed)
        if len(counts) != 1:
            sys.exit("%s: the counts differ: %s" % (name, sorted(counts)))
        ours, theirs = statistics.median(ours), statistics.median(theirs)
        print("%-16s %12d %14.0f %14.0f %6.2f" % (name, counts.pop(), ours, theirs, ours / theirs))
    engine.quit()


if __name__ == "__main__":
    main()
