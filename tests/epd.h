#pragma once

#include <fstream>
#include <string>
#include <vector>

// The FEN of every position of an EPD file: each line's text before its first ';', without the
// blanks in front of it. Comment lines (#) and empty lines are skipped.
inline std::vector<std::string> epdFens(const std::string &path)
{
    std::ifstream file(path);
    std::vector<std::string> fens;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string fen = line.substr(0, line.find(';'));
        fens.push_back(fen.substr(0, fen.find_last_not_of(' ') + 1));
    }
    return fens;
}
