#pragma once

// The legal move of a position that a UCI text ("e2e4", "e7e8q") names.
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"

#include <string>

// The legal move of the position that the text names; 0 when none does.
inline Move legalMove(Position *position, const std::string &text)
{
    RootMoveList list;
    rootMovesGenerate(position, &list);
    for (int i = 0; i < list.count; i++) {
        char written[6];
        moveToString(list.moves[i].move, written);
        if (text == written)
            return list.moves[i].move;
    }
    return 0;
}
