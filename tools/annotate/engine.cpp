/*
 * Runs a chess engine as a child process and talks UCI text with it over two pipes, one line per
 * command or answer. Starting it spawns the process, wraps the pipe ends in GLib channels,
 * collects the options the engine offers and sets those wanted. After that, each analysis sends a
 * position and a go command and reads until the bestmove line, keeping the last full score report.
 * Reads block the calling thread until the engine writes a line or closes its output. Stopping
 * asks the engine to quit, kills it after a grace period, and releases the process and channels.
 */
#include "engine.h"

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#ifdef G_OS_WIN32
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#endif

namespace {

// How long an engine told to quit may take before it is killed.
constexpr auto QuitGrace = std::chrono::seconds(2);
constexpr auto QuitPoll = std::chrono::milliseconds(10);

// Polls without blocking. On POSIX waitpid gives 0 only while the child still runs; once it gives
// the pid the child is reaped, so the pid must not be waited for or killed afterwards. An error
// (-1) counts as ended too.
bool processEnded(GPid pid)
{
#ifdef G_OS_WIN32
    return WaitForSingleObject(pid, 0) == WAIT_OBJECT_0;
#else
    int status;
    return waitpid(pid, &status, WNOHANG) != 0;
#endif
}

// Waits after the kill, so that the process is really gone, and on POSIX reaped, on return. Call
// it only while processEnded still says false, since a reaped pid may belong to another process.
void processKill(GPid pid)
{
#ifdef G_OS_WIN32
    TerminateProcess(pid, 1);
    WaitForSingleObject(pid, INFINITE);
#else
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
#endif
}

#ifdef G_OS_WIN32
// GLib's spawn starts a program on Windows through its helper program (gspawn-win64-helper), which
// the static GLib of the Windows build does not have: the engine is started with CreateProcess on
// two pipes, whose ends here become C run-time descriptors for GLib's channels. Jobs start their
// engines one at a time, so that no engine inherits another's pipe ends (and keeps them open).
bool engineSpawn(const std::string &path, GPid *pid, int *in, int *out, std::string &error)
{
    static std::mutex spawning;
    std::lock_guard lock(spawning);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE childInput, input, output, childOutput;
    if (!CreatePipe(&childInput, &input, &inherited, 0))
        return error = "cannot make a pipe", false;
    if (!CreatePipe(&output, &childOutput, &inherited, 0)) {
        CloseHandle(childInput);
        CloseHandle(input);
        return error = "cannot make a pipe", false;
    }
    // Our own ends must not be inherited: an engine holding the write end of its own input would
    // never see that input close.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    gunichar2 *program = g_utf8_to_utf16(path.c_str(), -1, nullptr, nullptr, nullptr);
    // CreateProcessW may write into the command line, so it gets a buffer of its own. The quotes
    // keep a path with spaces together as one argument.
    gunichar2 *commandLine = g_utf8_to_utf16(("\"" + path + "\"").c_str(), -1, nullptr, nullptr, nullptr);
    PROCESS_INFORMATION started{};
    bool ok = program && commandLine &&
              CreateProcessW(reinterpret_cast<wchar_t *>(program), reinterpret_cast<wchar_t *>(commandLine), nullptr,
                             nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
    // Taken at once, before the calls below can overwrite it.
    DWORD failure = GetLastError();
    g_free(program);
    g_free(commandLine);
    // The child has its own copies by now. With ours left open, reading the output would not end
    // when the engine does.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!ok) {
        CloseHandle(input);
        CloseHandle(output);
        gchar *message = g_win32_error_message(failure);
        error = message;
        g_free(message);
        return false;
    }
    // Only the process handle is kept: it serves as the pid until stop() closes it.
    CloseHandle(started.hThread);
    *pid = started.hProcess;
    *in = _open_osfhandle(intptr_t(input), 0);
    *out = _open_osfhandle(intptr_t(output), _O_RDONLY);
    return true;
}
#else
bool engineSpawn(const std::string &path, GPid *pid, int *in, int *out, std::string &error)
{
    std::string program = path;
    std::vector<char *> argv{program.data(), nullptr};
    GError *spawnError = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status to the waitpid calls above. No search flag is
    // given, so the path is not looked up in PATH, and the engine's error output goes where ours
    // does.
    if (g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, pid, in,
                                 out, nullptr, &spawnError))
        return true;
    error = spawnError->message;
    g_error_free(spawnError);
    return false;
}
#endif

