// ostrevan-perft [--chess960] [--bulk] "FEN" DEPTH [--divide]: counts the leaves of the legal move
// tree with the engine's own move selector and make/unmake, and reports the speed. With --chess960
// the FEN is read as a Chess960 position and castling written as the king taking its rook. With
// --bulk the moves of the last ply are counted, tested for legality without being made, as most
// perft programs count; by default every leaf is made and taken back.

#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int UsageStatus = 2;

[[noreturn]] void usage()
{
    fprintf(stderr, "usage: ostrevan-perft [--chess960] [--bulk] \"FEN\" DEPTH [--divide]\n");
    exit(UsageStatus);
}

// DEPTH is a decimal number the move history can hold.
int depthRead(const char *text)
{
    char *end;
    long depth = strtol(text, &end, 10);
    if (!*text || *end || depth < 0 || depth >= HistorySize)
        usage();
    return int(depth);
}

// The root moves one by one, each with the count below it.
uint64_t divide(Position *position, int depth, bool bulk)
{
    RootMoveList root;
    rootMovesGenerate(position, &root);
    uint64_t nodes = 0;
    for (int i = 0; i < root.count; i++) {
        char text[6];
        moveToString(root.moves[i].move, text);
        moveDo(position, root.moves[i].move);
        uint64_t count = movesPerft(position, depth - 1, bulk);
        moveUndo(position);
        printf("%s %llu\n", text, (unsigned long long)count);
        nodes += count;
    }
    return nodes;
}

}  // namespace

int main(int argc, char **argv)
{
    bool chess960 = false, bulk = false;
    for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; argc--, argv++) {
        bool *flag = strcmp(argv[1], "--chess960") == 0 ? &chess960 : strcmp(argv[1], "--bulk") == 0 ? &bulk : nullptr;
        if (!flag || *flag)
            usage();
        *flag = true;
    }
    bool divideWanted = argc == 4 && strcmp(argv[3], "--divide") == 0;
    if (argc != 3 && !divideWanted)
        usage();
    int depth = depthRead(argv[2]);

    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
    Position *position = positionNew();
    positionSetFen(position, argv[1], chess960);

    GTimer *timer = g_timer_new();
    uint64_t nodes = divideWanted && depth > 0 ? divide(position, depth, bulk) : movesPerft(position, depth, bulk);
    double seconds = g_timer_elapsed(timer, nullptr);
    g_timer_destroy(timer);

    unsigned long long nps = seconds > 0 ? (unsigned long long)(nodes / seconds) : 0;
    printf("nodes %llu time %llu nps %llu\n", (unsigned long long)nodes, (unsigned long long)(seconds * 1000), nps);
    fflush(stdout);
    positionFree(position);
    return 0;
}
