// Annotates the games of a PGN file with an engine: an evaluation after every move, the moves that
// lose expected score judged ?!, ? or ??, the better line after a mistake, each side's totals in
// the headers, and with --svg and --html a graph of each game. Games are read, annotated and
// written one at a time, several at once on their own engines, and written in input order, each
// flushed whole.
//
//   ostrevan-annotate IN.pgn -o OUT.pgn [--nodes N | --depth D | --movetime MS] [--jobs N]
//                     [--side white|black|both] [--from-move N] [--engine PATH] [--option NAME=VALUE]
//                     [--svg DIR] [--html FILE] [--resume] [--shard K/N]
//   ostrevan-annotate --merge -o OUT.pgn SHARD1.pgn ... SHARDN.pgn

#include "engine.h"
#include "graph.h"
#include "judge.h"
#include "pgn.h"

#include "arguments.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifndef G_OS_WIN32
#include <csignal>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace {

// Exit statuses: every game annotated, some games not annotated, nothing done (usage, engine, files).
constexpr int ExitGamesFailed = 1;
constexpr int ExitFatal = 2;

// The default limit a position: a node count, so that a run gives the same annotations on any
// machine and under any load (0.13 to 0.2 s a position for Ostrevan on one core).
constexpr int DefaultNodes = 1000000;
constexpr int MaxLimit = 1000000000;
// Games read ahead of the oldest one not written yet, per job: the reorder buffer's bound.
constexpr size_t ReadAheadPerJob = 2;
// How often the progress is redrawn on a terminal, and written as a line otherwise.
constexpr auto BarInterval = std::chrono::milliseconds(250);
constexpr auto LineInterval = std::chrono::seconds(30);
constexpr int BarWidth = 30;

struct Settings {
    std::string input, output, engine, svgDirectory, htmlFile, go = "nodes " + std::to_string(DefaultNodes);
    Engine::Options options;
    int jobs = 0;
    Selection selection;
    bool resume = false;
    int shard = 1, shards = 1;
    bool merge = false;
    std::vector<std::string> mergeInputs;
};

void annotateUsage()
{
    std::fprintf(stderr,
                 "usage: ostrevan-annotate IN.pgn -o OUT.pgn [--nodes N | --depth D | --movetime MS] [--jobs N]\n"
                 "                         [--side white|black|both] [--from-move N] [--engine PATH]\n"
                 "                         [--option NAME=VALUE] [--svg DIR] [--html FILE] [--resume] [--shard K/N]\n"
                 "       ostrevan-annotate --merge -o OUT.pgn SHARD1.pgn ... SHARDN.pgn\n");
}

// The engine beside this program.
std::string annotateDefaultEngine()
{
#ifdef G_OS_WIN32
    gchar *directory = g_win32_get_package_installation_directory_of_module(nullptr);
    const char *name = "ostrevan.exe";
#else
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    gchar *directory = self ? g_path_get_dirname(self) : g_strdup(".");
    g_free(self);
    const char *name = "ostrevan";
#endif
    gchar *path = g_build_filename(directory, name, nullptr);
    std::string engine = path;
    g_free(path);
    g_free(directory);
    return engine;
}

