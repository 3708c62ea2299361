#!/usr/bin/env python3
"""Runs an engine behind a slow link: every line passes unchanged both ways, and each "bestmove"
reaches the caller MS milliseconds after the engine wrote it, as over a network or through a slow
interface. For measuring what "Move Overhead" is for.

  scripts/delay.py MS ENGINE [ARGUMENT...]
"""
import subprocess
import sys
import threading
import time


def forward(source, target, delay):
    for line in iter(source.readline, b""):
        if delay and line.startswith(b"bestmove"):
            time.sleep(delay)
        target.write(line)
        target.flush()
    target.close()


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: delay.py MS ENGINE [ARGUMENT...]")
    delay = int(sys.argv[1]) / 1000
    engine = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    answers = threading.Thread(target=forward, args=(engine.stdout, sys.stdout.buffer, delay))
    answers.start()
    try:
        forward(sys.stdin.buffer, engine.stdin, 0)
    except BrokenPipeError:
        pass
    answers.join()
    sys.exit(engine.wait())


if __name__ == "__main__":
    main()
