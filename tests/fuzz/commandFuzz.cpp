// libFuzzer target over the command reader: an input is the standard input of one session, cut
// into lines as the engine reads them and handed to the engine's own dispatch.
//
// The engine's ways out are "quit", the end of its input and its error-level reports. A report
// of a malformed command on the session's thread is thrown back to the harness, which counts it
// as an accepted end of the session; any other error-level report (a broken state of the engine),
// a GLib warning or critical, a crash, a hang or a sanitizer report is a finding.
#include "uci.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Thrown out of the log handler, back through the engine, to the start of the session.
struct FatalReport {};

// Set only on the thread that reads a session's commands.
thread_local bool onSessionThread = false;

// The reports that end the engine on a malformed command, or on a failed call on a book file that
// the session named.
bool isCommandReport(const gchar *message)
{
    static const char *const starts[] = {
        "Wrong uci option value (", "Wrong value ", "Wrong char (", "Wrong FEN placement (", "Can not make move (",
        "bookOpen(): ", "bookClose(): ", "readEntry(): ", "readInteger(): ",
    };
    for (const char *start : starts)
        if (g_str_has_prefix(message, start))
            return true;
    return false;
}

// The engine logs only its error-level reports.
void harnessLogHandler(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (onSessionThread && (level & G_LOG_LEVEL_ERROR) && isCommandReport(message))
        throw FatalReport{};
    fprintf(stderr, "unexpected report: %s", message);
    abort();
}

// "quit" tears the engine down, which the harness does not undo: the session ends there, as the
// engine reads nothing after it. The word is found as the dispatch finds it.
bool isQuit(const char *line)
{
    while (g_ascii_isspace(*line))
        line++;
    size_t length = 0;
    while (line[length] && !g_ascii_isspace(line[length]))
        length++;
    return length == 4 && !g_ascii_strncasecmp(line, "quit", 4);
}

// Each line keeps its line feed, and the last one goes without when the input ends before it,
// as the engine's line reader returns them. A line is read as a C string: it ends at a NUL byte.
void runSession(const uint8_t *data, size_t size)
{
    onSessionThread = true;
    const char *text = reinterpret_cast<const char *>(data);
    const char *end = text + size;
    try {
        while (text < end) {
            const char *feed = static_cast<const char *>(memchr(text, '\n', size_t(end - text)));
            const char *next = feed ? feed + 1 : end;
            std::string line(text, next);
            if (isQuit(line.c_str()))
                break;
            uciHandleLine(line.c_str());
            text = next;
        }
    } catch (const FatalReport &) {
    }
}

// An option's current value as a "setoption" value word; none for a button.
std::string optionValue(const UciOption *option)
{
    switch (option->type) {
    case UCI_SPIN: return std::to_string(*static_cast<const int32_t *>(option->target));
    case UCI_CHECK: return *static_cast<const int32_t *>(option->target) ? "true" : "false";
    case UCI_STRING: return static_cast<const char *>(option->target);
    default: return "";
    }
}

struct OptionValue {
    const UciOption *option;
    std::string value;
};

// The option values every session starts from.
std::vector<OptionValue> baseline;

// Every session starts from the same state: no search, the start position, the baseline option
// values (set again through the dispatch, so that what an option rebuilds is rebuilt).
void restoreEngine()
{
    uciHandleLine("stop\n");
    uciHandleLine("position startpos\n");
    for (const OptionValue &entry : baseline)
        if (optionValue(entry.option) != entry.value)
            uciHandleLine(("setoption name " + std::string(entry.option->name) + " value " + entry.value + "\n").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    uciStart();
    // GLib's own warnings and criticals (a misused GLib call) end the process as findings.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    auto levels = GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                 G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    g_log_set_handler(nullptr, levels, harnessLogHandler, nullptr);
    // A small table keeps the searches and the restoring of the table after a session cheap.
    uciHandleLine("setoption name Hash value 1\n");
    for (GList *cell = uciOption; cell; cell = cell->next) {
        auto *option = static_cast<const UciOption *>(cell->data);
        baseline.push_back({option, optionValue(option)});
    }
    return 0;
}

// A caught report leaves GLib's count of nested reports raised on its thread, so every session
// runs on a thread of its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::thread session(runSession, data, size);
    session.join();
    restoreEngine();
    return 0;
}