// Reads the command line; false (after saying why) when it does not make sense.
bool annotateArguments(int argc, char **argv, Settings &settings)
{
    std::vector<std::string> inputs;
    auto value = [&](int &i) -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    int limits = 0;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        const char *given = nullptr;
        int number;
        if (word == "-o" || word == "--output") {
            if (!(given = value(i)))
                return false;
            settings.output = given;
        } else if (word == "--nodes" || word == "--depth" || word == "--movetime") {
            if (!(given = value(i)) || !argumentNumber(given, 1, MaxLimit, &number))
                return std::fprintf(stderr, "ostrevan-annotate: %s takes a whole number from 1\n", word.c_str()), false;
            settings.go = word.substr(2) + " " + std::to_string(number);
            limits++;
        } else if (word == "--jobs") {
            if (!(given = value(i)) || !argumentNumber(given, 1, 1024, &settings.jobs))
                return std::fprintf(stderr, "ostrevan-annotate: --jobs takes a whole number from 1 to 1024\n"), false;
        } else if (word == "--side") {
            std::string side = (given = value(i)) ? given : "";
            if (side != "white" && side != "black" && side != "both")
                return std::fprintf(stderr, "ostrevan-annotate: --side takes white, black or both\n"), false;
            settings.selection.white = side != "black";
            settings.selection.black = side != "white";
        } else if (word == "--from-move") {
            if (!(given = value(i)) || !argumentNumber(given, 1, MaxLimit, &settings.selection.fromMove))
                return std::fprintf(stderr, "ostrevan-annotate: --from-move takes a move number from 1\n"), false;
        } else if (word == "--engine") {
            if (!(given = value(i)))
                return false;
            settings.engine = given;
        } else if (word == "--option") {
            std::string option = (given = value(i)) ? given : "";
            size_t equals = option.find('=');
            if (equals == std::string::npos || equals == 0)
                return std::fprintf(stderr, "ostrevan-annotate: --option takes NAME=VALUE\n"), false;
            settings.options.emplace_back(option.substr(0, equals), option.substr(equals + 1));
        } else if (word == "--svg" || word == "--html") {
            if (!(given = value(i)))
                return false;
            (word == "--svg" ? settings.svgDirectory : settings.htmlFile) = given;
        } else if (word == "--resume") {
            settings.resume = true;
        } else if (word == "--shard") {
            std::string shard = (given = value(i)) ? given : "";
            size_t slash = shard.find('/');
            if (slash == std::string::npos ||
                !argumentNumber(shard.substr(slash + 1).c_str(), 1, MaxLimit, &settings.shards) ||
                !argumentNumber(shard.substr(0, slash).c_str(), 1, settings.shards, &settings.shard))
                return std::fprintf(stderr, "ostrevan-annotate: --shard takes K/N, K from 1 to N\n"), false;
        } else if (word == "--merge") {
            settings.merge = true;
        } else if (word.starts_with("-") && word != "-") {
            return std::fprintf(stderr, "ostrevan-annotate: unknown option %s\n", word.c_str()), false;
        } else {
            inputs.push_back(word);
        }
    }
    if (limits > 1)
        return std::fprintf(stderr, "ostrevan-annotate: give one of --nodes, --depth and --movetime\n"), false;
    if (settings.output.empty())
        return std::fprintf(stderr, "ostrevan-annotate: no output file (-o OUT.pgn)\n"), false;
    if (settings.merge) {
        settings.mergeInputs = inputs;
        return !inputs.empty() || (std::fprintf(stderr, "ostrevan-annotate: --merge needs the shards' files\n"), false);
    }
    if (inputs.size() != 1)
        return std::fprintf(stderr, "ostrevan-annotate: give one input file\n"), false;
    settings.input = inputs.front();
    if (settings.engine.empty())
        settings.engine = annotateDefaultEngine();
    if (settings.jobs == 0)
        settings.jobs = int(g_get_num_processors());
    return true;
}

std::string annotateBaseName(const std::string &path)
{
    gchar *name = g_path_get_basename(path.c_str());
    std::string base = name;
    g_free(name);
    return base;
}

// The game's text ended by exactly one blank line, as every game of the output is.
std::string annotateGameText(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text + "\n\n";
}

// A game copied unannotated, with the reason first.
std::string annotateFailedText(const pgn::Game &game, const std::string &why)
{
    std::string note = "game " + std::to_string(game.number) + " not annotated: " + why;
    if (game.error.empty()) {
        pgn::Game copy = game;
        copy.leadComments.insert(copy.leadComments.begin(), note);
        return annotateGameText(pgn::write(copy));
    }
    // A game that did not parse keeps its text as it was; the reason follows on a line the PGN
    // escape ("%" in the first column) makes every reader skip.
    std::string text = annotateGameText(game.text);
    return text.substr(0, text.size() - 1) + "% ostrevan-annotate: " + note + "\n\n";
}

