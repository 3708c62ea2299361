#pragma once

// The perft table of tests/data/perft.epd: one position a line, "FEN ;D1 n ;D2 n ...".

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct PerftCase {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;  // (depth, leaf count), as listed
    int line;                                       // line number in the file
};

inline void PrintTo(const PerftCase &entry, std::ostream *out)
{
    *out << entry.fen;
}

inline std::string perftTablePath()
{
    return std::string(OSTREVAN_TEST_DATA) + "/perft.epd";
}

inline std::vector<PerftCase> perftTableLoad()
{
    std::vector<PerftCase> cases;
    std::ifstream file(perftTablePath());
    std::string text;
    for (int line = 1; std::getline(file, text); line++) {
        if (text.empty() || text[0] == '#')
            continue;
        PerftCase entry{text.substr(0, text.find(';')), {}, line};
        std::istringstream fields(text.substr(text.find(';')));
        std::string depth;
        uint64_t count;
        while (fields >> depth >> count)
            entry.counts.emplace_back(std::stoi(depth.substr(2)), count);
        cases.push_back(entry);
    }
    return cases;
}

// The number of positions the file's header says it holds ("# 252 distinct positions ...").
inline int perftTableDeclaredSize()
{
    std::ifstream file(perftTablePath());
    std::string text;
    while (std::getline(file, text) && text.rfind('#', 0) == 0) {
        size_t at = text.find(" distinct positions");
        if (at != std::string::npos)
            return std::stoi(text.substr(1, at - 1));
    }
    return -1;
}

// The deepest listed depth whose count is at most `cap`; when every count is above it, the
// smallest one, so that every position is checked at some depth.
inline std::pair<int, uint64_t> perftDepthWithin(const PerftCase &entry, uint64_t cap)
{
    std::pair<int, uint64_t> chosen{0, 0};
    for (const auto &count : entry.counts)
        if (count.second <= cap && count.first > chosen.first)
            chosen = count;
    if (chosen.first)
        return chosen;
    chosen = entry.counts.front();
    for (const auto &count : entry.counts)
        if (count.second < chosen.second)
            chosen = count;
    return chosen;
}
