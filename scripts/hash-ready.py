#!/usr/bin/env python3
"""How long a UCI engine takes to answer "isready" after "setoption name Hash", and how fast its
first search on the new table runs against one on a table it has touched before.

  scripts/hash-ready.py [--sizes 1,64,1024,4096,1024,64,1] [--rounds 5] [--depth 10] -- COMMAND...

COMMAND starts the engine (for instance build/ostrevan, or cmake/windows/wine.sh PREFIX
build-windows/ostrevan.exe). For every size in turn, ROUNDS times: "Hash" is set, and the time from
writing "isready" to reading "readyok" is taken; at once a search of the start position to DEPTH
follows, the first on the new table; then "Clear Hash", "isready", and the same search again, on a
table whose memory the first search or the engine already touched. Both searches start from an
empty table (the history counters, which the engine keeps from search to search, make their trees
differ a little). Prints per size the median time to "readyok" and the medians of both searches'
nodes per second.
"""
import argparse
import os
import runpy
import statistics
import time


# The UCI engine driver of scripts/uci-scaling.py.
UciEngine = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "uci-scaling.py"))["Engine"]


class Engine(UciEngine):
    def timedReady(self):
        """Seconds from "isready" to "readyok"."""
        start = time.monotonic()
        self.ready()
        return time.monotonic() - start

    def startSearch(self, depth):
        """Nodes per second of a search of the start position: the nodes of the engine's last
        report over the time from "go" to "bestmove"."""
        self.send("position startpos")
        start = time.monotonic()
        self.send("go depth %d" % depth)
        lines = self.until("bestmove")
        seconds = time.monotonic() - start
        nodes = 0
        for line in lines:
            words = line.split()
            if line.startswith("info") and "nodes" in words:
                nodes = int(words[words.index("nodes") + 1])
        return nodes / seconds


def main():
    parser = argparse.ArgumentParser(description="Time to readyok after Hash, first search against a warm one.")
    parser.add_argument("--sizes", default="1,64,1024,4096,1024,64,1")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--depth", type=int, default=10)
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    engine = Engine(arguments.command)
    engine.send("setoption name OwnBook value false")
    engine.ready()
    print("%6s %14s %16s %16s %6s" % ("Hash", "readyok (ms)", "first (nps)", "warm (nps)", "ratio"))
    for size in [int(word) for word in arguments.sizes.split(",")]:
        ready, first, warm = [], [], []
        for _ in range(arguments.rounds):
            engine.send("setoption name Hash value %d" % size)
            ready.append(engine.timedReady() * 1000)
            first.append(engine.startSearch(arguments.depth))
            engine.send("setoption name Clear Hash")
            engine.ready()
            warm.append(engine.startSearch(arguments.depth))
        first, warm = statistics.median(first), statistics.median(warm)
        print("%6d %14.1f %16.0f %16.0f %6.2f" % (size, statistics.median(ready), first, warm, first / warm))
    engine.send("quit")
    engine.process.wait()


if __name__ == "__main__":
    main()