// The output file, written one whole game at a time.
class Output {
public:
    bool open(const std::string &path, bool append, std::string &error)
    {
        name = path;
        file = g_fopen(path.c_str(), append ? "ab" : "wb");
        if (!file)
            error = "cannot write " + path + ": " + g_strerror(errno);
        return file;
    }
    ~Output()
    {
        if (file)
            std::fclose(file);
    }
    bool write(const std::string &text, std::string &error)
    {
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
            error = "cannot write " + name + ": " + g_strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::string name;
    FILE *file = nullptr;
};

// The games already in an output being resumed. A last game cut short (the output does not end
// with its blank line, or it does not parse) is cut off the file, to be annotated again.
bool annotateResumePoint(const std::string &path, int64_t &done, std::string &error)
{
    done = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    pgn::Reader reader(in);
    pgn::Game game, last;
    while (reader.next(game)) {
        done++;
        last = std::move(game);
        game = {};
    }
    in.close();
    std::ifstream again(path, std::ios::binary | std::ios::ate);
    auto size = int64_t(again.tellg());
    std::string tail(2, '\0');
    if (size >= 2) {
        again.seekg(size - 2);
        again.read(tail.data(), 2);
    }
    if (done == 0 || (tail == "\n\n" && last.error.empty()))
        return true;
    // The cut goes at the start of the last game's first line.
    again.seekg(0);
    int64_t offset = 0, line = 1;
    for (char c; line < last.line && again.get(c); offset++)
        line += c == '\n';
    again.close();
    done--;
    std::error_code failure;
    std::filesystem::resize_file(path, uintmax_t(offset), failure);
    if (failure)
        return error = "cannot repair " + path + ": " + failure.message(), false;
    std::fprintf(stderr, "ostrevan-annotate: %s: the last game was cut short; it is annotated again\n", path.c_str());
    return true;
}

// The games of the input, counted by their "[Event " lines before the run, for the progress's
// estimate; 0 when the input has none.
int64_t annotateCountGames(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    int64_t games = 0;
    for (std::string line; std::getline(in, line);)
        games += line.starts_with("[Event ");
    return games;
}

// Games and positions done, a bar on a terminal and a line now and then otherwise (on stderr).
class Progress {
public:
    std::atomic<int64_t> positions{0};

    Progress(int64_t gamesToDo) : total(gamesToDo), terminal(isatty(fileno(stderr))) {}

    void gameDone(int plies)
    {
        games++;
        plyTotal += plies;
    }

    // Redraws the bar, or writes a line when it is time; at the end always.
    void show(bool end = false)
    {
        auto now = std::chrono::steady_clock::now();
        if (!end && now - shown < (terminal ? BarInterval : std::chrono::duration_cast<std::chrono::milliseconds>(LineInterval)))
            return;
        shown = now;
        double seconds = std::chrono::duration<double>(now - started).count();
        int64_t searched = positions.load(std::memory_order_relaxed);
        double rate = seconds > 0 ? searched / seconds : 0;
        std::string left = "--:--";
        if (games > 0 && total > games && rate > 0) {
            auto remaining = int64_t(double(total - games) * (double(plyTotal + games) / double(games)) / rate);
            left = std::to_string(remaining / 3600) + ":" + two(remaining / 60 % 60) + ":" + two(remaining % 60);
        }
        std::string counts = std::to_string(games) + (total ? "/" + std::to_string(total) : "") + " games, " +
                             std::to_string(searched) + " positions, " + std::to_string(int64_t(rate + 0.5)) +
                             " positions/s, " + left + " left";
        if (terminal) {
            int filled = total ? int(std::min<int64_t>(BarWidth, games * BarWidth / total)) : 0;
            std::fprintf(stderr, "\r[%s%s] %s\033[K%s", std::string(size_t(filled), '#').c_str(),
                         std::string(size_t(BarWidth - filled), '.').c_str(), counts.c_str(), end ? "\n" : "");
        } else {
            std::fprintf(stderr, "ostrevan-annotate: %s\n", counts.c_str());
        }
        std::fflush(stderr);
    }

