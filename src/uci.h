#pragma once

#include "movegenerator.h"
#include "position.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>

// Option kinds, as numbered in the registry.
enum UciOptionType { UCI_SPIN = 0, UCI_STRING = 1, UCI_BUTTON = 2, UCI_CHECK = 3 };

inline constexpr size_t UciNameSize = 256;
inline constexpr size_t UciPathSize = 256;
inline constexpr size_t UciAboutSize = 64;

// One option as announced to the interface, and the global it drives. The defaults are the
// values registered at start-up; "setoption" changes only the target.
struct UciOption {
    int32_t value;                       // default of a spin or check option (check: non-zero is true)
    char defaultString[UciNameSize];     // default of a string option
    int32_t min;                         // range of a spin option
    int32_t max;
    char name[UciNameSize];
    void *target;                        // int32_t for spin and check, a character buffer for string, none for a button
    size_t targetSize;                   // size of a string option's buffer, terminator included
    int32_t type;                        // UciOptionType
    bool unannounced;                    // set by "setoption", left out of the "uci" answer
};

// The registry: UciOption pointers in registration order, which is the order of the "uci"
// answer and of the name look-up.
extern GList *uciOption;

// The option globals that belong to no other module; their initial values are the defaults the
// registry records. The table, search, thread, book and bitbase options drive globals of those
// modules.
extern int32_t ponder;
extern char uciAbout[UciAboutSize];
// "UCI_Chess960": the positions the interface sets up are Chess960 games, their castling written
// as the king taking its own rook.
extern int32_t uciChess960;

// Creates every long-lived object of the engine, in start-up order, without reading a command.
void uciStart();

// Starts the engine and runs its command loop until "quit".
void uciRun();

// Watch callback on the standard input: reads and handles one command line. Always keeps the watch.
gboolean uciReadLine(GIOChannel *channel, GIOCondition condition, gpointer data);

// Handles one command line as read, line terminator included; the fuzz harness calls it directly.
void uciHandleLine(const char *line);

// Handlers of the simple commands.
void uciIdentity();
void uciIsReady();
void uciNewGame();
void uciDebug();
void uciQuit();

// Seconds on the timer since the last "go".
double uciGetTime();

// Append one option to the registry. A spin option's default is its target's value now.
void uciAddCheckOption(const char *name, int32_t value, int32_t *target);
void uciAddButtonOption(const char *name);
void uciAddStringOption(const char *name, const char *defaultText, char *target, size_t targetSize);
UciOption *uciAddSpinOption(const char *name, int32_t min, int32_t max, int32_t *target);

// Registers the engine's options, once, before the tables they size are built.
void uciOptionsInit();

// Handles "setoption"; the arguments are the rest of the command line.
void uciSetOption(const char *arguments);

// Handles "position": the start position or a FEN, then the moves after the word "moves".
void uciSetPosition(const char *arguments);

// Plays the moves the text lists, one word each, on the position. A word that names no legal
// move prints the board and ends the engine. The moves before it have been made.
void stringMovesDo(Position *target, const char *text);

// Writes formatted text to the interface with one call and flushes it, so a line is never split
// by what another thread writes.
void uciPrint(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Report thresholds: an iteration shallower than these writes no "info depth" and closing line,
// no principal variations, no "currmove" lines.
inline constexpr uint32_t DepthInfo = 5;
inline constexpr uint32_t MultiPVInfo = 5;
inline constexpr uint32_t CurrentMoveInfo = 10;

// The search's reports (SearchReport) as lines to the interface, written by the search thread,
// each line whole and flushed; the thresholds above keep shallow iterations quiet.
void uciCurrentMove(uint32_t depth, int index, const RootMoveList *list);
void uciBeginDepthInfo(uint32_t depth);
// The first count root moves as principal variations; reported is the root with the move made.
void uciMultiPv(const Position *reported, uint32_t depth, int count, const RootMoveList *list);
void uciEndDepthInfo(uint32_t depth, uint64_t nodes);
// The answer of a search, a ponder move only with "Ponder" on; for move 0 the position has no
// legal move, which is said in an "info string" line before "bestmove (none)".
void uciBestMove(Move move, Move ponderMove);

// "go": fills the search parameters from the keywords, ends the running search and starts a new one.
void uciGo(const char *arguments);

// Ends any running search as "stop" does: its "bestmove" is written before this returns.
void uciStop();

// "ponderhit": the ponder search goes on as an ordinary one.
void uciPonderHit();
