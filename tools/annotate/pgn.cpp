#include "pgn.h"

namespace pgn {

std::string Game::tag(const std::string &name) const
{
    for (const Tag &t : tags)
        if (t.name == name)
            return t.value;
    return "";
}

void Game::setTag(const std::string &name, const std::string &value)
{
    for (Tag &t : tags)
        if (t.name == name) {
            t.value = value;
            return;
        }
    tags.push_back({name, value});
}

}  // namespace pgn