    // A message on its own line, the bar redrawn after it.
    void say(const std::string &message)
    {
        std::fprintf(stderr, "%sostrevan-annotate: %s\n", terminal ? "\r\033[K" : "", message.c_str());
        if (terminal)
            shown = {};
    }

private:
    static std::string two(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

    int64_t total, games = 0, plyTotal = 0;
    bool terminal;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), shown{};
};

// A game annotated, or copied with the reason it is not: its text for the output and its graph.
struct Finished {
    std::string text;
    std::optional<GraphGame> graph;
    std::string failure;  // empty for an annotated game
    int64_t number = 0;   // in the input
    int plies = 0;
};

// The jobs: each a thread with its own engine, taking games off a queue and leaving them finished
// by their place in the output.
class Pool {
public:
    Pool(const Settings &runSettings, Progress &runProgress) : settings(runSettings), progress(runProgress)
    {
        for (int i = 0; i < settings.jobs; i++)
            threads.emplace_back([this] { work(); });
    }

    ~Pool()
    {
        close();
        for (std::thread &thread : threads)
            thread.join();
    }

    void add(int64_t place, pgn::Game game)
    {
        std::lock_guard lock(mutex);
        queue.emplace_back(place, std::move(game));
        wanted.notify_one();
    }

    void finish(int64_t place, Finished finished)
    {
        std::lock_guard lock(mutex);
        done.emplace(place, std::move(finished));
        ready.notify_all();
    }

    // The game at the place once it is finished; none when not yet (after the wait) or after a fatal
    // failure, which fatal() then gives.
    std::optional<Finished> take(int64_t place, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex);
        ready.wait_for(lock, wait, [&] { return done.count(place) || !fatalError.empty(); });
        auto found = done.find(place);
        if (found == done.end() || !fatalError.empty())
            return std::nullopt;
        Finished finished = std::move(found->second);
        done.erase(found);
        return finished;
    }

    std::string fatal()
    {
        std::lock_guard lock(mutex);
        return fatalError;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        wanted.notify_all();
    }

    // Ends the run: the jobs drop their games at the next position.
    void setFatal(const std::string &error)
    {
        std::lock_guard lock(mutex);
        if (fatalError.empty())
            fatalError = error;
        closed = true;
        wanted.notify_all();
        ready.notify_all();
    }

private:
    void work();
    bool search(Engine &engine, const pgn::Game &game, std::vector<EngineAnalysis> &analyses,
                std::vector<PositionValue> &values, std::string &error);
    std::optional<Finished> annotate(Engine &engine, pgn::Game game);

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return !fatalError.empty();
    }

    const Settings &settings;
    Progress &progress;
    std::mutex mutex;
    std::condition_variable wanted, ready;
    std::deque<std::pair<int64_t, pgn::Game>> queue;
    std::map<int64_t, Finished> done;
    bool closed = false;
    std::string fatalError;
    std::vector<std::thread> threads;
};

void Pool::work()
{
    Engine engine(settings.engine, settings.options);
    for (;;) {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [&] { return closed || !queue.empty(); });
        if (queue.empty() || !fatalError.empty())
            return;
        auto [place, game] = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        if (std::optional<Finished> finished = annotate(engine, std::move(game)))
            finish(place, std::move(*finished));
        else
            return;
    }
}

// Searches the positions the selected moves need, each from the game's start so that the engine
// sees the repetitions. False with error set when the engine fails.
bool Pool::search(Engine &engine, const pgn::Game &game, std::vector<EngineAnalysis> &analyses,
                  std::vector<PositionValue> &values, std::string &error)
{
    size_t plies = game.plies.size();
    std::vector<bool> needed(plies + 1, false);
    for (size_t i = 0; i < plies; i++)
        if (judgeSelected(game.plies[i], settings.selection))
            needed[i] = needed[i + 1] = true;
    analyses.assign(plies + 1, {});
    values.assign(plies + 1, {});
    std::string position = "fen " + game.startFen + " moves";
    for (size_t i = 0; i <= plies; i++) {
        if (needed[i]) {
            if (stopped() || !engine.analyse(position, game.chess960, settings.go, analyses[i], error))
                return false;
            const std::string &fen = i < plies ? game.plies[i].fenBefore : game.endFen;
            if (analyses[i].scored || analyses[i].noMove)
                values[i] = judgeValue(analyses[i], fen, game.chess960);
            else if (i < plies)
                needed[i + 1] = true;
            progress.positions.fetch_add(1, std::memory_order_relaxed);
        }
        if (i < plies)
            position += " " + game.plies[i].uci;
    }
    // An engine may answer a forced move without a score: where the game played that move, the
    // position is worth what the next one is, which is the same from White's view.
    for (size_t i = plies; i-- > 0;)
        if (needed[i] && !values[i].analysed && values[i + 1].analysed && analyses[i].best == game.plies[i].uci) {
            values[i] = values[i + 1];
            analyses[i].pv.assign(1, analyses[i].best);
            analyses[i].pv.insert(analyses[i].pv.end(), analyses[i + 1].pv.begin(), analyses[i + 1].pv.end());
        }
    return true;
}

