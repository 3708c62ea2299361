/*
 * Hands control to uciRun and exits with status 0 once it returns.
 */
#include "uci.h"

int main()
{
    uciRun();
    return 0;
}
