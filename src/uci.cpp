#include "uci.h"

#include "book.h"
#include "egbb.h"
#include "hash.h"
#include "init.h"
#include "level.h"
#include "movedo.h"
#include "movegenerator.h"
#include "search.h"
#include "startsearch.h"
#include "threadsearch.h"
#include "wdl.h"

#include <fcntl.h>
#ifdef G_OS_WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#ifdef G_OS_WIN32
#include <thread>
#endif

GList *uciOption;

int32_t ponder = 0;
char uciAbout[UciAboutSize] = "https://ostrevan.example.org";
int32_t uciChess960 = 0;

namespace {

// The front end's long-lived objects: created by uciStart, released on "quit".
GMainLoop *loop;         // the event loop on the default context
#ifndef G_OS_WIN32
GIOChannel *uci_stdin;   // commands from the interface (file descriptor 0)
#endif
GRand *mrand;            // seeded with 0, so the Zobrist keys are the same in every run
GTimer *timer;           // restarted by every "go"
Position *position;      // the position the interface set up

// The limits of the last "go".
SearchParameter searchParameter;

constexpr const char *EngineName = "Ostrevan 1.3a";
constexpr const char *EngineAuthor = "Telmo Vasquin";

// A word of a command line: the characters from start up to end, without white space.
struct Word {
    const char *start = nullptr;
    const char *end = nullptr;

    int length() const { return int(end - start); }
    bool empty() const { return start == end; }

    // The whole word, in any letter case.
    bool is(const char *keyword) const
    {
        return size_t(length()) == strlen(keyword) && !g_ascii_strncasecmp(start, keyword, length());
    }

    // The whole word, letter case included.
    bool isExactly(const char *keyword) const
    {
        return size_t(length()) == strlen(keyword) && !strncmp(start, keyword, length());
    }
};

// The first word at or after text; empty, and at the end of the text, when there is none.
// A carriage return is white space like any other.
Word nextWord(const char *text)
{
    while (g_ascii_isspace(*text))
        text++;
    Word word{text, text};
    while (*word.end && !g_ascii_isspace(*word.end))
        word.end++;
    return word;
}

// A command word and what it does with the rest of its line.
struct UciCommand {
    const char *word;
    void (*action)(const char *arguments);  // none: recognised, and nothing to do
};

// Matched in this order; the first whole-word match decides.
const UciCommand uciCommands[] = {
    {"stop", [](const char *) { uciStop(); }},
    {"ponderhit", [](const char *) { uciPonderHit(); }},
    {"go", uciGo},
    {"position", uciSetPosition},
    {"setoption", uciSetOption},
    {"ucinewgame", [](const char *) { uciNewGame(); }},
    {"isready", [](const char *) { uciIsReady(); }},
    {"quit", [](const char *) { uciQuit(); }},
    {"uci", [](const char *) { uciIdentity(); }},
    {"debug", [](const char *) { uciDebug(); }},
};

#ifdef G_OS_WIN32
// Without a standard input, descriptor 0 would go to the first file the engine opens, and the
// input would be read from that. The null device stands in for it: its end of input ends the
// engine at once.
void uciEnsureInput()
{
    if (_get_osfhandle(0) == -1)
        _open("NUL", _O_RDONLY | _O_BINARY);
}

// GLib's channel on descriptor 0 cannot wait on a pipe under Windows, and a pipe is what every
// interface hands the engine. A thread of its own reads the input instead and hands the event
// loop one line at a time, as the channel's watch does: the next line is read once the loop has
// handled the last, and the end of the input ends the engine as "quit" does. After "quit" the
// thread waits for good and goes with the process.
GMutex handOverLock;
GCond lineHandled;
gchar *handedLine;  // the line the event loop has yet to handle; none when it is done

gboolean uciHandleInputLine(gpointer data)
{
    auto *line = static_cast<gchar *>(data);
    if (!line) {
        uciQuit();
        return G_SOURCE_REMOVE;
    }
    uciHandleLine(line);
    g_free(line);
    g_mutex_lock(&handOverLock);
    handedLine = nullptr;
    g_cond_signal(&lineHandled);
    g_mutex_unlock(&handOverLock);
    return G_SOURCE_REMOVE;
}

void uciHandOver(gchar *line)
{
    g_mutex_lock(&handOverLock);
    handedLine = line;
    g_idle_add_full(G_PRIORITY_DEFAULT, uciHandleInputLine, line, nullptr);
    while (handedLine)
        g_cond_wait(&lineHandled, &handOverLock);
    g_mutex_unlock(&handOverLock);
}

void uciReadInput()
{
    GString *line = g_string_new(nullptr);
    char buffer[4096];
    int got;
    while ((got = _read(0, buffer, sizeof buffer)) > 0)
        for (int i = 0; i < got; i++) {
            g_string_append_c(line, buffer[i]);
            if (buffer[i] == '\n') {
                uciHandOver(g_strdup(line->str));
                g_string_truncate(line, 0);
            }
        }
    // A last line without its line feed is still a line.
    if (line->len)
        uciHandOver(g_strdup(line->str));
    g_string_free(line, TRUE);
    g_idle_add_full(G_PRIORITY_DEFAULT, uciHandleInputLine, nullptr, nullptr);
}

void uciWatchInput()
{
    std::thread(uciReadInput).detach();
}

// The reader thread keeps its descriptor: it goes with the process.
void uciCloseInput()
{
}
#else
// Without a standard input, descriptor 0 would go to the first file the engine opens (the event
// loop's own wake-up descriptor), and the watch would wait on that forever. The null device
// stands in for it: its end of input ends the engine at once.
void uciEnsureInput()
{
    if (fcntl(STDIN_FILENO, F_GETFD) < 0)
        open("/dev/null", O_RDONLY);
}

void uciWatchInput()
{
    uci_stdin = g_io_channel_unix_new(STDIN_FILENO);
    if (!uci_stdin)
        g_error("Cannot create new uci GIOChannel!\n");
    // Commands are read as bytes up to a line feed: no character-set conversion that could fail
    // on a path name, and a carriage return before the line feed stays in the line as white space.
    g_io_channel_set_encoding(uci_stdin, nullptr, nullptr);
    g_io_channel_set_line_term(uci_stdin, "\n", 1);
    // On a closed pipe poll reports only hang-up; a watch that did not ask for it would be woken
    // again at once, forever, without its callback ever seeing the end of the input.
    auto events = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL);
    if (!g_io_add_watch(uci_stdin, events, uciReadLine, nullptr))
        g_error("Cannot add watch on GIOChannel!\n");
}

