#pragma once

// Shared set-up for the evaluation tests: the start-up tables and the pawn hash, positions from
// FEN text and from the EPD suites in tests/data, and colour-flipped mirrors of them.
#include "epd.h"
#include "hash.h"
#include "init.h"
#include "position.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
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

inline char swapCase(char c)
{
    return std::isupper((unsigned char)c) ? char(std::tolower((unsigned char)c)) : char(std::toupper((unsigned char)c));
}

// The colour-flipped mirror of a four-field FEN: the board turned top to bottom with the colours
// swapped, the other side to move, and castling rights and en-passant square mirrored.
inline std::string mirrorFen(const std::string &fen)
{
    std::istringstream fields(fen);
    std::string placement, side, castling, enPassant;
    fields >> placement >> side >> castling >> enPassant;
    std::vector<std::string> ranks;
    std::istringstream rankText(placement);
    for (std::string rank; std::getline(rankText, rank, '/');)
        ranks.insert(ranks.begin(), rank);
    std::string mirrored;
    for (const std::string &rank : ranks) {
        if (!mirrored.empty())
            mirrored += '/';
        for (char c : rank)
            mirrored += swapCase(c);
    }
    for (char &c : castling)
        c = swapCase(c);
    if (enPassant != "-")
        enPassant[1] = char('1' + '8' - enPassant[1]);
    return mirrored + " " + (side == "w" ? "b" : "w") + " " + castling + " " + enPassant;
}
