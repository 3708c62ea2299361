#pragma once

#include "counter.h"
#include "position.h"

#include <cstdint>

// Endgame bitbases: an outside library, loaded at run time from the bitbase directory, that knows
// the exact value of positions with at most five men.

// The bitbase directory ("Bitbases Path"): where the library file is looked for, and the path
// handed to the library for its tables.
extern char bitbasesPath[256];

// Cache size for the library in megabytes ("Bitbases Cache Size").
extern int32_t egbbCacheSize;

// Probes that returned a value, counted by every search thread on its own line for the reports.
extern ThreadCounter<int32_t> bbhits;

// Loads, or reloads, the library and its bitbases from bitbasesPath, and reports the tables the
// library found as an "info string". A library that cannot be opened is reported as an "info
// string" and leaves the engine without bitbases; one without its entry points is fatal. Runs only
// while no search is running.
void egbbLoadLibrary();

// 1 when the bitbases can be probed.
int egbbIsLoaded();

// 1 with the value in score (side to move's point of view, 0 for a draw) when the bitbases know the
// position, else 0. The position has at most three men besides the kings; one with a castling right
// or an en-passant capture is not asked, since the library's probe cannot name them.
int egbbProbe(const Position *position, int *score);

// egbbProbe that leaves bbhits as it is: a question the reports ask, not one of the search's hits.
int egbbValue(const Position *position, int *score);

// Unloads the library; no probe may follow until it is loaded again.
void egbbClose();
