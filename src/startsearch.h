#pragma once

#include "position.h"
#include "search.h"
#include "stopflags.h"

#include <glib.h>

#include <cstdint>

// The limits of one "go" command; 0 in a field means the keyword was not given.
struct SearchParameter {
    uint32_t depth;
    uint64_t nodes;
    uint32_t movestogo;
    uint32_t wtime;  // remaining clock times and increments, milliseconds
    uint32_t winc;
    uint32_t btime;
    uint32_t binc;
    uint32_t movetime;
    int32_t infinite;
    int32_t mate;  // recorded only: no part of the search reads it
    SearchMoves searchMoves;  // the legal moves "searchmoves" lists, each once; none: every move
};

// The deepest iteration a search runs: the limit of "infinite", of a timed or node-limited search,
// and of any larger "depth".
inline constexpr uint32_t SearchMaxDepth = 40;

// Moves to the next time control when "go" names none.
inline constexpr uint32_t DefaultMovesToGo = 40;

// Milliseconds a timed search leaves on the clock of the side to move: the time a move still takes
// after the search has ended, until the interface stops the clock (the stop reaching every thread,
// "bestmove" passing through an adapter and the interface), with room for the worst of it.
inline constexpr uint32_t ClockReserve = 50;

// Derives the limits of a search from the "go" parameters (a movestogo of 0 becomes
// DefaultMovesToGo) and starts the search thread on a copy of the position; returns at once. The
// search reports to report and reads the times it records from clock, which runs since the search
// was asked for. The previous search thread must have been joined (searchStop).
void searchStart(const Position *position, SearchParameter *parameters, const SearchReport *report, GTimer *clock);

// Raises the stop flag and, unless the search is pondering, waits until the search thread has
// reported its answer (the front end's "bestmove") and ended. Also the callback of the search's time-out: returns FALSE, so the
// time-out fires once.
gboolean searchStop(gpointer unused = nullptr);

// Joins a search thread that has already ended by itself: after this, everything the finished
// search read or wrote (option globals among them) comes before what the caller does next.
void searchCollect();

// The body of the search thread: arms the time-out, searches the position, disarms the time-out.
// The position is the copy searchStart made.
gpointer searchThreadStart(gpointer position);

// The search's one-shot time-out on the main loop, armed and disarmed by the search thread.
void searchTimerStart(uint32_t milliseconds);
void searchTimerStop();

// The time budget of a search in milliseconds for the side to move. movestogo must be at least 1.
uint32_t getSearchTime(const Position *position, const SearchParameter *parameters);

// The "Move Overhead" option: milliseconds that every move costs outside the engine, in the interface,
// the network or the machine, on top of the search itself. 0 (no overhead) up to MoveOverheadMax.
extern int32_t moveOverhead;
inline constexpr int32_t MoveOverheadMax = 5000;

// The time limit of a search: the budget of getSearchTime, cut short where it would leave less
// than ClockReserve on the clock of the side to move, less moveOverhead, and 1 ms (the shortest
// limit) where nothing is left. So the clock keeps the reserve after the search and the overhead
// together. Its time-out ends the search at the next node, in the middle of an iteration as
// anywhere else. A "movetime" is not cut by the reserve, only by the overhead; without a clock for
// the side to move there is no time limit (0). movestogo must be at least 1.
uint32_t searchTimeLimit(const Position *position, const SearchParameter *parameters);
