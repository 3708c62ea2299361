#!/usr/bin/env python3
"""How long a UCI engine takes from the end of its time limit to "bestmove": many searches with
"go movetime", on middlegame positions, with each thread count, and the median, 99th percentile and
worst of the delays.

  scripts/stop-latency.py ENGINE [--searches N] [--threads 1,2,4,8] [--shortest MS] [--longest MS]
                          [--hash MB] [--seed S] [--positions EPD]

Every search gets a move time drawn between SHORTEST and LONGEST milliseconds (the same draws for
each thread count), so the limit falls anywhere in an iteration and in the serial and parallel
phases of a multi-threaded search. The delay is the wall time from writing "go" to reading
"bestmove", less the move time: it holds the time-out's own slack, the stop reaching every node and
worker, and the pipe both ways. A search that answers before its move time (no choice of move) is
counted apart. Run it under taskset on idle cores: a busy machine delays the answer too.
"""
import argparse
import os
import random
import runpy
import statistics
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The UCI engine driver of scripts/uci-scaling.py.
Engine = runpy.run_path(os.path.join(ROOT, "scripts", "uci-scaling.py"))["Engine"]


def positions(path):
    """The FEN of each EPD line: its first four fields, with move counters added."""
    fens = []
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) >= 4 and not line.startswith("#"):
                fens.append(" ".join(fields[:4]) + " 0 1")
    return fens


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def measure(path, threads, searches, hash_size):
    """The delays (milliseconds) of the searches, and how many answered early."""
    engine = Engine(path)
    engine.set("Threads", threads)
    engine.set("Hash", hash_size)
    engine.set("OwnBook", "false")
    engine.ready()
    delays, early = [], 0
    for fen, movetime in searches:
        engine.send("position fen " + fen)
        engine.ready()
        start = time.monotonic()
        engine.send("go movetime %d" % movetime)
        engine.until("bestmove")
        delay = (time.monotonic() - start) * 1000 - movetime
        if delay < 0:
            early += 1
        else:
            delays.append(delay)
    engine.quit()
    return delays, early


def main():
    parser = argparse.ArgumentParser(description="Delay from a search's time limit to its bestmove.")
    parser.add_argument("engine")
    parser.add_argument("--searches", type=int, default=300)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--shortest", type=int, default=5)
    parser.add_argument("--longest", type=int, default=200)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--positions", default=os.path.join(ROOT, "tests", "data", "ecm.epd"))
    arguments = parser.parse_args()
    draw = random.Random(arguments.seed)
    fens = positions(arguments.positions)
    searches = [(draw.choice(fens), draw.randint(arguments.shortest, arguments.longest))
                for _ in range(arguments.searches)]
    print("%s, %d searches of %d to %d ms each, delay from the move time to bestmove in ms"
          % (arguments.engine, arguments.searches, arguments.shortest, arguments.longest))
    print("%7s %8s %8s %8s %8s %6s" % ("threads", "median", "99th", "worst", "searches", "early"))
    for threads in [int(t) for t in arguments.threads.split(",")]:
        delays, early = measure(arguments.engine, threads, searches, arguments.hash)
        print("%7d %8.2f %8.2f %8.2f %8d %6d" % (threads, statistics.median(delays), percentile(delays, 0.99),
                                                 max(delays), len(delays), early))


if __name__ == "__main__":
    main()
