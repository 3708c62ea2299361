#pragma once

#include "book.h"
#include "square.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// The real Polyglot book of Debian's gnuchess-book package, read by the tests on their own, without
// the engine's reader.
inline constexpr const char *DebianBook = "/usr/share/games/gnuchess/book.bin";

// The book's entries by key, read from the file as a whole.
inline const std::multimap<uint64_t, BookEntry> &debianBook()
{
    static const std::multimap<uint64_t, BookEntry> book = [] {
        std::multimap<uint64_t, BookEntry> entries;
        std::ifstream file(DebianBook, std::ios::binary);
        std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
        auto number = [&](size_t at, int size) {
            uint64_t value = 0;
            for (int i = 0; i < size; i++)
                value = value << 8 | bytes[at + i];
            return value;
        };
        for (size_t at = 0; at + BookEntrySize <= bytes.size(); at += BookEntrySize) {
            BookEntry entry{number(at, 8), uint16_t(number(at + 8, 2)), uint16_t(number(at + 10, 2)),
                            uint32_t(number(at + 12, 4))};
            entries.insert({entry.key, entry});
        }
        return entries;
    }();
    return book;
}

// A book move as the book writes it: from square, to square.
inline std::string bookMoveText(uint16_t move)
{
    char text[3];
    squareToString(move >> 6 & 63, text);
    std::string result = text;
    squareToString(move & 63, text);
    return result + text;
}

// The moves the book lists for a key, with their weights, castling written as the engine writes it
// (the book writes it as the king moving onto its own rook; this reading holds for positions whose
// king still stands on its own square).
inline std::map<std::string, int> debianBookMoves(uint64_t key)
{
    static const std::map<std::string, std::string> castlings = {
        {"e1h1", "e1g1"}, {"e1a1", "e1c1"}, {"e8h8", "e8g8"}, {"e8a8", "e8c8"}};
    std::map<std::string, int> moves;
    auto [first, last] = debianBook().equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        std::string text = bookMoveText(entry->second.move);
        moves[castlings.count(text) ? castlings.at(text) : text] += entry->second.weight;
    }
    return moves;
}
