#include "engineProcess.h"
#include "epd.h"
#include "init.h"
#include "movegenerator.h"
#include "position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> &perftFens()
{
    static const std::vector<std::string> fens = epdFens(OSTREVAN_TEST_DATA "/perft.epd");
    return fens;
}

// Random damage to real texts: cut short, characters changed, inserted, deleted or repeated,
// and one text joined to the end of another. Fixed seeds make every run the same.
class Mutator {
public:
    explicit Mutator(unsigned seed) : random(seed) {}

    size_t below(size_t bound) { return bound ? random() % bound : 0; }
    bool chance(int percent) { return int(random() % 100) < percent; }

    // Mostly characters a FEN reader looks at, otherwise any byte but the terminator.
    char character()
    {
        static const std::string fenCharacters = "pnbrqkPNBRQK0123456789/ -wbKQkqacdefgh\t\r";
        return chance(75) ? fenCharacters[below(fenCharacters.size())] : char(1 + below(255));
    }

    std::string damage(std::string text)
    {
        for (int edits = 1 + int(below(4)); edits > 0; edits--) {
            size_t at = below(text.size() + 1);
            switch (below(6)) {
            case 0: text.resize(at); break;
            case 1: if (at < text.size()) text[at] = character(); break;
            case 2: text.insert(at, 1, character()); break;
            case 3: text.erase(at, 1 + below(4)); break;
            case 4: text.insert(at, text.substr(at, below(12))); break;
            default: {
                const std::string &other = perftFens()[below(perftFens().size())];
                text = text.substr(0, at) + other.substr(below(other.size()));
            }
            }
        }
        return text;
    }

    std::string fen()
    {
        const std::string &fen = perftFens()[below(perftFens().size())];
        return chance(15) ? fen : damage(fen);
    }

    // A word of random bytes, without white space.
    std::string word(size_t length)
    {
        std::string text;
        while (text.size() < length) {
            char c = character();
            if (!g_ascii_isspace(c))
                text += c;
        }
        return text;
    }

    std::string anyCase(std::string text)
    {
        for (char &c : text)
            if (chance(30))
                c = g_ascii_isupper(c) ? g_ascii_tolower(c) : g_ascii_toupper(c);
        return text;
    }

    std::string blanks() { return std::string(1 + below(3), chance(80) ? ' ' : '\t'); }

private:
    std::mt19937 random;
};

bool startsAndEnds(const std::string &text, const std::string &front, const std::string &back)
{
    return text.size() >= front.size() + back.size() && text.starts_with(front) && text.ends_with(back);
}

// "Wrong char (%c)!\n" names one character, or none at the end of a text.
bool isWrongChar(const std::string &errors)
{
    return startsAndEnds(errors, "Wrong char (", ")!\n") && errors.size() <= 16;
}

TEST(Fuzz, FenSetUpTakesOrRefusesDamagedTexts)
{
#ifdef _WIN32
    GTEST_SKIP() << "runs the set-up in a forked copy of the test, which Windows cannot make";
#else
    GRand *random = g_rand_new_with_seed(0);
    init(random);
    g_rand_free(random);
    Mutator mutator(1);
    bool taken = false, refused = false;
    for (int trial = 0; trial < 1500; trial++) {
        const std::string fen = mutator.fen();
        // Every other text is read as a Chess960 position, whose castlings are then made too.
        const bool chess960 = trial % 2;
        EngineProcess child([&fen, chess960] {
            Position position;
            positionSetFen(&position, fen.c_str(), chess960);
            positionIsOk(&position);
            positionPrint(&position);
            movesPerft(&position, 2);
        });
        int status = child.wait();
        const std::string &errors = child.errors();
        if (status == 0 && errors.empty()) {
            taken = true;
            continue;
        }
        ASSERT_EQ(status, 1) << "[" << fen << "] " << errors;
        ASSERT_TRUE(isWrongChar(errors) || errors == "Wrong FEN placement (" + fen + ")!\n")
            << "[" << fen << "] " << errors;
        refused = true;
    }
    EXPECT_TRUE(taken);
    EXPECT_TRUE(refused);
#endif
}

// Command lines of every kind the engine reads, well and badly formed. None is "quit" or "go":
// a session ends when the test ends it, and starts no search.
class CommandLines {
public:
    explicit CommandLines(unsigned seed) : mutator(seed) {}

    std::string next()
    {
        switch (mutator.below(9)) {
        case 0: return mutator.anyCase("isready") + (mutator.chance(20) ? "\r" : "");
        case 1: return mutator.anyCase("uci");
        case 2: return mutator.anyCase("debug") + (mutator.chance(50) ? " on" : "");
        case 3: return mutator.anyCase(mutator.chance(50) ? "stop" : mutator.chance(50) ? "ponderhit" : "ucinewgame");
        case 4:
        case 5: return setOption();
        case 6: return position();
        case 7: return garbage();
        default: return mutator.chance(50) ? "" : mutator.blanks();
        }
    }

private:
    Mutator mutator;

