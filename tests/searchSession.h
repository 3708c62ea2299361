#pragma once

#include "engineProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An engine process driven through whole searches: what it writes up to the end of a search, and
// when that end came.
class SearchSession : public EngineProcess {
public:
    using Lines = std::vector<std::string>;

    // The engine in the given working directory (the test's own when none), its start-up lines
    // read, so that what follows is the answer to the first command.
    explicit SearchSession(const char *directory = nullptr)
        : EngineProcess(OSTREVAN_BINARY, directory), startUp(readStartUp())
    {
    }

    // Every line up to and including the first that starts with prefix; without it when the output
    // ends or no line comes within the timeout.
    Lines readUntilPrefix(std::string_view prefix, Milliseconds timeout = DefaultTimeout)
    {
        Lines lines;
        while (auto line = readLine(timeout)) {
            lines.push_back(*line);
            if (line->starts_with(prefix))
                break;
        }
        return lines;
    }

    // Lines up to the "bestmove" that ends a search.
    Lines readSearch(Milliseconds timeout = DefaultTimeout) { return readUntilPrefix("bestmove", timeout); }

    // Sends the lines, then reads the search they start up to its "bestmove"; also records how long
    // the answer took from the first line sent, which the engine cannot have read earlier.
    Lines search(const std::vector<std::string> &commands, Milliseconds timeout = DefaultTimeout)
    {
        auto start = Clock::now();
        for (const std::string &command : commands)
            send(command);
        Lines lines = readSearch(timeout);
        lastSearchTime = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
        return lines;
    }

    // The lines that arrive within the time given, without waiting longer for more.
    Lines readFor(Milliseconds duration)
    {
        Lines lines;
        auto deadline = Clock::now() + duration;
        for (auto left = duration; left.count() > 0;
             left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()))
            if (auto line = readLine(left))
                lines.push_back(*line);
            else
                break;
        return lines;
    }

    Milliseconds lastSearchTime{0};
    const Lines startUp;
};

// The last line of a search, "bestmove" included, or nothing when the search did not end.
inline std::optional<std::string> bestMoveLine(const SearchSession::Lines &lines)
{
    if (lines.empty() || !lines.back().starts_with("bestmove"))
        return std::nullopt;
    return lines.back();
}

// How many of the lines start with the prefix.
inline size_t countPrefix(const SearchSession::Lines &lines, std::string_view prefix)
{
    size_t count = 0;
    for (const std::string &line : lines)
        count += line.starts_with(prefix);
    return count;
}