void uciCloseInput()
{
    g_io_channel_shutdown(uci_stdin, TRUE, nullptr);
    g_io_channel_unref(uci_stdin);
}
#endif

// GLib's own print would convert the text to the locale's character set, which the engine never
// sets, and so mangle every byte beyond ASCII (a path name in a reply, an echoed command word).
void uciWriteOutput(const gchar *text)
{
    fputs(text, stdout);
}

void uciAnnounceOption(GString *answer, const UciOption *option)
{
    if (option->unannounced)
        return;
    switch (option->type) {
    case UCI_SPIN:
        g_string_append_printf(answer, "option name %s type spin default %i min %i max %i\n", option->name,
                               option->value, option->min, option->max);
        break;
    case UCI_STRING:
        g_string_append_printf(answer, "option name %s type string default %s\n", option->name,
                               option->defaultString);
        break;
    case UCI_BUTTON:
        g_string_append_printf(answer, "option name %s type button\n", option->name);
        break;
    default:
        g_string_append_printf(answer, "option name %s type check default %s\n", option->name,
                               option->value ? "true" : "false");
        break;
    }
}

}  // namespace

void uciStart()
{
    g_set_print_handler(uciWriteOutput);
    uciEnsureInput();
    mrand = g_rand_new_with_seed(0);
    timer = g_timer_new();
    loop = g_main_loop_new(nullptr, FALSE);
    init(mrand);
    position = positionNew();
    uciWatchInput();
    uciOptionsInit();
    hashCreate();
    pawnHashCreate();
    threadsCreate();
    egbbLoadLibrary();
    bookOpen();
}

void uciRun()
{
    uciStart();
    g_main_loop_run(loop);
}