    std::string setOption()
    {
        struct Named {
            const char *name;
            char kind;  // c check, s spin, t string, b button or no option
        };
        static const Named options[] = {
            {"Ponder", 'c'}, {"MultiPV", 's'}, {"Threads", 's'}, {"Hash", 's'},
            {"OwnBook", 'c'}, {"Book File", 't'}, {"Bitbases Path", 't'}, {"Bitbases Cache Size", 's'},
            {"Clear Hash", 'b'}, {"UCI_EngineAbout", 't'}, {"Nonsense", 'b'},
        };
        const Named &option = options[mutator.below(std::size(options))];
        std::string name = option.name;
        std::replace(name.begin(), name.end(), ' ', '\t');
        std::string line = mutator.anyCase("setoption") + mutator.blanks() + "name" + mutator.blanks() +
                           mutator.anyCase(name);
        if (mutator.chance(95))
            line += mutator.blanks() + (mutator.chance(95) ? "value" : mutator.anyCase("value"));
        if (mutator.chance(95))
            line += mutator.blanks() + value(mutator.chance(90) ? option.kind : "cst"[mutator.below(3)]);
        return line;
    }

    // A value of the kind given: a check word, a number (beyond every range now and then), or a
    // word that may be too long for its buffer.
    std::string value(char kind)
    {
        switch (kind) {
        case 'c': return mutator.anyCase(mutator.chance(50) ? "true" : "false");
        case 's':
            if (mutator.chance(90))
                return std::to_string(1 + mutator.below(16));
            return mutator.chance(50) ? "-" + std::to_string(mutator.below(3))
                                      : std::to_string(int64_t(mutator.below(1 << 30)) * 1000);
        default: return mutator.word(mutator.chance(80) ? 1 + mutator.below(20) : 200 + mutator.below(100));
        }
    }

    std::string position()
    {
        if (mutator.chance(20))
            return mutator.anyCase("position") + " startpos" + (mutator.chance(50) ? " moves e2e4 e7e5" : "");
        return mutator.anyCase("position") + mutator.blanks() + "fen" + mutator.blanks() + mutator.fen();
    }

    // Random words, the first of which is no command that ends the session or starts a search.
    std::string garbage()
    {
        std::string line;
        for (size_t words = 1 + mutator.below(4); words > 0; words--)
            line += mutator.word(1 + mutator.below(mutator.chance(10) ? 60 : 8)) + mutator.blanks();
        std::string first = line.substr(0, line.find_first_of(" \t\r"));
        if (!g_ascii_strcasecmp(first.c_str(), "quit") || !g_ascii_strcasecmp(first.c_str(), "go"))
            line = "x" + line;
        return line;
    }
};

bool isNumber(const std::string &text)
{
    size_t digits = text.starts_with('-');
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The reports with which the engine ends on a malformed command.
bool isFatalReport(const std::string &errors)
{
    if (std::count(errors.begin(), errors.end(), '\n') != 1)
        return false;
    const std::string rangeFront = "Wrong uci option value (";
    if (startsAndEnds(errors, rangeFront, ")\n")) {
        std::string inner = errors.substr(rangeFront.size(), errors.size() - rangeFront.size() - 2);
        size_t colon = inner.rfind(':');
        return colon != std::string::npos && isNumber(inner.substr(colon + 1));
    }
    return startsAndEnds(errors, "Wrong value ", "!\n") || isWrongChar(errors) ||
           startsAndEnds(errors, "Wrong FEN placement (", ")!\n");
}

TEST(Fuzz, EngineSurvivesRandomCommandLines)
{
    CommandLines commands(2);
    Mutator ends(3);
    for (int session = 0; session < 250; session++) {
        EngineProcess engine;
        std::string sent;
        for (size_t lines = 1 + ends.below(40); lines > 0; lines--) {
            std::string line = commands.next();
            sent += line + "\n";
            if (!engine.send(line))
                break;
        }
        engine.send("isready");
        std::vector<std::string> answer = engine.readUntil("readyok");
        if (ends.chance(50))
            engine.send("quit");
        else
            engine.closeInput();
        int status = engine.wait();
        if (status == 0) {
            EXPECT_EQ(engine.errors(), "") << sent;
            ASSERT_FALSE(answer.empty()) << sent;
            EXPECT_EQ(answer.back(), "readyok") << sent;
        } else {
            ASSERT_EQ(status, 1) << sent << engine.errors();
            ASSERT_TRUE(isFatalReport(engine.errors())) << sent << engine.errors();
        }
    }
}

}  // namespace
