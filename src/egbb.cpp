#include "egbb.h"

#include "piece.h"

#include <glib.h>
#include <gmodule.h>

#include <cstdio>

#ifdef G_OS_WIN32
char bitbasesPath[256] = ".\\egbb\\";
#else
char bitbasesPath[256] = "./egbb/";
#endif
int32_t egbbCacheSize = 16;
ThreadCounter<int32_t> bbhits;

namespace {

using LoadEgbb = int (*)(const char *path, int cacheSize, int loadType);
using ProbeEgbb = int (*)(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2,
                          int square2, int piece3, int square3);

// The library's file name in the bitbase directory, after the platform's naming of shared libraries.
#ifdef G_OS_WIN32
constexpr const char *LibraryName = "egbbdll." G_MODULE_SUFFIX;
#else
constexpr const char *LibraryName = "lib" "egbbdll" "." G_MODULE_SUFFIX;
#endif

constexpr int egbb_load_type = 2;
constexpr int Megabyte = 1048576;

// The library's answer for a position it has no value for.
constexpr int NoValue = 99999;

// The library's count of the tables it loaded: the Syzygy tables in thousands, the Gaviota tables
// in ones.
constexpr int SyzygyTableUnit = 1000;

// Men a probe passes besides the kings.
constexpr int ProbeSlots = 3;

// The library's piece codes by engine piece code; kings are passed by their squares.
constexpr int libraryPiece[14] = {0, 0, 6, 12, 5, 11, 4, 10, 3, 9, 2, 8, 0, 0};

GModule *module = nullptr;

// Set exactly while a loaded library can be probed. Written only while no search runs.
ProbeEgbb probe_egbb = nullptr;

// The address of one of the library's entry points; a library without it is unusable.
gpointer egbbSymbol(const char *name)
{
    gpointer address;
    if (!g_module_symbol(module, name, &address))
        g_error("%s\n", g_module_error());
    if (!address)
        g_error("Symbol %s is NULL\n", name);
    return address;
}

}  // namespace

void egbbLoadLibrary()
{
    gchar *fileName = g_strconcat(bitbasesPath, G_DIR_SEPARATOR_S, LibraryName, nullptr);
    egbbClose();
#ifdef G_OS_WIN32
    // Windows looks for a library named by a relative path in the program's directory and the
    // system's first: the library of a relative bitbase directory is opened by its full path from
    // the working directory, as on other systems.
    gchar *fullName = g_canonicalize_filename(fileName, nullptr);
    module = g_module_open(fullName, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    g_free(fullName);
#else
    module = g_module_open(fileName, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
#endif
    if (!module) {
        g_print("info string %s (%s)\n", g_module_error(), fileName);
        fflush(stdout);
        g_free(fileName);
        return;
    }
    g_free(fileName);
    auto load = reinterpret_cast<LoadEgbb>(egbbSymbol("load_egbb_5men"));
    probe_egbb = reinterpret_cast<ProbeEgbb>(egbbSymbol("probe_egbb_5men"));
    int tables = load(bitbasesPath, egbbCacheSize * Megabyte, egbb_load_type);
    g_print("info string endgame bitbases loaded\n");
    g_print("info string bitbases: %d Syzygy, %d Gaviota tables\n", tables / SyzygyTableUnit,
            tables % SyzygyTableUnit);
    fflush(stdout);
}

int egbbIsLoaded()
{
    return probe_egbb != nullptr;
}

int egbbValue(const Position *position, int *score)
{
    // A probe names neither castling rights nor an en-passant capture, which may change the value.
    if (position->castling || position->enPassant)
        return 0;
    int slots[ProbeSlots][2] = {};
    Bitboard kings = position->pieces[WHITE_KING] | position->pieces[BLACK_KING];
    Bitboard men = (position->pieces[WHITE] | position->pieces[BLACK]) & ~kings;
    for (auto &slot : slots) {
        if (!men)
            break;
        int square = bitPopFirst(men);
        slot[0] = libraryPiece[position->board[square]];
        slot[1] = square;
    }
    // More men than the library takes: the bitbases do not know the position.
    if (men)
        return 0;
    *score = probe_egbb(position->player, bitFirst(position->pieces[WHITE_KING]),
                        bitFirst(position->pieces[BLACK_KING]), slots[0][0], slots[0][1], slots[1][0], slots[1][1],
                        slots[2][0], slots[2][1]);
    return *score != NoValue;
}

int egbbProbe(const Position *position, int *score)
{
    if (!egbbValue(position, score))
        return 0;
    bbhits.add(1);
    return 1;
}

void egbbClose()
{
    if (module)
        g_module_close(module);
    module = nullptr;
    probe_egbb = nullptr;
}