// With a null encoding the bytes pass through unchecked, so an engine name that is not valid UTF-8
// does not fail the read. The channel owns the descriptor: the last unref closes it.
GIOChannel *engineChannel(int fd)
{
    GIOChannel *channel = g_io_channel_unix_new(fd);
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_close_on_unref(channel, TRUE);
    return channel;
}

// The score and the moves of an "info" line with a score; false for any other line. A bound
// (lowerbound, upperbound) is not a full report and is left out.
bool engineInfo(const std::string &line, EngineAnalysis &analysis)
{
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "info" || line.find(" score ") == std::string::npos)
        return false;
    // Filled apart from the caller's analysis, so that a line rejected halfway leaves the earlier
    // report whole. "info depth 9 score cp 34 wdl 400 500 100 pv e2e4 e7e5" gives score 34, mate
    // false, the three wdl numbers and two pv moves.
    EngineAnalysis read;
    bool scored = false;
    while (words >> word) {
        if (word == "score") {
            std::string kind;
            words >> kind >> read.score;
            read.mate = kind == "mate";
            scored = words && (kind == "mate" || kind == "cp");
        } else if (word == "lowerbound" || word == "upperbound") {
            return false;
        } else if (word == "wdl") {
            words >> read.win >> read.draw >> read.loss;
            read.hasWdl = bool(words);
        } else if (word == "pv") {
            // The moves run to the end of the line, so this also ends the outer loop.
            while (words >> word)
                read.pv.push_back(word);
        } else if (word == "string") {
            return false;
        }
    }
    if (!scored)
        return false;
    analysis = read;
    return true;
}

}  // namespace

Engine::Engine(std::string enginePath, Options engineOptions)
    : path(std::move(enginePath)), options(std::move(engineOptions))
{
}

Engine::~Engine()
{
    stop();
}

bool Engine::start(std::string &error)
{
    int in, out;
    if (!engineSpawn(path, &pid, &in, &out, error)) {
        error = "cannot start the engine " + path + ": " + error;
        return false;
    }
    // Set before the handshake, so that stop() also cleans up an engine that started but failed a
    // later step.
    running = true;
    input = engineChannel(in);
    output = engineChannel(out);
    std::string line;
    if (!send("uci"))
        return error = "the engine " + path + " does not read its input", false;
    offered.clear();
    do {
        if (!readLine(line))
            return error = "the engine " + path + " ended before \"uciok\"", false;
        if (line.starts_with("id name "))
            engineName = line.substr(strlen("id name "));
        if (line.starts_with("option name ")) {
            // Cutting at " type " keeps names with spaces whole. In "option name Hash type spin"
            // it is found at 16, and 16 - 12 leaves the 4 letters of "Hash". Without it, the name
            // runs to the end of the line.
            size_t end = line.find(" type ");
            offered.push_back(line.substr(strlen("option name "), end - strlen("option name ")));
        }
    } while (line != "uciok");
    // One thread a search, no book, no pondering; the win/draw/loss report where the engine has it.
    // A small table, which is cleared before every search: 16 MB hold a search of seconds, and
    // clear in about a millisecond where the engine's 64 MB take four.
    Options set;
    for (auto [name, value] : Options{{"Threads", "1"}, {"UCI_ShowWDL", "true"}, {"OwnBook", "false"}, {"Ponder", "false"}, {"Hash", "16"}})
        if (offers(name))
            set.emplace_back(name, value);
    // The caller's options come after the defaults, so a value given for the same name is the one
    // that holds. A default the engine lacks is skipped, but a missing option the caller asked for
    // is an error.
    for (const auto &option : options) {
        if (!offers(option.first))
            return error = "the engine " + path + " has no option \"" + option.first + "\"", false;
        set.push_back(option);
    }
    for (const auto &[name, value] : set)
        if (!send("setoption name " + name + " value " + value))
            return error = "the engine " + path + " ended while its options were set", false;
    // UCI_Chess960 is off in a fresh engine; analyse() sends it only when the game's kind differs
    // from this.
    chess960 = false;
    return send("isready") && readUntil("readyok", line, error);
}