void uciHandleLine(const char *line)
{
    Word command = nextWord(line);
    if (command.empty())
        return;
    for (const UciCommand &entry : uciCommands)
        if (command.is(entry.word)) {
            if (entry.action)
                entry.action(command.end);
            return;
        }
    uciPrint("Unknown uci command:%.*s\n", command.length(), command.start);
}

gboolean uciReadLine(GIOChannel *channel, GIOCondition, gpointer)
{
    gchar *line = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR)
        uciQuit();  // the interface has gone: end as "quit" does
    else if (line)
        uciHandleLine(line);
    g_free(line);
    return TRUE;
}

void uciIdentity()
{
    GString *answer = g_string_new(nullptr);
    g_string_append_printf(answer, "id name %s\n", EngineName);
    g_string_append_printf(answer, "id author %s\n", EngineAuthor);
    for (GList *cell = uciOption; cell; cell = cell->next)
        uciAnnounceOption(answer, static_cast<const UciOption *>(cell->data));
    g_string_append(answer, "uciok\n");
    uciPrint("%s", answer->str);
    g_string_free(answer, TRUE);
}

void uciIsReady()
{
    uciPrint("readyok\n");
}

// A level's noise changes with the game's seed, so its table entries are left behind with the
// game; so that the same seed plays the same game, a limited game starts from an empty table.
void uciNewGame()
{
    levelNewGame();
    if (levelLimitStrength) {
        uciStop();
        hashReset();
    }
}

void uciDebug()
{
    positionPrint(position);
}

void uciQuit()
{
    uciStop();
    uciCloseInput();
    g_main_loop_quit(loop);
    g_main_loop_unref(loop);
    positionFree(position);
    g_rand_free(mrand);
    g_timer_destroy(timer);
    g_list_free_full(uciOption, g_free);
    bookClose();
    egbbClose();
    threadsDestroy();
    hashDestroy();
    pawnHashDestroy();
}

double uciGetTime()
{
    return g_timer_elapsed(timer, nullptr);
}

void uciPrint(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    gchar *text = g_strdup_vprintf(format, arguments);
    va_end(arguments);
    g_print("%s", text);
    fflush(stdout);
    g_free(text);
}

