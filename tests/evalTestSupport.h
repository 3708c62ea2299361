#pragma once

// Shared set-up for the evaluation tests: the start-up tables and the pawn hash, positions from
// FEN text, from the EPD suites in tests/data and from random games, and colour-flipped mirrors.
#include "epd.h"
#include "hash.h"
#include "init.h"
#include "movedo.h"
#include "movegenerator.h"
#include "position.h"
#include "square.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

class EvalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GRand *random = g_rand_new_with_seed(0);
        init(random);
        g_rand_free(random);
        pawnHashCreate();
    }

    static void TearDownTestSuite() { pawnHashDestroy(); }
};

inline Position fenPosition(const std::string &fen)
{
    Position position;
    positionSetFen(&position, fen.c_str());
    return position;
}

// The positions of the EPD suites in tests/data.
inline std::vector<std::string> suiteFens()
{
    std::vector<std::string> fens;
    for (const char *file : {"perft.epd", "wac.epd", "bk.epd", "ecm.epd", "arasan2024.epd"})
        for (std::string &fen : epdFens(std::string(OSTREVAN_TEST_DATA) + "/" + file))
            fens.push_back(std::move(fen));
    return fens;
}

// The colour-flipped mirror of a position, as far as the evaluation reads it: the board turned top
// to bottom with the colours swapped, the other side to move, castling rights and en-passant square
// mirrored.
inline Position mirrorPosition(const Position &position)
{
    Position mirror;
    emptyPosition(&mirror);
    for (int square = 0; square < 64; square++)
        if (position.board[square])
            addPiece(&mirror, position.board[square] ^ 1, squareFlip(square));
    mirror.player = position.player ^ 1;
    int castling = position.castling;
    mirror.castling = (castling & (CASTLE_WK | CASTLE_WQ)) << 2 | (castling & (CASTLE_BK | CASTLE_BQ)) >> 2;
    mirror.enPassant = position.enPassant ? squareFlip(position.enPassant) : 0;
    return mirror;
}

// Visits every position of random legal games from the start position (the same games every run),
// with the game's number and the ply.
template <typename Visit>
void randomPlayouts(int games, int plies, Visit visit)
{
    std::mt19937 random(2024);
    Position position;
    auto moves = std::make_unique<RootMoveList>();
    for (int game = 0; game < games; game++) {
        positionStartPosition(&position);
        for (int ply = 0; ply < plies; ply++) {
            visit(position, game, ply);
            rootMovesGenerate(&position, moves.get());
            if (!moves->count)
                break;
            moveDo(&position, moves->moves[random() % moves->count].move);
        }
    }
}