bool Engine::analyse(const std::string &position, bool chess960Game, const std::string &go,
                     EngineAnalysis &analysis, std::string &error)
{
    bool sent = true;
    if (chess960Game != chess960 && offers("UCI_Chess960")) {
        sent = send(std::string("setoption name UCI_Chess960 value ") + (chess960Game ? "true" : "false"));
        chess960 = chess960Game;
    }
    // Forgets the previous search, so that a result does not depend on the positions analysed
    // before. The isready below makes the engine finish this before the search starts.
    sent = sent && send("ucinewgame");
    if (offers("Clear Hash"))
        sent = sent && send("setoption name Clear Hash");
    std::string line;
    if (!sent || !send("isready") || !readUntil("readyok", line, error))
        return error = error.empty() ? "the engine ended" : error, false;
    if (!send("position " + position) || !send("go " + go))
        return error = "the engine ended", false;
    analysis = {};
    for (;;) {
        if (!readLine(line))
            return error = "the engine ended during a search", false;
        if (line.starts_with("bestmove"))
            break;
        // Each scored line replaces the whole analysis, so the last one before bestmove stands.
        // The flag is set afterwards because that assignment overwrites it.
        if (engineInfo(line, analysis))
            analysis.scored = true;
    }
    std::istringstream words(line);
    // The first read takes the word "bestmove", the second the move over it. On a bare "bestmove"
    // the second read fails and leaves the word in place, which the next line takes as no move.
    words >> analysis.best >> analysis.best;
    analysis.noMove = analysis.best == "(none)" || analysis.best == "0000" || analysis.best == "bestmove";
    return true;
}

void Engine::stop()
{
    if (!running)
        return;
    send("quit");
    // Drops the last reference and closes the pipe, so the engine also sees its input end. With
    // input null, send() then fails.
    g_io_channel_unref(input);
    input = nullptr;
    auto deadline = std::chrono::steady_clock::now() + QuitGrace;
    bool ended;
    while (!(ended = processEnded(pid)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(QuitPoll);
    if (!ended)
        processKill(pid);
    g_spawn_close_pid(pid);
    g_io_channel_unref(output);
    output = nullptr;
    running = false;
}

// Flushes after each line, as the channel buffers what is written and the engine would otherwise
// wait for a command still held here.
bool Engine::send(const std::string &line)
{
    if (!input)
        return false;
    std::string text = line + "\n";
    gsize written;
    return g_io_channel_write_chars(input, text.data(), gssize(text.size()), &written, nullptr) ==
               G_IO_STATUS_NORMAL &&
           g_io_channel_flush(input, nullptr) == G_IO_STATUS_NORMAL;
}

bool Engine::readLine(std::string &line)
{
    gchar *text = nullptr;
    gsize length, end;
    if (g_io_channel_read_line(output, &text, &length, &end, nullptr) != G_IO_STATUS_NORMAL) {
        g_free(text);
        return false;
    }
    // The end index is where the line terminator begins, so the terminator is left out.
    line.assign(text, end);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    g_free(text);
    return true;
}

// Discards the lines before the match, and leaves the matching one in line.
bool Engine::readUntil(const char *prefix, std::string &line, std::string &error)
{
    do
        if (!readLine(line))
            return error = std::string("the engine ended before \"") + prefix + "\"", false;
    while (!line.starts_with(prefix));
    return true;
}

// Ignores case, as UCI option names do.
bool Engine::offers(const std::string &option) const
{
    for (const std::string &name : offered)
        if (g_ascii_strcasecmp(name.c_str(), option.c_str()) == 0)
            return true;
    return false;
}