namespace {

UciOption *uciNewOption(const char *name, int32_t type, void *target)
{
    UciOption *option = g_new0(UciOption, 1);
    g_strlcpy(option->name, name, sizeof option->name);
    option->type = type;
    option->target = target;
    uciOption = g_list_append(uciOption, option);
    return option;
}

UciOption *uciFindOption(const char *name)
{
    for (GList *cell = uciOption; cell; cell = cell->next) {
        auto *option = static_cast<UciOption *>(cell->data);
        if (!g_ascii_strcasecmp(option->name, name))
            return option;
    }
    return nullptr;
}

// Collects the option name of a "setoption" line: the words after the lower-case token "name"
// up to "value" in any case, joined by single blanks. Returns the value word, which only the
// lower-case token "value" introduces; it is empty when there is none.
Word uciOptionName(const char *arguments, GString *name)
{
    Word word = nextWord(arguments);
    while (!word.empty() && !word.isExactly("name"))
        word = nextWord(word.end);
    if (word.empty())
        return {};
    word = nextWord(word.end);
    g_string_append_len(name, word.start, word.length());
    for (word = nextWord(word.end); !word.empty() && !word.is("value"); word = nextWord(word.end)) {
        g_string_append_c(name, ' ');
        g_string_append_len(name, word.start, word.length());
    }
    return word.isExactly("value") ? nextWord(word.end) : Word{};
}

// Decimal digits with an optional leading minus sign.
bool uciIsNumber(Word word)
{
    const char *digits = word.start + (*word.start == '-');
    return digits < word.end && std::all_of(digits, word.end, [](char c) { return g_ascii_isdigit(c); });
}

// The value of a number word. Beyond the int32 range it reads as the nearer end of that range,
// which the range test of every option then refuses.
int32_t uciNumber(Word word)
{
    bool negative = *word.start == '-';
    constexpr int64_t beyond = int64_t(INT32_MAX) + 1;
    int64_t magnitude = 0;
    for (const char *c = word.start + negative; c < word.end; c++)
        magnitude = std::min(magnitude * 10 + (*c - '0'), beyond);
    return int32_t(std::clamp(negative ? -magnitude : magnitude, int64_t(INT32_MIN), int64_t(INT32_MAX)));
}

// The search reads "Ponder", "MultiPV" and "OwnBook" while it runs, and a "setoption" may come
// during a search: the values are stored as relaxed atomics.
void uciStoreValue(const UciOption *option, int32_t value)
{
    std::atomic_ref<int32_t>(*static_cast<int32_t *>(option->target)).store(value, std::memory_order_relaxed);
}

bool uciSetSpin(const UciOption *option, Word value)
{
    if (!uciIsNumber(value)) {
        uciPrint("info string %s: %.*s is not a number\n", option->name, value.length(), value.start);
        return false;
    }
    int32_t number = uciNumber(value);
    if (number < option->min || number > option->max)
        g_error("Wrong uci option value (%s:%d)\n", option->name, number);
    uciStoreValue(option, number);
    uciPrint("info string %s set to %d\n", option->name, number);
    return true;
}

bool uciSetString(const UciOption *option, Word value)
{
    if (size_t(value.length()) >= option->targetSize) {
        uciPrint("info string %s: value longer than %zu characters\n", option->name, option->targetSize - 1);
        return false;
    }
    auto *target = static_cast<char *>(option->target);
    memcpy(target, value.start, value.length());
    target[value.length()] = '\0';
    return true;
}

bool uciSetCheck(const UciOption *option, Word value)
{
    if (value.is("true"))
        uciStoreValue(option, 1);
    else if (value.is("false"))
        uciStoreValue(option, 0);
    else
        g_error("Wrong value %.*s!\n", value.length(), value.start);
    uciPrint("info string %s set to %.*s\n", option->name, value.length(), value.start);
    return true;
}

// Stores a value into the option's global; true when it was stored (a button has none to store).
// A value that cannot be read is refused with one "info string" line and changes nothing.
bool uciSetValue(const UciOption *option, Word value)
{
    if (option->type == UCI_BUTTON)
        return true;
    if (value.empty()) {
        uciPrint("info string %s: no value given\n", option->name);
        return false;
    }
    switch (option->type) {
    case UCI_SPIN: return uciSetSpin(option, value);
    case UCI_STRING: return uciSetString(option, value);
    default: return uciSetCheck(option, value);
    }
}

// What an option rebuilds once its value is stored. The search uses these, so a running search
// is ended before the option is touched. The workers are ended and started again whenever
// "Threads" is set, to the value they already have too.
struct UciRebuild {
    const char *name;
    void (*rebuild)();
};

const UciRebuild uciRebuilds[] = {
    {"Hash", [] { hashDestroy(); hashCreate(); }},
    {"Clear Hash", hashReset},
    {"Threads", [] { threadsDestroy(); threadsCreate(); }},
    {"Book File", [] { bookClose(); bookOpen(); }},
    {"Bitbases Path", egbbLoadLibrary},
    {"Bitbases Cache Size", egbbLoadLibrary},
};

const UciRebuild *uciFindRebuild(const char *name)
{
    for (const UciRebuild &entry : uciRebuilds)
        if (!g_ascii_strcasecmp(entry.name, name))
            return &entry;
    return nullptr;
}

}  // namespace

void uciAddCheckOption(const char *name, int32_t value, int32_t *target)
{
    uciNewOption(name, UCI_CHECK, target)->value = value;
}

void uciAddButtonOption(const char *name)
{
    uciNewOption(name, UCI_BUTTON, nullptr);
}

void uciAddStringOption(const char *name, const char *defaultText, char *target, size_t targetSize)
{
    UciOption *option = uciNewOption(name, UCI_STRING, target);
    g_strlcpy(option->defaultString, defaultText, sizeof option->defaultString);
    option->targetSize = targetSize;
}

UciOption *uciAddSpinOption(const char *name, int32_t min, int32_t max, int32_t *target)
{
    UciOption *option = uciNewOption(name, UCI_SPIN, target);
    option->value = *target;
    option->min = min;
    option->max = max;
    return option;
}

