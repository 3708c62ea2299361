#!/usr/bin/env python3
"""Time to a fixed depth and nodes per second of any UCI engine with 1, 2, 4 and 8 threads, on the
positions of ostrevan-bench: the measurement of `ostrevan-bench --scaling`, over UCI, for comparing
Ostrevan with other engines (Debian's stockfish and toga2, in /usr/games).

  scripts/uci-scaling.py ENGINE DEPTH [--runs R] [--hash MB] [--threads 1,2,4,8] [--bench PATH]
                        [--option NAME=VALUE]...
  scripts/uci-scaling.py ENGINE --movetime MS [...]

ENGINE is the engine's command line (for instance "gnuchess --uci"); each --option is set after
the thread count and the table size (for instance --option "Use NNUE=false" for Stockfish's
classical evaluation).

Each thread count gets a fresh engine process; every position of every run starts from an empty
table ("ucinewgame", and "Clear Hash" where the engine has it). The time is the wall time from
"go" to "bestmove", the nodes those of the engine's last report; each column is the median of the
runs' totals over all positions. With --movetime each position is searched for MS milliseconds
instead of to a depth, and the table shows the nodes per second and the depth reached (the last
depth reported with a principal variation), averaged over the positions.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What engines call their thread count; the first one an engine announces is set.
THREAD_OPTIONS = ("Threads", "Number of Threads")


class Engine:
    def __init__(self, path):
        """path: the engine, or a list of a program and its arguments that starts it."""
        command = [path] if isinstance(path, str) else path
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.options = [line.split(" type ")[0][len("option name "):] for line in self.until("uciok")
                        if line.startswith("option name ")]

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                sys.exit("the engine ended before answering " + prefix)
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def set(self, name, value):
        if name in self.options:
            self.send("setoption name %s value %s" % (name, value))

    def ready(self):
        self.send("isready")
        self.until("readyok")

    def search(self, fen, go):
        self.send("ucinewgame")
        if "Clear Hash" in self.options:
            self.send("setoption name Clear Hash")
        self.ready()
        self.send("position fen " + fen)
        start = time.monotonic()
        self.send(go)
        lines = self.until("bestmove")
        seconds = time.monotonic() - start
        nodes = depth = 0
        for line in lines:
            words = line.split()
            if line.startswith("info") and "nodes" in words:
                nodes = int(words[words.index("nodes") + 1])
            if line.startswith("info") and "pv" in words and "depth" in words:
                depth = int(words[words.index("depth") + 1])
        return seconds, nodes, depth

    def quit(self):
        self.send("quit")
        self.process.wait()


def main():
    parser = argparse.ArgumentParser(description="Time to depth and speed of a UCI engine by thread count.")
    parser.add_argument("engine")
    parser.add_argument("depth", type=int, nargs="?")
    parser.add_argument("--movetime", type=int)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "tools", "ostrevan-bench"))
    parser.add_argument("--option", action="append", default=[])
    arguments = parser.parse_args()
    options = [option.split("=", 1) for option in arguments.option]
    if any(len(option) != 2 for option in options):
        parser.error("an --option is NAME=VALUE")
    fens = subprocess.run([arguments.bench, "--positions"], check=True, capture_output=True, text=True).stdout.split("\n")
    fens = [fen for fen in fens if fen]
    if (arguments.depth is None) == (arguments.movetime is None):
        parser.error("give either a depth or --movetime")
    go = "go movetime %d" % arguments.movetime if arguments.movetime else "go depth %d" % arguments.depth
    print("%s, %s, %d positions, %d runs each, medians" % (arguments.engine, go[3:], len(fens), arguments.runs))
    if arguments.movetime:
        print("%7s %9s %6s" % ("threads", "nps", "depth"))
    else:
        print("%7s %9s %8s %11s %9s" % ("threads", "time ms", "speed-up", "nodes", "nps"))
    serial = None
    for threads in [int(t) for t in arguments.threads.split(",")]:
        engine = Engine(shlex.split(arguments.engine))
        engine.set(next((name for name in THREAD_OPTIONS if name in engine.options), THREAD_OPTIONS[0]), threads)
        engine.set("Hash", arguments.hash)
        engine.set("OwnBook", "false")
        for name, value in options:
            engine.set(name, value)
        engine.ready()
        runs = []
        for _ in range(arguments.runs):
            searches = [engine.search(fen, go) for fen in fens]
            runs.append((sum(s for s, _, _ in searches), sum(n for _, n, _ in searches),
                         sum(d for _, _, d in searches) / len(searches)))
        engine.quit()
        seconds = statistics.median(s for s, _, _ in runs)
        nodes = statistics.median(n for _, n, _ in runs)
        nps = statistics.median(n / s for s, n, _ in runs)
        if arguments.movetime:
            print("%7d %9.0f %6.2f" % (threads, nps, statistics.median(d for _, _, d in runs)))
            continue
        serial = serial or seconds
        print("%7d %9.0f %8.2f %11.0f %9.0f" % (threads, seconds * 1000, serial / seconds, nodes, nps))


if __name__ == "__main__":
    main()
