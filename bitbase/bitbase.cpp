#include "egbbdll.h"

// Gaviota's prober and Fathom both export a tb_init. The library links a copy of Gaviota's archive
// in which Gaviota's is renamed (see CMakeLists.txt), and keeps Gaviota's symbols to itself.
#define tb_init gaviota_tb_init
#include <gtb-probe.h>
#undef tb_init
#include <tbprobe.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// The bitbases are Syzygy WDL tables, read through Fathom, and Gaviota endgame tablebases, read
// through Gaviota's own prober, all from the one directory the library is loaded from. A position
// is answered from a Syzygy table where the directory has one for its material, else from
// Gaviota's.
//
// Gaviota's prober is made for multithreaded engines: it guards with its own mutexes every region
// that several threads can reach. Fathom maps a table and decodes its header at the first probe
// that needs it, a step that a Fathom built without its locks (as Debian's is) leaves unguarded.
// Loading therefore probes every Syzygy table once, so that the probes of a search only read what
// loading set up, and neither prober needs a lock of ours. Initialising and releasing the tables
// must not overlap a probe, which engines guarantee by never reloading while they search.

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

// Whether Fathom holds tables to probe: once it has released its tables it must not be probed
// until it has looked at a directory again. Written only while loading.
bool syzygyLoaded = false;

// Man kinds in the order of the tables' names, queen to pawn: the order of our piece codes 2 to 6
// (White) and 8 to 12 (Black).
enum Kind { Queen, Rook, Bishop, Knight, Pawn, Kinds };
constexpr char kindLetters[Kinds + 1] = "QRBNP";

// A man of a probe, by our piece code: 2 to 6 for White's, 8 to 12 for Black's, queen to pawn;
// other codes are no man (kings are passed by their squares alone).
constexpr int WhiteQueenCode = 2, BlackQueenCode = 8;
constexpr int bitbaseColour(int code)
{
    return code >= BlackQueenCode;
}
constexpr Kind bitbaseKind(int code)
{
    return Kind(code - (bitbaseColour(code) ? BlackQueenCode : WhiteQueenCode));
}
constexpr bool bitbaseIsMan(int code)
{
    return code >= WhiteQueenCode && code < BlackQueenCode + Kinds && bitbaseKind(code) < Kinds;
}

constexpr bool bitbaseOnBoard(int square)
{
    return square >= 0 && square < 64;
}

// The position of a probe: the side to move, each side's king and at most three more men.
struct Men {
    int player;
    int kings[2];
    int count;
    int colours[3];
    Kind kinds[3];
    int squares[3];
};

constexpr int MaxMen = 3;

// Whether a man of the given kind and colour on from attacks the square to, with the men on
// occupied; the kind Kinds stands for a king.
bool bitbaseAttacks(int kind, int colour, int from, int to, uint64_t occupied)
{
    int files = to % 8 - from % 8, ranks = to / 8 - from / 8;
    int fileDistance = files < 0 ? -files : files, rankDistance = ranks < 0 ? -ranks : ranks;
    bool line = files == 0 || ranks == 0, diagonal = fileDistance == rankDistance;
    switch (kind) {
    case Kinds: return fileDistance <= 1 && rankDistance <= 1;
    case Knight: return fileDistance * rankDistance == 2;
    case Pawn: return fileDistance == 1 && ranks == (colour == 0 ? 1 : -1);
    case Rook: if (!line) return false; break;
    case Bishop: if (!diagonal) return false; break;
    default: if (!line && !diagonal) return false;
    }
    int step = (files > 0) - (files < 0) + 8 * ((ranks > 0) - (ranks < 0));
    for (int square = from + step; square != to; square += step)
        if (occupied >> square & 1)
            return false;
    return true;
}

// Whether the side to move attacks the other side's king, which no game allows.
bool bitbaseTakesKing(const Men &men, uint64_t occupied)
{
    int attacker = men.player, king = men.kings[attacker ^ 1];
    if (bitbaseAttacks(Kinds, attacker, men.kings[attacker], king, occupied))
        return true;
    for (int i = 0; i < men.count; i++)
        if (men.colours[i] == attacker && bitbaseAttacks(men.kinds[i], attacker, men.squares[i], king, occupied))
            return true;
    return false;
}

