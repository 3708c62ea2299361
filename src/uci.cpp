#include "uci.h"

#include "init.h"
#include "position.h"

void uciRun()
{
    GRand *mrand = g_rand_new_with_seed(0);
    init(mrand);
    Position *position = positionNew();
    positionPrint(position);
    positionFree(position);
    g_rand_free(mrand);
}