void uciOptionsInit()
{
    uciAddCheckOption("Ponder", ponder, &ponder);
    uciAddSpinOption("MultiPV", 1, 20, &searchMultipv);
    uciAddSpinOption("Threads", 1, 16, &searchThreads);
    uciAddSpinOption("Hash", 1, 4096, &hashSize);
    uciAddCheckOption("OwnBook", ownBook, &ownBook);
    uciAddStringOption("Book File", bookPath, bookPath, sizeof bookPath);
    uciAddStringOption("Bitbases Path", bitbasesPath, bitbasesPath, sizeof bitbasesPath);
    uciAddSpinOption("Bitbases Cache Size", 1, 256, &egbbCacheSize);
    uciAddButtonOption("Clear Hash");
    uciAddStringOption("UCI_EngineAbout", uciAbout, uciAbout, sizeof uciAbout);
    uciAddCheckOption("UCI_Chess960", uciChess960, &uciChess960);
    uciAddSpinOption("Move Overhead", 0, MoveOverheadMax, &moveOverhead);
    uciAddCheckOption("UCI_LimitStrength", levelLimitStrength, &levelLimitStrength);
    uciAddSpinOption("UCI_Elo", LevelEloMin, LevelEloMax, &levelElo);
    uciAddSpinOption("Level Seed", 0, INT32_MAX, &levelSeed)->unannounced = true;
    uciAddCheckOption("UCI_ShowWDL", wdlShow, &wdlShow);
}

void uciSetOption(const char *arguments)
{
    searchCollect();
    GString *name = g_string_new(nullptr);
    Word value = uciOptionName(arguments, name);
    const UciRebuild *rebuild = uciFindRebuild(name->str);
    if (rebuild)
        uciStop();
    if (const UciOption *option = uciFindOption(name->str)) {
        if (uciSetValue(option, value) && rebuild)
            rebuild->rebuild();
    } else {
        uciPrint("info wrong uci option name (%s)\n", name->str);
    }
    g_string_free(name, TRUE);
}

namespace {

void uciAppendMove(GString *line, Move move)
{
    char text[6];
    moveToString(move, text);
    g_string_append(line, text);
    g_string_append_c(line, ' ');
}

// A mate score counts plies from the root's children; the side to move in the reported position
// (the root move made) decides how the plies round to moves.
void uciAppendScore(GString *line, int score, int player)
{
    if (score > MateReportBound)
        g_string_append_printf(line, "score mate %d ", (MateBound + 3 - player - score) / 2);
    else if (score < -MateReportBound)
        g_string_append_printf(line, "score mate %d ", (-score - (MateBound + 2 - player)) / 2);
    else
        g_string_append_printf(line, "score cp %d ", score);
}

// A line with "wdl W D L" after the score when root is given: the root the variation starts from.
void uciAppendVariation(GString *line, const Position *reported, Position *root, int index, int count,
                        const RootMove *record)
{
    g_string_append(line, "info ");
    if (count > 1)
        g_string_append_printf(line, "multipv %d ", index + 1);
    uciAppendScore(line, record->score, reported->player);
    if (root) {
        Wdl wdl = wdlOfLine(root, record->move, record->score);
        g_string_append_printf(line, "wdl %d %d %d ", wdl.win, wdl.draw, wdl.loss);
    }
    if (int32_t hits = bbhits.load())
        g_string_append_printf(line, "bbhits %d ", hits);
    g_string_append_printf(line, "depth %u seldepth %u time %u nodes %llu nps %u hashfull %d pv ", record->depth,
                           record->seldepth, record->time, (unsigned long long)record->nodes, record->nps,
                           hashUsage());
    uciAppendMove(line, record->move);
    for (const Move *move = record->pv; *move; move++)
        uciAppendMove(line, *move);
    g_string_append_c(line, '\n');
}

// The number after a "go" keyword, past any white space: decimal digits, none (0) without them.
// A number too large for its field takes the field's largest value.
template <typename Number>
Number uciGoNumber(const char *arguments, const char *keyword)
{
    const char *found = strstr(arguments, keyword);
    if (!found)
        return 0;
    const char *digit = found + strlen(keyword);
    while (g_ascii_isspace(*digit))
        digit++;
    constexpr Number largest = std::numeric_limits<Number>::max();
    Number value = 0;
    for (; g_ascii_isdigit(*digit); digit++) {
        Number d = Number(*digit - '0');
        value = value > (largest - d) / 10 ? largest : value * 10 + d;
    }
    return value;
}

}  // namespace