// The game annotated by a newly started engine, so that what it searched before (the engine's
// tables outside its hash keep some of that) leaves no trace: the same game is annotated the same
// whatever the jobs and shards. After an engine failure the game is redone once, then copied
// unannotated. None when the engine cannot be started.
std::optional<Finished> Pool::annotate(Engine &engine, pgn::Game game)
{
    Finished finished;
    finished.number = game.number;
    finished.plies = int(game.plies.size());
    std::vector<EngineAnalysis> analyses;
    std::vector<PositionValue> values;
    for (int attempt = 0;; attempt++) {
        std::string error;
        engine.stop();
        if (!engine.start(error)) {
            setFatal(error);
            return std::nullopt;
        }
        bool searched = search(engine, game, analyses, values, error);
        if (stopped())
            return std::nullopt;
        auto given = [](const EngineAnalysis &analysis) { return !analysis.best.empty(); };
        auto valued = [](const PositionValue &value) { return value.analysed; };
        if (searched && std::any_of(analyses.begin(), analyses.end(), given) &&
            std::none_of(values.begin(), values.end(), valued)) {
            finished.failure = "the engine gave no score (Ostrevan gives none in a search shorter than depth 5)";
            finished.text = annotateFailedText(game, finished.failure);
            return finished;
        }
        if (searched) {
            std::string annotator = engine.name() + " (ostrevan-annotate, " + settings.go + ")";
            GameJudgement judged = judgeGame(game, analyses, values, settings.selection, annotator);
            finished.graph = graphGame(game, judged);
            finished.text = annotateGameText(pgn::write(game));
            return finished;
        }
        if (attempt == 1) {
            finished.failure = "the engine failed on it twice (" + error + ")";
            finished.text = annotateFailedText(game, finished.failure);
            return finished;
        }
    }
}