// Reads a probe's arguments; false when they name no position a game can hold: a man of no code,
// off the board or on an occupied square, a pawn on its first or last rank, or the side not to
// move in check.
bool bitbaseReadMen(Men &men, int player, int whiteKing, int blackKing, const int (&slots)[MaxMen][2])
{
    if ((player != 0 && player != 1) || !bitbaseOnBoard(whiteKing) || !bitbaseOnBoard(blackKing) ||
        whiteKing == blackKing)
        return false;
    men = {player, {whiteKing, blackKing}, 0, {}, {}, {}};
    uint64_t occupied = (uint64_t(1) << whiteKing) | (uint64_t(1) << blackKing);
    for (const auto &slot : slots) {
        int code = slot[0], square = slot[1];
        if (code == 0)
            continue;
        if (!bitbaseIsMan(code) || !bitbaseOnBoard(square) || (occupied >> square & 1))
            return false;
        Kind kind = bitbaseKind(code);
        if (kind == Pawn && (square < 8 || square >= 56))
            return false;
        occupied |= uint64_t(1) << square;
        men.colours[men.count] = bitbaseColour(code);
        men.kinds[men.count] = kind;
        men.squares[men.count] = square;
        men.count++;
    }
    return !bitbaseTakesKing(men, occupied);
}

// A won or lost position's score from the side to move's point of view, given its size for the
// winner.
int bitbaseSigned(const Men &men, int winner, int size)
{
    return winner == men.player ? size : -size;
}

// Gaviota's verdict as our score from the side to move's point of view.
int gaviotaScore(const Men &men, unsigned info, unsigned plies)
{
    switch (info) {
    case tb_DRAW: return 0;
    case tb_WMATE: return bitbaseSigned(men, 0, EgbbWinScore - int(plies));
    case tb_BMATE: return bitbaseSigned(men, 1, EgbbWinScore - int(plies));
    default: return EgbbNoValue;
    }
}

int gaviotaProbe(const Men &men)
{
    constexpr unsigned char pieces[Kinds] = {tb_QUEEN, tb_ROOK, tb_BISHOP, tb_KNIGHT, tb_PAWN};
    // Each side's men for Gaviota: its king, at most three more men and the end marker.
    unsigned squares[2][MaxMen + 2];
    unsigned char kinds[2][MaxMen + 2];
    int counts[2] = {1, 1};
    for (int colour = 0; colour < 2; colour++) {
        squares[colour][0] = unsigned(men.kings[colour]);
        kinds[colour][0] = tb_KING;
    }
    for (int i = 0; i < men.count; i++) {
        int colour = men.colours[i];
        squares[colour][counts[colour]] = unsigned(men.squares[i]);
        kinds[colour][counts[colour]] = pieces[men.kinds[i]];
        counts[colour]++;
    }
    for (int colour = 0; colour < 2; colour++) {
        squares[colour][counts[colour]] = tb_NOSQUARE;
        kinds[colour][counts[colour]] = tb_NOPIECE;
    }
    unsigned info, plies;
    if (!tb_probe_hard(unsigned(men.player), tb_NOSQUARE, tb_NOCASTLE, squares[0], squares[1], kinds[0], kinds[1],
                       &info, &plies))
        return EgbbNoValue;
    return gaviotaScore(men, info, plies);
}

// The score of a Syzygy win for the winner: the tables know no distance, so the score grows with
// the winner's lead in material, which captures and promotions raise.
int syzygyWinSize(const Men &men, int winner)
{
    constexpr int kindValues[Kinds] = {9, 5, 3, 3, 1};
    int lead = 0;
    for (int i = 0; i < men.count; i++)
        lead += men.colours[i] == winner ? kindValues[men.kinds[i]] : -kindValues[men.kinds[i]];
    return EgbbSyzygyWinScore + EgbbSyzygyMaterialStep * lead;
}

// The WDL verdict of the Syzygy tables: a cursed win or a blessed loss is a draw, which the
// fifty-move rule makes it.
int syzygyProbe(const Men &men)
{
    uint64_t colours[2] = {uint64_t(1) << men.kings[0], uint64_t(1) << men.kings[1]};
    uint64_t kinds[Kinds] = {};
    for (int i = 0; i < men.count; i++) {
        uint64_t square = uint64_t(1) << men.squares[i];
        colours[men.colours[i]] |= square;
        kinds[men.kinds[i]] |= square;
    }
    uint64_t kings = (uint64_t(1) << men.kings[0]) | (uint64_t(1) << men.kings[1]);
    unsigned wdl = tb_probe_wdl(colours[0], colours[1], kings, kinds[Queen], kinds[Rook], kinds[Bishop],
                                kinds[Knight], kinds[Pawn], 0, 0, 0, men.player == 0);
    switch (wdl) {
    case TB_WIN: return bitbaseSigned(men, men.player, syzygyWinSize(men, men.player));
    case TB_LOSS: return bitbaseSigned(men, men.player ^ 1, syzygyWinSize(men, men.player ^ 1));
    case TB_RESULT_FAILED: return EgbbNoValue;
    default: return 0;
    }
}