void uciCurrentMove(uint32_t depth, int index, const RootMoveList *list)
{
    if (depth < CurrentMoveInfo)
        return;
    char text[6];
    moveToString(list->moves[index].move, text);
    uciPrint("info currmovenumber %d currmove %s\n", index + 1, text);
}

void uciBeginDepthInfo(uint32_t depth)
{
    if (depth >= DepthInfo)
        uciPrint("info depth %u\n", depth);
}

void uciMultiPv(const Position *reported, uint32_t depth, int count, const RootMoveList *list)
{
    if (depth < MultiPVInfo)
        return;
    // The root is the reported position with its move taken back.
    Position root;
    bool showWdl = std::atomic_ref<int32_t>(wdlShow).load(std::memory_order_relaxed);
    if (showWdl) {
        root = *reported;
        moveUndo(&root);
    }
    GString *lines = g_string_new(nullptr);
    for (int i = 0; i < count; i++)
        uciAppendVariation(lines, reported, showWdl ? &root : nullptr, i, count, &list->moves[i]);
    uciPrint("%s", lines->str);
    g_string_free(lines, TRUE);
}

void uciEndDepthInfo(uint32_t depth, uint64_t nodes)
{
    if (depth < DepthInfo)
        return;
    double elapsed = uciGetTime();
    uint32_t nps = elapsed == 0 ? 0 : uint32_t(uint64_t(float(nodes) / float(elapsed)));
    uint32_t time = uint32_t(uint64_t(elapsed * 1000));
    uciPrint("info time %u nodes %llu nps %u hashfull %u \n", time, (unsigned long long)nodes, nps, hashUsage());
}

void uciBestMove(Move move, Move ponderMove)
{
    if (!move) {
        uciPrint("info string in given position can not make any move!\n");
        uciPrint("bestmove (none)\n");
        return;
    }
    GString *line = g_string_new("bestmove ");
    uciAppendMove(line, move);
    if (std::atomic_ref<int32_t>(ponder).load(std::memory_order_relaxed) && ponderMove) {
        g_string_append(line, "ponder ");
        uciAppendMove(line, ponderMove);
    }
    g_string_append_c(line, '\n');
    uciPrint("%s", line->str);
    g_string_free(line, TRUE);
}

namespace {

// The search's reports as the interface reads them.
const SearchReport uciReport{uciCurrentMove, uciBeginDepthInfo, uciMultiPv, uciEndDepthInfo, uciBestMove};

// The legal moves "go searchmoves" lists, in the position the search is to start from.
void uciSearchMoves(const char *arguments, SearchMoves *listed);

// A limited strength searches with one thread, whatever "Threads" says: the levels are measured so.
// The first such search of the engine says so.
void uciLevelThreads()
{
    static bool said = false;
    if (said || !levelLimitStrength || searchThreads <= 1)
        return;
    said = true;
    uciPrint("info string UCI_LimitStrength: one search thread, Threads %d ignored\n", searchThreads);
}

}  // namespace

void uciGo(const char *arguments)
{
    SearchParameter &p = searchParameter;
    p = {};
    p.depth = std::min(uciGoNumber<uint32_t>(arguments, "depth"), SearchMaxDepth);
    p.movetime = uciGoNumber<uint32_t>(arguments, "movetime");
    p.nodes = uciGoNumber<uint64_t>(arguments, "nodes");
    p.infinite = strstr(arguments, "infinite") != nullptr;
    p.mate = strstr(arguments, "mate") != nullptr;
    p.wtime = uciGoNumber<uint32_t>(arguments, "wtime");
    p.btime = uciGoNumber<uint32_t>(arguments, "btime");
    p.winc = uciGoNumber<uint32_t>(arguments, "winc");
    p.binc = uciGoNumber<uint32_t>(arguments, "binc");
    p.movestogo = uciGoNumber<uint32_t>(arguments, "movestogo");
    int32_t pondering = strstr(arguments, "ponder") != nullptr;
    uciStop();
    uciLevelThreads();
    ponderSearch.store(pondering, std::memory_order_relaxed);
    g_timer_start(timer);
    uciSearchMoves(arguments, &p.searchMoves);
    searchStart(position, &p, &uciReport, timer);
}

