#pragma once

#include "init.h"

#include <glib.h>

#include <mutex>

// The engine's tables, built once, for tests that set positions up in their own process besides
// driving the engine through its binary.
inline void tablesInit()
{
    static std::once_flag built;
    std::call_once(built, [] {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
    });
}
