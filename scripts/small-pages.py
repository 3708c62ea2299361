#!/usr/bin/env python3
"""Runs a program with the system's small pages only: transparent huge pages are turned off for it
and for the programs it starts (Linux's PR_SET_THP_DISABLE), so that the engine's table, which
asks for huge pages, gets 4 KB pages as under Wine or on Windows without the right to lock memory.

  scripts/small-pages.py PROGRAM [ARGUMENT...]

For comparing a Linux build with a Windows one on the same page size (WRAP in
scripts/speed-compare.sh).
"""
import ctypes
import os
import sys

PR_SET_THP_DISABLE = 41

if len(sys.argv) < 2:
    sys.exit(__doc__.strip())
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0:
    sys.exit("small-pages.py: prctl(PR_SET_THP_DISABLE): " + os.strerror(ctypes.get_errno()))
try:
    os.execvp(sys.argv[1], sys.argv[1:])
except OSError as error:
    sys.exit(f"small-pages.py: {sys.argv[1]}: {error.strerror}")
