#pragma once

// The bitbase library's entry points, as engines find them in libegbbdll.so (egbbdll.dll on Windows).

// Answer of a probe for a position the loaded tables do not cover.
inline constexpr int EgbbNoValue = 99999;

// A win in n plies scores EgbbWinScore - n for the winner and n - EgbbWinScore for the loser: far
// above any material balance, below the search's mate scores, and one point better per ply nearer
// to mate so that the search makes progress.
inline constexpr int EgbbWinScore = 25000;

#ifdef _WIN32
#define EGBB_EXPORT extern "C" __declspec(dllexport)
#else
#define EGBB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Makes the tables found in a directory available to later probes, with a cache of the given size
// in bytes, and releases what an earlier call set up. The load type is accepted and not used.
// Returns 1 when the directory holds at least one table.
EGBB_EXPORT int load_egbb_5men(const char *path, int cacheSize, int loadType);

// The value of a position with the side to move (0 White, 1 Black), both kings' squares and up
// to three more men as (piece, square) pairs, (0, 0) for an empty pair. Squares run a1 = 0 to
// h8 = 63; pieces are 2 queen, 3 rook, 4 bishop, 5 knight, 6 pawn for White and 8 to 12 for the
// same Black men. Returns 0 for a draw, a score from the side to move's point of view for a won
// or lost position, and EgbbNoValue when no loaded table covers it. Safe to call from several
// threads at once, but not while load_egbb_5men runs.
EGBB_EXPORT int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2,
                                int square2, int piece3, int square3);