void uciStop()
{
    ponderSearch.store(0, std::memory_order_relaxed);
    searchStop();
}

void uciPonderHit()
{
    ponderSearch.store(0, std::memory_order_relaxed);
}

namespace {

// The legal move of the list that the word names, its promotion letter in either case; 0 if none.
Move uciMoveFind(const RootMoveList *moves, Word word)
{
    for (int i = 0; i < moves->count; i++) {
        char text[6];
        moveToString(moves->moves[i].move, text);
        if (word.is(text))
            return moves->moves[i].move;
    }
    return 0;
}

// The words of "go" that are no move: the list after "searchmoves" ends at the first of them.
constexpr const char *uciGoKeywords[] = {"searchmoves", "ponder", "wtime", "btime", "winc",  "binc",
                                         "movestogo",   "depth",  "nodes", "mate",  "movetime", "infinite"};

bool uciIsGoKeyword(Word word)
{
    return std::any_of(std::begin(uciGoKeywords), std::end(uciGoKeywords),
                       [word](const char *keyword) { return word.isExactly(keyword); });
}

// The moves listed after "searchmoves", those legal in the position, each once. A word that names
// no legal move is left out with a line that says so; when the keyword lists none that is legal,
// every move is searched, and a line says that too.
void uciSearchMoves(const char *arguments, SearchMoves *listed)
{
    listed->count = 0;
    const char *keyword = strstr(arguments, "searchmoves");
    if (!keyword)
        return;
    RootMoveList legal;
    rootMovesGenerate(position, &legal);
    for (Word word = nextWord(keyword + strlen("searchmoves")); !word.empty() && !uciIsGoKeyword(word);
         word = nextWord(word.end)) {
        Move move = uciMoveFind(&legal, word);
        if (!move)
            uciPrint("info string searchmoves: %.*s is not a legal move\n", word.length(), word.start);
        else if (std::find(listed->moves, listed->moves + listed->count, move) == listed->moves + listed->count)
            listed->moves[listed->count++] = move;
    }
    if (!listed->count)
        uciPrint("info string searchmoves: no legal move listed, searching all moves\n");
}

}  // namespace

void stringMovesDo(Position *target, const char *text)
{
    RootMoveList moves;
    for (Word word = nextWord(text); !word.empty(); word = nextWord(word.end)) {
        rootMovesGenerate(target, &moves);
        Move move = uciMoveFind(&moves, word);
        if (!move) {
            positionPrint(target);
            g_error("Can not make move (%.*s)!\n", word.length(), word.start);
        }
        if (!moveDo(target, move)) {
            positionPrint(target);
            g_error("Wrong move:%.*s\n", word.length(), word.start);
        }
        // However long the game, the history keeps what repetitions need and room for the search.
        moveHistoryTrim(target);
    }
}

void uciSetPosition(const char *arguments)
{
    Word kind = nextWord(arguments);
    if (kind.is("startpos")) {
        positionStartPosition(position, uciChess960);
        Word moves = nextWord(kind.end);
        if (moves.is("moves"))
            stringMovesDo(position, moves.end);
    } else if (kind.is("fen")) {
        // The FEN ends before the word "moves" and before the line terminator, so that fields it
        // leaves out read as empty rather than as part of the move list.
        const char *moves = strstr(kind.end, "moves");
        gchar *fen = moves ? g_strndup(kind.end, moves - kind.end) : g_strdup(kind.end);
        positionSetFen(position, g_strchomp(fen), uciChess960);
        g_free(fen);
        if (moves) {
            // The list starts after the word and the one character that separates it.
            const char *list = moves + strlen("moves");
            stringMovesDo(position, *list ? list + 1 : list);
        }
    }
}
