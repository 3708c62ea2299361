#pragma once

// The perft tables of tests/data: perft.epd (standard chess) and chess960.epd, one position a line,
// "FEN ;D1 n ;D2 n ...", chess960.epd's lines ending in ';id "..."'.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Sanitizer builds run every OSTREVAN_TABLE_SAMPLE-th position of the large Chess960 table only.
#ifndef OSTREVAN_TABLE_SAMPLE
#define OSTREVAN_TABLE_SAMPLE 1
#endif

struct PerftCase {
    std::string fen;
    std::vector<std::pair<int, uint64_t>> counts;  // (depth, leaf count), as listed
    int line;                                       // line number in the file
    bool chess960;                                  // a position of a Chess960 game
    std::string id;                                 // the line's id, if it has one
};

inline void PrintTo(const PerftCase &entry, std::ostream *out)
{
    *out << entry.fen;
}

inline std::string perftTablePath(const std::string &name = "perft.epd")
{
    return std::string(OSTREVAN_TEST_DATA) + "/" + name;
}

// Every position of a table, or every `sample`-th one.
inline std::vector<PerftCase> perftTableLoad(const std::string &name = "perft.epd", bool chess960 = false,
                                             int sample = 1)
{
    std::vector<PerftCase> cases;
    std::ifstream file(perftTablePath(name));
    std::string text;
    for (int line = 1, index = 0; std::getline(file, text); line++) {
        if (text.empty() || text[0] == '#')
            continue;
        if (index++ % sample)
            continue;
        PerftCase entry{text.substr(0, text.find(';')), {}, line, chess960, {}};
        std::istringstream fields(text.substr(text.find(';')));
        std::string depth;
        uint64_t count;
        while (fields >> depth >> count)
            entry.counts.emplace_back(std::stoi(depth.substr(2)), count);
        size_t id = text.find(";id \"");
        if (id != std::string::npos)
            entry.id = text.substr(id + 5, text.find('"', id + 5) - id - 5);
        cases.push_back(entry);
    }
    return cases;
}

// The Chess960 table as the tests run it, in batches of consecutive positions, one test each (one test a
// position would spend more time starting test processes than counting): all of it, or the
// sanitizer builds' sample.
struct PerftBatch {
    std::vector<PerftCase> cases;
};

inline void PrintTo(const PerftBatch &batch, std::ostream *out)
{
    *out << batch.cases.size() << " positions from line " << batch.cases.front().line;
}

inline constexpr size_t PerftBatchSize = 40;

inline std::vector<PerftBatch> chess960TableBatches()
{
    std::vector<PerftCase> table = perftTableLoad("chess960.epd", true, OSTREVAN_TABLE_SAMPLE);
    std::vector<PerftBatch> batches;
    for (size_t i = 0; i < table.size(); i += PerftBatchSize)
        batches.push_back({{table.begin() + i, table.begin() + std::min(i + PerftBatchSize, table.size())}});
    return batches;
}

// The test name of a batch of positions: its lines, marked when only a sample runs.
inline std::string perftBatchName(const PerftBatch &batch)
{
    return std::string(OSTREVAN_TABLE_SAMPLE > 1 ? "Sampled" : "") + "Lines" + std::to_string(batch.cases.front().line) +
           "To" + std::to_string(batch.cases.back().line);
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
