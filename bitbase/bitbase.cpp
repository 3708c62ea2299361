#include "egbbdll.h"

#include <gtb-probe.h>

#include <cstddef>

// The bitbases are Gaviota endgame tablebases, read through Gaviota's own prober. The prober is
// made for multithreaded engines: it guards with its own mutexes every region that several
// threads can reach, so probes need no lock of ours. Initialising and releasing the tables must
// not overlap a probe, which engines guarantee by never reloading while they search.

namespace {

// Gaviota files come in several compression schemes and one set of tables uses one of them;
// scheme 4 (.gtb.cp4) is the one Gaviota recommends and distributes.
constexpr int Compression = tb_CP4;

// Gaviota's cache can hold win-draw-loss data beside distances; we only probe distances.
constexpr int WdlCacheFraction = 0;

// Keeps Gaviota quiet: the engine's standard output is the interface's pipe.
constexpr int Verbosity = 0;

// Gaviota keeps the directory list for as long as the tables are initialised.
const char **tablePaths = nullptr;

// A man of a probe in Gaviota's terms, by our piece code; codes 0, 1 and 7 are no man (kings are
// passed by their squares alone).
struct Man {
    int colour;
    unsigned char piece;
};
constexpr int PieceCodes = 13;
constexpr Man men[PieceCodes] = {
    {0, tb_NOPIECE}, {0, tb_NOPIECE}, {0, tb_QUEEN}, {0, tb_ROOK},   {0, tb_BISHOP},
    {0, tb_KNIGHT},  {0, tb_PAWN},    {1, tb_NOPIECE}, {1, tb_QUEEN}, {1, tb_ROOK},
    {1, tb_BISHOP},  {1, tb_KNIGHT},  {1, tb_PAWN},
};

// Each side's men for Gaviota: its king, at most three more men and the end markers.
struct Side {
    unsigned squares[5];
    unsigned char pieces[5];
    int count;
};

constexpr bool bitbaseOnBoard(int square)
{
    return square >= 0 && square < 64;
}

void bitbaseRelease()
{
    if (tbcache_is_on())
        tbcache_done();
    if (tb_is_initialized())
        tb_done();
    if (tablePaths)
        tablePaths = tbpaths_done(tablePaths);
}

// The engine unloads the library to reload it: whatever the tables hold goes with it.
struct Release {
    ~Release() { bitbaseRelease(); }
} release;

// Adds a man given by our piece code; false when the code or square is no man on the board.
bool bitbaseAddMan(Side sides[2], int code, int square)
{
    if (code < 0 || code >= PieceCodes || men[code].piece == tb_NOPIECE || !bitbaseOnBoard(square))
        return false;
    Side &side = sides[men[code].colour];
    side.squares[side.count] = unsigned(square);
    side.pieces[side.count] = men[code].piece;
    side.count++;
    return true;
}

// Gaviota's verdict as our score from the side to move's point of view.
int bitbaseScore(int player, unsigned info, unsigned plies)
{
    int winner;
    switch (info) {
    case tb_DRAW: return 0;
    case tb_WMATE: winner = 0; break;
    case tb_BMATE: winner = 1; break;
    default: return EgbbNoValue;
    }
    int score = EgbbWinScore - int(plies);
    return winner == player ? score : -score;
}

}  // namespace

int load_egbb_5men(const char *path, int cacheSize, int)
{
    bitbaseRelease();
    tablePaths = tbpaths_add(tbpaths_init(), path);
    tb_init(Verbosity, Compression, tablePaths);
    tbcache_init(size_t(cacheSize), WdlCacheFraction);
    return tb_availability() != 0;
}

int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2, int square2,
                    int piece3, int square3)
{
    if ((player != 0 && player != 1) || !bitbaseOnBoard(whiteKing) || !bitbaseOnBoard(blackKing))
        return EgbbNoValue;
    Side sides[2] = {{{unsigned(whiteKing)}, {tb_KING}, 1}, {{unsigned(blackKing)}, {tb_KING}, 1}};
    const int slots[3][2] = {{piece1, square1}, {piece2, square2}, {piece3, square3}};
    for (const auto &slot : slots)
        if (slot[0] != 0 && !bitbaseAddMan(sides, slot[0], slot[1]))
            return EgbbNoValue;
    for (Side &side : sides) {
        side.squares[side.count] = tb_NOSQUARE;
        side.pieces[side.count] = tb_NOPIECE;
    }
    unsigned info, plies;
    if (!tb_probe_hard(unsigned(player), tb_NOSQUARE, tb_NOCASTLE, sides[0].squares, sides[1].squares,
                       sides[0].pieces, sides[1].pieces, &info, &plies))
        return EgbbNoValue;
    return bitbaseScore(player, info, plies);
}
