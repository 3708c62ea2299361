// libFuzzer target over the annotator's PGN reader: an input is a PGN file, read game by game.
//
// Findings: a crash, a hang, a sanitizer report, an error that does not name its line, and a game
// that parses but, written back, does not read as the same moves and result, or whose moves the
// SAN line writer does not write as the reader gave them.
#include "pgn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

void expect(bool holds)
{
    if (!holds)
        abort();
}

void gameCheck(const pgn::Game &game)
{
    if (!game.error.empty()) {
        expect(game.errorLine > 0 && game.error.rfind("line " + std::to_string(game.errorLine) + ": ", 0) == 0);
        return;
    }
    std::istringstream written(pgn::write(game));
    pgn::Reader reader(written);
    pgn::Game again;
    expect(reader.next(again) && again.error.empty() && again.result == game.result);
    expect(again.plies.size() == game.plies.size());
    std::vector<std::string> moves;
    std::string line;
    for (size_t i = 0; i < game.plies.size(); i++) {
        expect(again.plies[i].uci == game.plies[i].uci);
        moves.push_back(game.plies[i].uci);
        line += " " + game.plies[i].sanStandard;
    }
    // The SAN line numbers its moves; without the numbers it is the game's SAN.
    std::istringstream words(pgn::sanLine(game.startFen, game.chess960, moves));
    std::string sans;
    for (std::string word; words >> word;)
        if (word.find('.') == std::string::npos)
            sans += " " + word;
    expect(sans == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    pgn::Reader reader(in);
    for (pgn::Game game; reader.next(game);)
        gameCheck(game);
    return 0;
}