int bitbaseProbe(const Men &men)
{
    int score = syzygyLoaded ? syzygyProbe(men) : EgbbNoValue;
    return score != EgbbNoValue ? score : gaviotaProbe(men);
}

// A material the tables of up to five men cover, as the Syzygy tables name it: the stronger side's
// men after its king, the other side's after theirs, each side's from queen to pawn.
struct Material {
    std::string white, black;

    std::string syzygyName() const { return "K" + white + "vK" + black + ".rtbw"; }

    // A position of this material in which no man attacks another, so that a probe reads this
    // material's table alone: the men on squares no two of which share a line or a knight's move,
    // none on a pawn's first or last rank.
    Men position() const
    {
        constexpr int squares[] = {8, 19, 30, 41, 52};  // a2, d3, g4, b6, e7
        Men men{0, {squares[0], squares[1]}, 0, {}, {}, {}};
        for (const std::string *side : {&white, &black})
            for (char letter : *side) {
                men.colours[men.count] = side == &black;
                men.kinds[men.count] = Kind(std::string(kindLetters).find(letter));
                men.squares[men.count] = squares[2 + men.count];
                men.count++;
            }
        return men;
    }
};

// Calls visit with every material of up to five men in the order of the tables' names: kind
// letters never rise within a side, and with as many men on both sides the first side's are
// the stronger.
template <typename Visit>
void materialsVisit(Visit visit)
{
    for (int i = Queen; i < Kinds; i++) {
        std::string a(1, kindLetters[i]);
        visit(Material{a, ""});
        for (int j = i; j < Kinds; j++) {
            std::string b(1, kindLetters[j]);
            visit(Material{a, b});
            visit(Material{a + b, ""});
            for (int k = Queen; k < Kinds; k++)
                visit(Material{a + b, std::string(1, kindLetters[k])});
            for (int k = j; k < Kinds; k++)
                visit(Material{a + b + kindLetters[k], ""});
        }
    }
}

// Whether Fathom would read a WDL table's file that is too short for what its header describes.
// Fathom checks only the length (16 more than a multiple of 64) and the magic number, and reads
// past the end of a table cut anywhere else, which ends the program. The check walks the header
// as Fathom reads it: each sub-table's piece order (four sub-tables by the leading pawn's file
// where there are pawns, one without), then the compression data of each (two per sub-table in a
// table split by the side to move), with the sizes of its block-size table and its blocks. A
// whole file holds the header, those tables and the blocks; the index tables, whose size the
// header does not give, come on top.
bool syzygyTableIsCut(const std::filesystem::path &file, const Material &material)
{
    constexpr size_t HeaderBound = 1 << 17;  // more than the longest header of up to five men
    constexpr uint32_t Magic = 0x5d23e871;
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size % 64 != 16)
        return false;
    std::vector<unsigned char> header(HeaderBound);
    std::ifstream stream(file, std::ios::binary);
    stream.read(reinterpret_cast<char *>(header.data()), std::streamsize(header.size()));
    size_t length = size_t(stream.gcount()), at = 5;
    const auto word = [&](size_t i, int bytes) {
        uint32_t value = 0;
        for (int b = bytes - 1; b >= 0; b--)
            value = value << 8 | header[i + size_t(b)];
        return value;
    };
    if (length < at || word(0, 4) != Magic)
        return false;
    bool whitePawns = material.white.find('P') != std::string::npos;
    bool blackPawns = material.black.find('P') != std::string::npos;
    size_t men = 2 + material.white.size() + material.black.size();
    int subTables = whitePawns || blackPawns ? 4 : 1;
    int compressions = subTables * (header[4] & 1 ? 2 : 1);
    at += size_t(subTables) * (men + 1 + (whitePawns && blackPawns));
    at += at & 1;
    uint64_t tables = 0;
    for (int c = 0; c < compressions; c++) {
        if (at + 2 > length)
            return true;
        if (header[at] & 0x80) {
            at += 2;
            continue;
        }
        if (at + 12 > length)
            return true;
        unsigned blockSize = header[at + 1];
        uint64_t blocks = word(at + 4, 4), sizeEntries = blocks + header[at + 3];
        int lengths = header[at + 8] - header[at + 9] + 1;
        if (lengths < 1 || blockSize > 32 || at + 12 + 2 * size_t(lengths) > length)
            return true;
        uint32_t symbols = word(at + 10 + 2 * size_t(lengths), 2);
        at += 12 + 2 * size_t(lengths) + 3 * size_t(symbols) + (symbols & 1);
        tables += 2 * sizeEntries + (blocks << blockSize);
    }
    return at > length || at + tables > size;
}

