#pragma once

// The pictures of annotated games: an SVG graph of White's expected score over the plies, the
// judged moves marked, and an HTML page listing the games with their graphs.
#include "judge.h"
#include "pgn.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// What the pictures show of one game.
struct GraphGame {
    int64_t number = 0;  // in the input
    std::string white, black, result, event, date;
    std::vector<double> expected;  // White's expected score by position, below 0 where not searched
    std::vector<int> nags;         // the judgement by ply
    std::vector<std::string> moves;  // SAN by ply
    int firstMove = 1;             // the move number of the first ply
    bool blackFirst = false;       // the first ply is Black's
    std::string summary;           // each side's judgements and average loss, as the headers give them
};

GraphGame graphGame(const pgn::Game &game, const GameJudgement &judged);

// The graph as a standalone SVG document.
std::string graphSvg(const GraphGame &game);

// Where the pictures go: a directory for the SVG files, a page, either or both (empty: none).
struct Graphs {
    std::string directory;
    FILE *page = nullptr;
    std::string pagePath;
};

// Creates the directory and starts the page (titled after the input). None, with error set, when
// either cannot be written.
std::optional<Graphs> graphsOpen(const std::string &directory, const std::string &page, const std::string &title,
                                 std::string &error);

// Writes the game's SVG file (game-N.svg, N its number in the input) and its part of the page.
bool graphsAdd(Graphs &graphs, const GraphGame &game, std::string &error);

// Ends the page.
bool graphsClose(Graphs &graphs, std::string &error);
