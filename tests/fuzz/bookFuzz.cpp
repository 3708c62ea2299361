// libFuzzer target over the book reader: an input is a whole book file. It is opened as the
// "Book File" option opens it, and a few positions and the keys of its own entries are probed.
//
// A book file that does not change while it is open gives the reader no reason for an error-level
// report, so here every report is a finding, as are a crash, a hang, a sanitizer report and a
// book move that is not a legal move of its position or that changes the position.
#include "book.h"
#include "init.h"
#include "movegenerator.h"
#include "position.h"

#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Positions whose book moves take every way of matching a book move to a legal move: plain
// moves, both castlings written as the king taking its own rook, promotions, en passant.
const char *const probedFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r1bqkb1r/1ppp1ppp/p1n2n2/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 2 5",
    "r3k2r/pppq1ppp/2npbn2/2b1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R b KQkq - 4 8",
    "r3k3/1P6/8/8/8/8/6p1/4K2R w K - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
};

std::vector<Position> probed;
char bookName[BookPathSize];
int bookDescriptor = -1;

bool isLegal(Position *position, Move move)
{
    RootMoveList list;
    rootMovesGenerate(position, &list);
    for (int i = 0; i < list.count; i++)
        if (list.moves[i].move == move)
            return true;
    return false;
}

// The record and the history of its moves; history entries beyond them are scratch space.
bool samePosition(const Position &a, const Position &b)
{
    size_t used = offsetof(Position, moveHistory) + a.ply * sizeof(HistoryEntry);
    return !memcmp(&a, &b, used);
}

void probePosition(Position *position)
{
    Position before = *position;
    Move move = bookMove(position);
    if (!samePosition(before, *position)) {
        fputs("bookMove changed the position\n", stderr);
        abort();
    }
    if (move && !isLegal(position, move)) {
        fputs("bookMove returned an illegal move\n", stderr);
        abort();
    }
}

// The choice among the entries of a key the book holds, for keys of no probed position too.
void probeEntryKeys()
{
    BookEntry entry;
    for (int64_t index : {int64_t(0), bookSize / 2, bookSize - 1})
        if (index >= 0 && index < bookSize) {
            readEntry(index, &entry);
            bookChoose(entry.key);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
    for (const char *fen : probedFens) {
        probed.emplace_back();
        positionSetFen(&probed.back(), fen);
    }
    gchar *name = nullptr;
    bookDescriptor = g_file_open_tmp("ostrevan-book-XXXXXX", &name, nullptr);
    if (bookDescriptor < 0 || g_strlcpy(bookName, name, sizeof bookName) >= sizeof bookName)
        abort();
    g_free(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (ftruncate(bookDescriptor, 0) || pwrite(bookDescriptor, data, size, 0) != ssize_t(size))
        abort();
    g_strlcpy(bookPath, bookName, sizeof bookPath);
    bookOpen();
    if (!bookFile)
        abort();
    // The book's own generator is seeded at random; a fixed seed makes every run of an input alike.
    g_rand_set_seed(bookrand, 0);
    for (Position &position : probed)
        probePosition(&position);
    probeEntryKeys();
    bookClose();
    return 0;
}