bool bitbaseFileExists(const std::filesystem::path &file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

// Reports a Syzygy table of the directory that is not read.
void syzygyReport(const char *format, const std::filesystem::path &file)
{
    printf(format, file.string().c_str());
    fflush(stdout);
}

// Runs calls of Fathom's that map or release tables with standard error on the null device. On
// POSIX systems Fathom (Debian's build of 2019) reports every table it unmaps, wrongly, as a failed
// munmap there, and a table it finds damaged at its first probe in words that do not name it,
// where the library's own report names it on standard output. Nothing else runs meanwhile: the
// engine loads and unloads the library only while it does not search.
template <typename Call>
void syzygyQuietly(Call call)
{
#ifndef _WIN32
    fflush(stderr);
    int saved = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    call();
    if (saved >= 0 && null >= 0)
        dup2(saved, STDERR_FILENO);
    for (int descriptor : {saved, null})
        if (descriptor >= 0)
            close(descriptor);
#else
    call();
#endif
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

// The engine unloads the library to reload it: whatever the tables hold goes with it. Fathom goes
// with the library too, so its own arrays are freed as well.
struct Release {
    ~Release()
    {
        bitbaseRelease();
        syzygyQuietly(tb_free);
    }
} release;

}  // namespace

namespace {

// Makes the Syzygy tables of the directory available and counts those that answer. Every table is
// probed once, so that a search only reads what loading set up; a table of the directory that does
// not answer is reported. A table cut short would end the program at its first probe and Fathom
// cannot be told to leave one out: then no Syzygy table is read.
int syzygyLoad(const char *path)
{
    syzygyLoaded = false;
    syzygyQuietly([] { tb_init(""); });
    tb_init(path);
    bool cut = false;
    materialsVisit([&](const Material &material) {
        std::filesystem::path file = std::filesystem::path(path) / material.syzygyName();
        if (bitbaseFileExists(file) && syzygyTableIsCut(file, material)) {
            syzygyReport("info string Syzygy tables not read: %s is cut short\n", file);
            cut = true;
        }
    });
    if (cut) {
        syzygyQuietly([] { tb_init(""); });
        return 0;
    }
    int tables = 0;
    syzygyQuietly([&] {
        materialsVisit([&](const Material &material) {
            std::filesystem::path file = std::filesystem::path(path) / material.syzygyName();
            if (syzygyProbe(material.position()) != EgbbNoValue)
                tables++;
            else if (bitbaseFileExists(file))
                syzygyReport("info string Syzygy table %s not read: damaged or incomplete\n", file);
        });
    });
    syzygyLoaded = true;
    return tables;
}

// Makes the Gaviota tables of the directory available and counts those that answer.
int gaviotaLoad(const char *path, int cacheSize)
{
    bitbaseRelease();
    tablePaths = tbpaths_add(tbpaths_init(), path);
    gaviota_tb_init(Verbosity, Compression, tablePaths);
    tbcache_init(size_t(cacheSize), WdlCacheFraction);
    int tables = 0;
    materialsVisit([&](const Material &material) { tables += gaviotaProbe(material.position()) != EgbbNoValue; });
    return tables;
}

}  // namespace

int load_egbb_5men(const char *path, int cacheSize, int)
{
    int gaviota = gaviotaLoad(path, cacheSize);
    return EgbbSyzygyTableUnit * syzygyLoad(path) + gaviota;
}

int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2, int square2,
                    int piece3, int square3)
{
    const int slots[MaxMen][2] = {{piece1, square1}, {piece2, square2}, {piece3, square3}};
    Men men;
    if (!bitbaseReadMen(men, player, whiteKing, blackKing, slots))
        return EgbbNoValue;
    return bitbaseProbe(men);
}
