#pragma once

// The bitbase library's entry points, as engines find them in libegbbdll.so (egbbdll.dll on Windows).

// Answer of a probe for a position the loaded tables do not cover.
inline constexpr int EgbbNoValue = 99999;

// A win in n plies (Gaviota's tables) scores EgbbWinScore - n for the winner and n - EgbbWinScore
// for the loser: far above any material balance, below the search's mate scores, and one point
// better per ply nearer to mate so that the search makes progress.
inline constexpr int EgbbWinScore = 25000;

// A win that a Syzygy WDL table answers has no distance. It scores EgbbSyzygyWinScore plus
// EgbbSyzygyMaterialStep for every pawn's worth of the winner's lead in material (queen 9, rook 5,
// bishop and knight 3, pawn 1), for the winner, and as much below zero for the loser: far above
// any material balance, below every win with a distance, and higher after each capture and
// promotion, so that the search converts towards the smaller tables.
inline constexpr int EgbbSyzygyWinScore = 20000;
inline constexpr int EgbbSyzygyMaterialStep = 50;

// load_egbb_5men counts the Syzygy tables in units of EgbbSyzygyTableUnit, the Gaviota tables in
// ones.
inline constexpr int EgbbSyzygyTableUnit = 1000;

#ifdef _WIN32
#define EGBB_EXPORT extern "C" __declspec(dllexport)
#else
#define EGBB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Makes the tables found in a directory available to later probes, with a cache for the Gaviota
// tables of the given size in bytes, and releases what an earlier call set up. The load type is
// accepted and not used. Returns the tables that answer, as EgbbSyzygyTableUnit × the Syzygy WDL
// tables (*.rtbw) + the Gaviota tables (*.gtb.cp4): 0 when the directory holds none. A Syzygy
// table that is there but cannot be read is reported as an "info string" on standard output and
// left out; one cut short at a length the Syzygy prober would read leaves every Syzygy table out.
EGBB_EXPORT int load_egbb_5men(const char *path, int cacheSize, int loadType);

// The value of a position with the side to move (0 White, 1 Black), both kings' squares and up
// to three more men as (piece, square) pairs, (0, 0) for an empty pair. Squares run a1 = 0 to
// h8 = 63; pieces are 2 queen, 3 rook, 4 bishop, 5 knight, 6 pawn for White and 8 to 12 for the
// same Black men. Returns 0 for a draw, a score from the side to move's point of view for a won
// or lost position, and EgbbNoValue when no loaded table covers it, or when the arguments name no
// position a game can reach (men on one square, a pawn on a back rank, the side not to move in
// check). A position is answered from its Syzygy
// table where the directory has one, else from its Gaviota table. Castling and en-passant
// captures are not part of a probe. Safe to call from several threads at once, but not while
// load_egbb_5men runs.
EGBB_EXPORT int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2,
                                int square2, int piece3, int square3);
