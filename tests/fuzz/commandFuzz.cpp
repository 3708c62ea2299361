// libFuzzer target over the command reader: an input is the standard input of one session, cut
// into lines as the engine reads them and handed to the engine's own dispatch.
//
// The engine's ways out are "quit", the end of its input and its error-level reports. A report
// on the session's thread (a malformed command) is thrown back to the harness, which counts it as
// an accepted end of the session; anything else that logs at error level, a GLib warning or
// critical, a crash, a hang or a sanitizer report is a finding.
#include "uci.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Thrown out of the log handler, back through the engine, to the start of the session.
struct FatalReport {};

// Set only on the thread that reads a session's commands.
thread_local bool onSessionThread = false;

// The engine logs only its error-level reports.
void harnessLogHandler(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (onSessionThread && (level & G_LOG_LEVEL_ERROR))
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

std::string optionDefault(const UciOption *option)
{
    switch (option->type) {
    case UCI_SPIN: return std::to_string(option->value);
    case UCI_CHECK: return option->value ? "true" : "false";
    default: return option->defaultString;
    }
}

bool optionChanged(const UciOption *option)
{
    switch (option->type) {
    case UCI_SPIN:
    case UCI_CHECK: return *static_cast<const int32_t *>(option->target) != option->value;
    case UCI_STRING: return strcmp(static_cast<const char *>(option->target), option->defaultString) != 0;
    default: return false;
    }
}

// Every session starts from the state of a freshly started engine: no search, the start
// position, every option at its default (set again through the dispatch, so that what an option
// rebuilds is rebuilt).
void restoreEngine()
{
    uciHandleLine("stop\n");
    uciHandleLine("position startpos\n");
    for (GList *cell = uciOption; cell; cell = cell->next) {
        auto *option = static_cast<const UciOption *>(cell->data);
        if (optionChanged(option))
            uciHandleLine(("setoption name " + std::string(option->name) + " value " + optionDefault(option) + "\n")
                              .c_str());
    }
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
