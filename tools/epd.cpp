// Runs the engine over a test suite in EPD: every position is searched for a fixed time, as
// "go movetime" would search it, and the answer is compared with the suite's best moves (bm) or
// moves to avoid (am), given in standard algebraic notation. Prints one line per position and
// last "solved N of M"; for a suite that scores moves with points in a "c0" comment, as the
// Strategic Test Suite does (c0 "f5=10, Be5+=2"), also "points P of Q".
//
//   ostrevan-epd FILE [--time MS] [--hash MB]

#include "evaluator.h"
#include "hash.h"
#include "init.h"
#include "position.h"
#include "search.h"
#include "startsearch.h"

#include "arguments.h"
#include "pgn.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int DefaultTime = 1000;
constexpr int DefaultHash = 64;
constexpr int MaxTime = 3600000;

// The answer of the running search: written by the search thread before it raises answered and
// wakes the main loop, which runs until then. Of the search's progress nothing is kept.
std::string answer;
std::atomic<bool> answered{false};

const SearchReport epdReport = searchAnswerReport([](Move move, Move) {
    char text[6];
    moveToString(move, text);
    answer = move ? text : "(none)";
    answered.store(true, std::memory_order_release);
    g_main_context_wakeup(nullptr);
});

// Runs from the start of each search: the times the search records are read from it.
GTimer *searchClock;

// The operands of an EPD operation such as "bm Qd1+ Qg4;", without check and mate signs.
std::vector<std::string> epdOperands(const std::string &line, const char *opcode)
{
    std::vector<std::string> operands;
    size_t at = line.find(std::string(" ") + opcode + " ");
    if (at == std::string::npos)
        return operands;
    size_t start = at + strlen(opcode) + 2;
    std::istringstream words(line.substr(start, line.find(';', start) - start));
    for (std::string word; words >> word;)
        operands.push_back(word.substr(0, word.find_first_of("+#")));
    return operands;
}

// Adds the points that the line's "c0" comment gives the played move to points, and the most it
// gives any move to possible. A move's points follow its last '=', since a promotion has one of
// its own.
void epdAddPoints(const std::string &line, const std::string &san, int *points, int *possible)
{
    size_t at = line.find(" c0 \"");
    if (at == std::string::npos)
        return;
    size_t start = at + strlen(" c0 \"");
    std::string scores = line.substr(start, line.find('"', start) - start);
    std::replace(scores.begin(), scores.end(), ',', ' ');
    std::istringstream words(scores);
    int most = 0;
    for (std::string word; words >> word;) {
        size_t equals = word.rfind('=');
        if (equals == std::string::npos)
            continue;
        int value = std::atoi(word.c_str() + equals + 1);
        most = std::max(most, value);
        if (word.substr(0, std::min(equals, word.find_first_of("+#"))) == san)
            *points += value;
    }
    *possible += most;
}

// The position's name: the operand of "id", whole when it is quoted (id "STS(v1.0) Undermine.001").
std::string epdId(const std::string &line)
{
    size_t at = line.find(" id \"");
    if (at == std::string::npos) {
        std::vector<std::string> id = epdOperands(line, "id");
        return id.empty() ? std::string() : id[0];
    }
    size_t start = at + strlen(" id \"");
    return line.substr(start, line.find('"', start) - start);
}

bool epdContains(const std::vector<std::string> &moves, const std::string &move)
{
    for (const std::string &m : moves)
        if (m == move)
            return true;
    return false;
}

// Searches the position for the given time, as "go movetime" does, and returns the answer.
std::string epdSearch(Position *position, uint32_t milliseconds)
{
    searchStop();
    ponderSearch.store(0);
    SearchParameter parameters{};
    parameters.movetime = milliseconds;
    g_timer_start(searchClock);
    answer.clear();
    answered.store(false);
    searchStart(position, &parameters, &epdReport, searchClock);
    while (!answered.load(std::memory_order_acquire))
        g_main_context_iteration(nullptr, TRUE);
    return answer;
}

[[noreturn]] void epdUsage()
{
    std::fprintf(stderr, "usage: ostrevan-epd FILE [--time MS] [--hash 1..4096]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        epdUsage();
    int time = DefaultTime;
    hashSize = DefaultHash;
    for (int i = 2; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : "";
        bool read = (!strcmp(argv[i], "--time") && argumentNumber(value, 1, MaxTime, &time)) ||
                    (!strcmp(argv[i], "--hash") && argumentNumber(value, 1, 4096, &hashSize));
        if (!read)
            epdUsage();
    }
    std::ifstream suite(argv[1]);
    if (!suite)
        epdUsage();
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    searchClock = g_timer_new();
    hashCreate();
    pawnHashCreate();
    Position *position = positionNew();
    int solved = 0, total = 0, points = 0, possible = 0;
    for (std::string line; std::getline(suite, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string fen, field;
        for (int i = 0; i < 4 && fields >> field; i++)
            fen += (i ? " " : "") + field;
        positionSetFen(position, fen.c_str());
        std::string played = epdSearch(position, uint32_t(time));
        // The suites write their moves in SAN without check and mate signs.
        std::string san = pgn::sanMove(fen, false, played);
        san = san.substr(0, san.find_first_of("+#"));
        std::vector<std::string> best = epdOperands(line, "bm"), avoid = epdOperands(line, "am");
        bool ok = best.empty() ? !avoid.empty() && !epdContains(avoid, san) : epdContains(best, san);
        solved += ok;
        total++;
        epdAddPoints(line, san, &points, &possible);
        std::string id = epdId(line);
        std::printf("%s %s %s\n", id.empty() ? fen.c_str() : id.c_str(), san.c_str(), ok ? "solved" : "missed");
        std::fflush(stdout);
    }
    searchStop();
    std::printf("solved %d of %d\n", solved, total);
    if (possible)
        std::printf("points %d of %d\n", points, possible);
    positionFree(position);
    hashDestroy();
    pawnHashDestroy();
    g_timer_destroy(searchClock);
    g_rand_free(random);
    return 0;
}