// Annotates the input into the output; the exit status.
int annotateRun(const Settings &settings)
{
    std::ifstream in(settings.input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ostrevan-annotate: cannot read %s: %s\n", settings.input.c_str(), g_strerror(errno));
        return ExitFatal;
    }
    std::string error;
    int64_t skip = 0;
    if (settings.resume && !annotateResumePoint(settings.output, skip, error)) {
        std::fprintf(stderr, "ostrevan-annotate: %s\n", error.c_str());
        return ExitFatal;
    }
    Output output;
    std::optional<Graphs> graphs;
    if (!output.open(settings.output, settings.resume, error) ||
        !(graphs = graphsOpen(settings.svgDirectory, settings.htmlFile, annotateBaseName(settings.input), error))) {
        std::fprintf(stderr, "ostrevan-annotate: %s\n", error.c_str());
        return ExitFatal;
    }
    int64_t inputGames = annotateCountGames(settings.input);
    int64_t shardGames = inputGames >= settings.shard ? (inputGames - settings.shard) / settings.shards + 1 : 0;
    Progress progress(std::max<int64_t>(0, shardGames - skip));
    Pool pool(settings, progress);
    pgn::Reader reader(in);
    int64_t selected = 0, placed = 0, written = 0, failed = 0;
    bool reading = true;
    pgn::Game game;
    for (;;) {
        // Games are read ahead of the output only so far: the memory stays bounded whatever the input.
        while (reading && placed - written < int64_t(ReadAheadPerJob) * settings.jobs) {
            if (!(reading = reader.next(game)))
                break;
            if ((game.number - settings.shard) % settings.shards != 0 || selected++ < skip)
                continue;
            if (game.error.empty()) {
                pool.add(placed++, std::move(game));
            } else {
                Finished copied{annotateFailedText(game, game.error), std::nullopt, game.error, game.number, 0};
                pool.finish(placed++, std::move(copied));
            }
            game = {};
        }
        if (!reading && written == placed)
            break;
        std::optional<Finished> finished = pool.take(written, BarInterval);
        if (std::string fatal = pool.fatal(); !fatal.empty()) {
            progress.say(fatal);
            return ExitFatal;
        }
        if (finished) {
            if (!output.write(finished->text, error) || (finished->graph && !graphsAdd(*graphs, *finished->graph, error))) {
                progress.say(error);
                pool.setFatal(error);
                return ExitFatal;
            }
            if (!finished->failure.empty()) {
                progress.say(settings.input + ": game " + std::to_string(finished->number) + ": " + finished->failure);
                failed++;
            }
            written++;
            progress.gameDone(finished->plies);
        }
        progress.show();
    }
    progress.show(true);
    if (!graphsClose(*graphs, error)) {
        std::fprintf(stderr, "ostrevan-annotate: %s\n", error.c_str());
        return ExitFatal;
    }
    if (failed)
        std::fprintf(stderr, "ostrevan-annotate: %lld of %lld games not annotated\n", (long long)failed,
                     (long long)written);
    return failed ? ExitGamesFailed : 0;
}

int annotateNotShards(const Settings &settings, size_t longer, size_t ended)
{
    std::fprintf(stderr, "ostrevan-annotate: %s has more games than %s: not the shards of one run in their order\n",
                 settings.mergeInputs[longer].c_str(), settings.mergeInputs[ended].c_str());
    return ExitFatal;
}

// Merges the outputs of the shards of one input, given in the order of their K: the games go back
// to the input's order, the shards taken in turn.
int annotateMerge(const Settings &settings)
{
    std::vector<std::unique_ptr<std::ifstream>> files;
    std::vector<std::unique_ptr<pgn::Reader>> readers;
    for (const std::string &path : settings.mergeInputs) {
        files.push_back(std::make_unique<std::ifstream>(path, std::ios::binary));
        if (!*files.back()) {
            std::fprintf(stderr, "ostrevan-annotate: cannot read %s: %s\n", path.c_str(), g_strerror(errno));
            return ExitFatal;
        }
        readers.push_back(std::make_unique<pgn::Reader>(*files.back()));
    }
    Output output;
    std::string error;
    if (!output.open(settings.output, false, error)) {
        std::fprintf(stderr, "ostrevan-annotate: %s\n", error.c_str());
        return ExitFatal;
    }
    // Shards 1 to K-1 may hold one game more than shards K to N, and nothing else.
    std::optional<size_t> firstEnded;
    while (!firstEnded) {
        for (size_t k = 0; k < readers.size(); k++) {
            pgn::Game game;
            if (!readers[k]->next(game)) {
                firstEnded = firstEnded.value_or(k);
                continue;
            }
            if (firstEnded)
                return annotateNotShards(settings, k, *firstEnded);
            if (!output.write(annotateGameText(game.text), error)) {
                std::fprintf(stderr, "ostrevan-annotate: %s\n", error.c_str());
                return ExitFatal;
            }
        }
    }
    for (size_t k = 0; k < readers.size(); k++)
        if (pgn::Game game; readers[k]->next(game))
            return annotateNotShards(settings, k, *firstEnded);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
#ifndef G_OS_WIN32
    // An engine that ends is found by its closed output; writing to it must not end this program.
    signal(SIGPIPE, SIG_IGN);
#endif
    Settings settings;
    if (!annotateArguments(argc, argv, settings)) {
        annotateUsage();
        return ExitFatal;
    }
    return settings.merge ? annotateMerge(settings) : annotateRun(settings);
}
