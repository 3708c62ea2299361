#include "standin.h"

#include "egbbdll.h"

#include <cstdio>
#include <cstring>

// A bitbase library that records how the engine calls it, answers every probe with the value a
// test sets and reports as many tables as the test sets. Built in variants that lack an entry point (STANDIN_WITHOUT_LOAD,
// STANDIN_WITHOUT_PROBE) or export it at address zero (STANDIN_NULL_LOAD, STANDIN_NULL_PROBE), and
// in one that also writes every load on standard error (STANDIN_LOGGING), where a test that runs
// the engine as a process of its own reads it.

extern "C" {
#ifdef _WIN32
__declspec(dllexport) EgbbRecord egbbRecord{};
#else
__attribute__((visibility("default"))) EgbbRecord egbbRecord{};
#endif
}

#if defined(STANDIN_NULL_LOAD)
asm(".globl load_egbb_5men\n\t.set load_egbb_5men, 0");
#elif !defined(STANDIN_WITHOUT_LOAD)
int load_egbb_5men(const char *path, int cacheSize, int loadType)
{
    strncpy(egbbRecord.path, path, sizeof egbbRecord.path - 1);
    egbbRecord.cacheSize = cacheSize;
    egbbRecord.loadType = loadType;
    egbbRecord.loads++;
#if defined(STANDIN_LOGGING)
    fprintf(stderr, "load_egbb_5men(%s, %d, %d)\n", path, cacheSize, loadType);
#endif
    return egbbRecord.tables;
}
#endif

#if defined(STANDIN_NULL_PROBE)
asm(".globl probe_egbb_5men\n\t.set probe_egbb_5men, 0");
#elif !defined(STANDIN_WITHOUT_PROBE)
int probe_egbb_5men(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2, int square2,
                    int piece3, int square3)
{
    const int arguments[9] = {player, whiteKing, blackKing, piece1, square1, piece2, square2, piece3, square3};
    memcpy(egbbRecord.probe, arguments, sizeof arguments);
    egbbRecord.probes++;
    return egbbRecord.answer;
}
#endif
