// ostrevan-eval "FEN": explains the static evaluation of a position, one line per component with its
// opening and endgame contribution from White's point of view, then the endgame weight and the
// score that evaluate returns for the side to move with a full window.
#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "position.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int FullWindow = 30000;

// Line labels by component.
const char *const componentNames[TRACE_COMPONENTS] = {"material", "psqt",   "pawns", "tempo",
                                                       "patterns", "pieces", "king",  "passers"};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ostrevan-eval \"FEN\"\n");
        return EXIT_FAILURE;
    }
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    pawnHashCreate();
    Position *position = positionNew();
    positionSetFen(position, argv[1]);

    EvalTrace trace;
    int score = evaluate(position, -FullWindow, FullWindow, &trace);
    for (int component = 0; component < TRACE_COMPONENTS; component++)
        g_print("%s %d %d\n", componentNames[component], trace.opening[component], trace.endgame[component]);
    g_print("phase %d\n", trace.endgameWeight);
    g_print("eval %d\n", score);
    fflush(stdout);

    positionFree(position);
    pawnHashDestroy();
    g_rand_free(random);
    return EXIT_SUCCESS;
}
