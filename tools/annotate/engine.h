#pragma once

// A UCI engine as a child process on pipes, driven one search at a time: the annotator's view of
// an engine, whichever engine it is.
#include <glib.h>

#include <string>
#include <utility>
#include <vector>

// What the engine's last full report of a search said, from the side to move's view.
struct EngineAnalysis {
    bool noMove = false;     // the position has no legal move: the engine answered "bestmove (none)"
    bool scored = false;     // a score came (an engine may answer a forced move or a short search without)
    std::string best;        // the move of "bestmove"
    bool mate = false;       // score is a distance to mate in moves (negative: the side to move is mated)
    int score = 0;           // centipawns, or moves to mate
    bool hasWdl = false;     // the engine sent "wdl W D L" with the score
    int win = 0, draw = 0, loss = 0;  // per mille
    std::vector<std::string> pv;      // the principal variation, in UCI moves
};

class Engine {
public:
    using Options = std::vector<std::pair<std::string, std::string>>;

    Engine(std::string path, Options options);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Starts the process and sets its options. False with error set when the engine cannot be
    // started, does not answer "uci", or has no option of that name among the options asked for.
    bool start(std::string &error);

    // Searches the position ("fen F moves M..." as the "position" command takes it) from a cleared
    // state with the "go" arguments. False with error set when the engine dies or gives no answer.
    bool analyse(const std::string &position, bool chess960, const std::string &go, EngineAnalysis &analysis,
                 std::string &error);

    // The engine's "id name", empty before start.
    const std::string &name() const { return engineName; }

    // Ends the process: "quit", then a kill if it does not end at once.
    void stop();

private:
    bool send(const std::string &line);
    bool readLine(std::string &line);
    bool readUntil(const char *prefix, std::string &line, std::string &error);
    bool offers(const std::string &option) const;

    std::string path;
    Options options;
    std::string engineName;
    std::vector<std::string> offered;  // the option names the engine listed
    bool chess960 = false;             // what UCI_Chess960 was last set to
    GPid pid{};
    bool running = false;
    GIOChannel *input = nullptr;
    GIOChannel *output = nullptr;
};
