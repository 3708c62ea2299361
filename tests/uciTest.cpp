/*
 * Checks the engine's text protocol from two sides. Most tests start the engine as a child
 * process, send it command lines and compare what it writes, its error stream and its exit status
 * with the full expected text; the fixture at the end calls the option parser inside the test
 * process and reads the globals it fills. A conversation begins with the start-up report, which
 * has to be read before replies can be matched line by line. The "isready"/"readyok" pair then
 * marks where one command's output ends, so silence can be tested without a timeout. Commands that
 * end the engine get a new process for each case.
 */
#include "book.h"
#include "egbb.h"
#include "engineProcess.h"
#include "hash.h"
#include "piece.h"
#include "platformTexts.h"
#include "startsearch.h"
#include "temporaryDirectory.h"
#include "threadsearch.h"
#include "uci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Both path defaults are taken from the constants, so the expected text follows them when they
// change. The order of the entries matters, because the answer is compared as one sequence.
const Lines identity = {
    "id name Ostrevan 1.3a",
    "id author Telmo Vasquin",
    "option name Ponder type check default false",
    "option name MultiPV type spin default 1 min 1 max 20",
    "option name Threads type spin default 1 min 1 max 16",
    "option name Hash type spin default 64 min 1 max 4096",
    "option name OwnBook type check default true",
    "option name Book File type string default " + DefaultBookPath,
    "option name Bitbases Path type string default " + DefaultBitbasesPath,
    "option name Bitbases Cache Size type spin default 16 min 1 max 256",
    "option name Clear Hash type button",
    "option name UCI_EngineAbout type string default https://ostrevan.example.org",
};

// Options added after those ten, in their order ("Level Seed" is set, never announced).
const Lines addedOptions = {
    "option name UCI_Chess960 type check default false",
    "option name Move Overhead type spin default 0 min 0 max 5000",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1500 min 1000 max 2400",
    "option name UCI_ShowWDL type check default false",
};

// The answer to "uci": the identity and the first ten options as they have always been, then the
// options added since, then "uciok".
void expectIdentity(const Lines &answer)
{
    // Comparing whole vectors makes a missing, extra or reordered line fail as surely as a wrong
    // one.
    Lines expected = identity;
    expected.insert(expected.end(), addedOptions.begin(), addedOptions.end());
    expected.push_back("uciok");
    EXPECT_EQ(answer, expected);
}

// The report of a bitbase directory without the library, as the system's loader words it.
std::string noLibraryLine(const std::string &directory)
{
    // The path is needed twice: inside the loader's wording and again in the brackets.
    const std::string library = libraryFile(directory);
    return "info string " + missingLibraryError(library) + " (" + library + ")";
}

// What the engine writes at start-up in a directory without bitbases and without a book.
const Lines startUpWithoutFiles = {noLibraryLine(DefaultBitbasesPath), "info string book (" + DefaultBookPath + ") not loaded"};

// One line sent to the engine and every line it must answer.
struct Exchange {
    // Sent as it stands; it must not be a command that ends the engine, or the "isready" after it
    // would go unanswered.
    std::string line;
    // Leaves out the closing "readyok", which expectExchanges adds. A row that sends "isready"
    // itself therefore lists one "readyok" and two are read in all. An empty list means the
    // command is silent.
    Lines answer;
};

// Sends each line followed by "isready" and expects the line's answer and then "readyok": a
// command that answers nothing shows as "readyok" alone, and a missing or extra line shifts what
// follows. Ends with "quit": the engine must then end cleanly with nothing left unread.
void expectExchanges(const std::vector<Exchange> &exchanges)
{
    // Declared before the engine so that it is destroyed after it: the directory outlives the
    // object whose process works in it.
    TemporaryDirectory directory;
    EngineProcess engine(OSTREVAN_BINARY, directory.path());
    EXPECT_EQ(engine.readStartUp(), inWorkingDirectory(startUpWithoutFiles, directory.path()));
    for (const Exchange &exchange : exchanges) {
        engine.send(exchange.line);
        engine.send("isready");
        // The table rows are written for the default paths, so they are adapted to this run's
        // directory before the comparison.
        Lines expected = inWorkingDirectory(exchange.answer, directory.path());
        expected.push_back("readyok");
        EXPECT_EQ(engine.readLines(expected.size()), expected) << "after: " << exchange.line;
    }
    engine.send("quit");
    // The process has to be over before the next two checks, since only then are its error stream
    // and leftover output complete. The leftover check also catches an extra line after the last
    // exchange, which no later exchange could reveal.
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
    EXPECT_EQ(engine.unreadOutput(), "");
}

// The start-up lines come before the answer to the first command.
TEST(UciEngine, IdentityShowsTheStartUpDefaults)
{
    TemporaryDirectory directory;
    EngineProcess engine(OSTREVAN_BINARY, directory.path());
    engine.send("uci");
    EXPECT_EQ(engine.readStartUp(), inWorkingDirectory(startUpWithoutFiles, directory.path()));
    expectIdentity(engine.readUntil("uciok"));
    // The changes made here must not show in the second "uci" answer: with Hash at 128 it still
    // has to announce "default 64", because the announced value is the start-up default and not
    // the current one.
    engine.send("setoption name Hash value 128");
    engine.send("setoption name Ponder value true");
    engine.send("setoption name Book File value other.bin");
    EXPECT_EQ(engine.readLines(3), (Lines{"info string Hash set to 128", "info string Ponder set to true",
                                          "info string book (other.bin) not loaded"}));
    engine.send("uci");
    expectIdentity(engine.readUntil("uciok"));
    engine.send("quit");
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
}

TEST(UciEngine, CommandWordsAreWholeWordsInAnyCase)
{
    // Both words must come back uncut, at 31 and at 40 characters. The longer one is followed by "
    // isready", which must be neither echoed nor run as a command of its own; running it would
    // give a second "readyok".
    const std::string longWord(31, 'z'), longerWord(40, 'w');
    // Words such as "gox", "uci2" and "debugger" begin with a known command and must still be
    // refused, which rules out matching by prefix. A trailing carriage return counts as white
    // space, so it is absent from the echoed word. Bytes above 127 must be echoed unchanged, and
    // lines of nothing but white space get no answer.
    expectExchanges({
        {"isready", {"readyok"}},
        {"isReady", {"readyok"}},
        {"ISREADY now", {"readyok"}},
        {"  \t isready  ", {"readyok"}},
        {"isready\r", {"readyok"}},
        {"isreadyx", {"Unknown uci command:isreadyx"}},
        {"xyzzy", {"Unknown uci command:xyzzy"}},
        {"xyzzy plugh", {"Unknown uci command:xyzzy"}},
        {"xyzzy\r", {"Unknown uci command:xyzzy"}},
        {"gox", {"Unknown uci command:gox"}},
        {"uci2", {"Unknown uci command:uci2"}},
        {"debugger", {"Unknown uci command:debugger"}},
        {longWord, {"Unknown uci command:" + longWord}},
        {longerWord + " isready", {"Unknown uci command:" + longerWord}},
        {"\xff\xfe\x80", {"Unknown uci command:\xff\xfe\x80"}},
        {"STOP", {}},
        {"Stop", {}},
        {"ponderhit", {}},
        {"ucinewgame", {}},
        {"UciNewGame", {}},
        {"", {}},
        {"   ", {}},
        {"\t \r", {}},
    });
}

// The start position's key from keys drawn as the engine must draw them: the generator seeded
// with 0, two 32-bit draws per key (the low half first), the piece-square keys by piece code and
// square, then the en-passant, castling and side keys.
uint64_t startPositionKeyFromSeedZero()
{
    // A piece-square key sits at 64 * piece code + square, so 14 codes take indices 0 to 895. The
    // en-passant keys follow at 896 to 903, the castling keys at 904 to 907 and the side key at
    // 908, which makes 909 keys.
    constexpr int squareKeys = 14 * 64, enPassantKeys = 8, castleKeys = 4;
    std::vector<uint64_t> keys(squareKeys + enPassantKeys + castleKeys + 1);
    GRand *random = g_rand_new_with_seed(0);
    for (uint64_t &key : keys) {
        // The low half is drawn in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated; with both draws in one expression the halves
        // could swap. Draws of 1 and then 2 give 0x200000001. The cast on the second draw widens
        // it before the shift, as shifting a 32-bit value by 32 is undefined.
        uint64_t low = g_rand_int(random);
        key = low | uint64_t(g_rand_int(random)) << 32;
    }
    g_rand_free(random);
    const int backRank[8] = {WHITE_ROOK, WHITE_KNIGHT, WHITE_BISHOP, WHITE_QUEEN,
                             WHITE_KING, WHITE_BISHOP, WHITE_KNIGHT, WHITE_ROOK};
    // Squares count from a1 = 0 along the ranks, so White's men stand on 0 to 15 and Black's on 48
    // to 63. On file 4 the loop takes the white king on 4, a white pawn on 12, a black pawn on 52
    // and the black king on 60.
    uint64_t key = 0;
    for (int file = 0; file < 8; file++) {
        key ^= keys[64 * backRank[file] + file] ^ keys[64 * WHITE_PAWN + 8 + file];
        key ^= keys[64 * (backRank[file] + BLACK) + 56 + file] ^ keys[64 * BLACK_PAWN + 48 + file];
    }
    // All four rights are held at the start, matching "Castling:15" in the printout. The
    // en-passant keys and the side key stay out, as there is no en-passant square and White is to
    // move.
    for (int right = 0; right < castleKeys; right++)
        key ^= keys[squareKeys + enPassantKeys + right];
    return key;
}

TEST(UciEngine, DebugPrintsTheStartPosition)
{
    // The board is printed from the eighth rank down, and empty squares alternate between "#" and
    // a space. The key is the only computed line: it is rebuilt independently here, so a change in
    // the generator, the drawing order or the key layout shows up as a different number.
    const Lines printout = {
        "rnbqkbnr", "pppppppp", "# # # # ", " # # # #", "# # # # ", " # # # #", "PPPPPPPP", "RNBQKBNR", "",
        "Player: White", "Ply:0", "En passant:0", "Capture:X", "Castling:15", "Check:0", "Static moves:0",
        "Repeat:0", "Material:0", "Phase:24", "PVT(opening/endgame):0/0",
        "Key:" + std::to_string(startPositionKeyFromSeedZero()), "History: ",
    };
    // The same printout three times shows that the words after "debug" have no effect and that
    // printing leaves the position as it was.
    expectExchanges({{"debug", printout}, {"debug on", printout}, {"DEBUG off", printout}});
}

TEST(UciEngine, SetOptionReplies)
{
    // These lengths sit on the limits: 255 characters is the longest book path accepted and 256
    // the first refused, while 64 is one more than UCI_EngineAbout takes.
    const std::string path255(255, 'p'), path256(256, 'p'), about64(64, 'a');
    // Option names match in any case, but the words "name" and "value" only in lower case: "NAME
    // Hash" yields an empty name, and "Hash VALUE 8" counts as Hash without a value. Numbers are
    // decimal, so "012" is 12 and not octal 10, and they must fill the whole word, so "16MB" is
    // refused while "12 and more" gives 12. One engine takes all rows in turn, so a refused value
    // must also leave it running. Setting the bitbase cache size reports the library again, hence
    // the second line.
    expectExchanges({
        {"setoption name hash value 128", {"info string Hash set to 128"}},
        {"setoption name Hash value 4096", {"info string Hash set to 4096"}},
        {"setoption name Hash value 1", {"info string Hash set to 1"}},
        {"setoption name MultiPV value 1", {"info string MultiPV set to 1"}},
        {"setoption name MultiPV value 20", {"info string MultiPV set to 20"}},
        {"setoption name Threads value 16", {"info string Threads set to 16"}},
        {"setoption name Bitbases Cache Size value 256",
         {"info string Bitbases Cache Size set to 256", noLibraryLine(DefaultBitbasesPath)}},
        {"setoption name Hash value 012", {"info string Hash set to 12"}},
        {"setoption name Hash value 12 and more", {"info string Hash set to 12"}},
        {"setoption name Hash value 128\r", {"info string Hash set to 128"}},
        {"SetOption name Hash value 2", {"info string Hash set to 2"}},
        {"setoption   name \t MULTIPV   value   3  ", {"info string MultiPV set to 3"}},
        {"setoption name Bitbases   Cache \t Size value 32",
         {"info string Bitbases Cache Size set to 32", noLibraryLine(DefaultBitbasesPath)}},
        {"setoption name Ponder value TRUE", {"info string Ponder set to TRUE"}},
        {"setoption name UCI_LimitStrength value true", {"info string UCI_LimitStrength set to true"}},
        {"setoption name UCI_Elo value 1000", {"info string UCI_Elo set to 1000"}},
        {"setoption name UCI_Elo value 2400", {"info string UCI_Elo set to 2400"}},
        {"setoption name Level Seed value 2147483647", {"info string Level Seed set to 2147483647"}},
        {"setoption name OwnBook value False", {"info string OwnBook set to False"}},
        {"setoption name UCI_ShowWDL value true", {"info string UCI_ShowWDL set to true"}},
        {"setoption name uci_showwdl value FALSE", {"info string UCI_ShowWDL set to FALSE"}},
        {"setoption name Nonsense value 3", {"info wrong uci option name (Nonsense)"}},
        {"setoption name Bitbases  Cache", {"info wrong uci option name (Bitbases Cache)"}},
        {"setoption name value value 5", {"info wrong uci option name (value)"}},
        {"setoption Hash value 5", {"info wrong uci option name ()"}},
        {"setoption NAME Hash value 5", {"info wrong uci option name ()"}},
        {"setoption names Hash value 5", {"info wrong uci option name ()"}},
        {"setoption", {"info wrong uci option name ()"}},
        {"setoption name Clear Hash", {}},
        {"setoption name clear hash value now", {}},
        {"setoption name Book File value my book.bin", {"info string book (my) not loaded"}},
        {"setoption name Book File value " + path255, {"info string book (" + path255 + ") not loaded"}},
        {"setoption name bitbases path value nowhere", {noLibraryLine("nowhere")}},
        {"setoption name UCI_EngineAbout value somewhere", {}},
        {"setoption name Hash", {"info string Hash: no value given"}},
        {"setoption name Hash value", {"info string Hash: no value given"}},
        {"setoption name Hash VALUE 8", {"info string Hash: no value given"}},
        {"setoption name Hash Value 8", {"info string Hash: no value given"}},
        {"setoption name Ponder", {"info string Ponder: no value given"}},
        {"setoption name Book File value \r", {"info string Book File: no value given"}},
        {"setoption name Bitbases Path", {"info string Bitbases Path: no value given"}},
        {"setoption name Bitbases Cache Size value 8MB", {"info string Bitbases Cache Size: 8MB is not a number"}},
        {"setoption name Hash value 16MB", {"info string Hash: 16MB is not a number"}},
        {"setoption name Hash value 0x10", {"info string Hash: 0x10 is not a number"}},
        {"setoption name Hash value +5", {"info string Hash: +5 is not a number"}},
        {"setoption name Hash value -", {"info string Hash: - is not a number"}},
        {"setoption name Hash value --3", {"info string Hash: --3 is not a number"}},
        {"setoption name Hash value 1.5", {"info string Hash: 1.5 is not a number"}},
        {"setoption name Book File value " + path256, {"info string Book File: value longer than 255 characters"}},
        {"setoption name UCI_EngineAbout value " + about64,
         {"info string UCI_EngineAbout: value longer than 63 characters"}},
        {"setoption name Move Overhead value 0", {"info string Move Overhead set to 0"}},
        {"setoption name move overhead value 5000", {"info string Move Overhead set to 5000"}},
        {"setoption name Move Overhead value 50ms", {"info string Move Overhead: 50ms is not a number"}},
    });
}

// A command that must end the engine, with the complete text of its error stream including the
// newline.
struct FatalCase {
    std::string line;
    std::string message;
};

TEST(UciEngine, OptionValueErrorsEndTheEngine)
{
    // Unlike a word that is not a number, a readable number outside the option's range is fatal,
    // and so is a check value other than true or false. Numbers too large for an int are held at
    // its limits before the range check, so 2147483648 is reported as 2147483647 and -99999999999
    // as -2147483648. "-0" is read as 0, which Hash refuses because its minimum is 1.
    const FatalCase cases[] = {
        {"setoption name Hash value 4097", "Wrong uci option value (Hash:4097)\n"},
        {"setoption name Hash value 0", "Wrong uci option value (Hash:0)\n"},
        {"setoption name hash value -5", "Wrong uci option value (Hash:-5)\n"},
        {"setoption name Hash value -0", "Wrong uci option value (Hash:0)\n"},
        {"setoption name MultiPV value 0", "Wrong uci option value (MultiPV:0)\n"},
        {"setoption name MultiPV value 21", "Wrong uci option value (MultiPV:21)\n"},
        {"setoption name Threads value 17", "Wrong uci option value (Threads:17)\n"},
        {"setoption name Bitbases Cache Size value 257", "Wrong uci option value (Bitbases Cache Size:257)\n"},
        {"setoption name Move Overhead value 5001", "Wrong uci option value (Move Overhead:5001)\n"},
        {"setoption name Move Overhead value -1", "Wrong uci option value (Move Overhead:-1)\n"},
        {"setoption name UCI_Elo value 999", "Wrong uci option value (UCI_Elo:999)\n"},
        {"setoption name UCI_Elo value 2401", "Wrong uci option value (UCI_Elo:2401)\n"},
        {"setoption name Level Seed value -1", "Wrong uci option value (Level Seed:-1)\n"},
        {"setoption name Hash value 2147483648", "Wrong uci option value (Hash:2147483647)\n"},
        {"setoption name Hash value 99999999999999999999999", "Wrong uci option value (Hash:2147483647)\n"},
        {"setoption name Threads value -99999999999", "Wrong uci option value (Threads:-2147483648)\n"},
        {"setoption name Ponder value yes", "Wrong value yes!\n"},
        {"setoption name ownbook value 1", "Wrong value 1!\n"},
        {"setoption name Ponder value TRUEx", "Wrong value TRUEx!\n"},
    };
    for (const FatalCase &fatal : cases) {
        // Each case ends its process, so none can be shared.
        EngineProcess engine;
        // Takes the start-up lines out of the way, so that the unread output below holds replies
        // only.
        engine.readStartUp();
        // The fatal line stands between two "isready" commands. Exactly one "readyok" may come
        // out: the first shows that the engine was answering and that its reply survives the exit,
        // and a second would mean that it carried on after the error.
        engine.send("isready");
        engine.send(fatal.line);
        engine.send("isready");
        EXPECT_EQ(engine.wait(), 1) << fatal.line;
        EXPECT_EQ(engine.errors(), fatal.message) << fatal.line;
        EXPECT_EQ(engine.unreadOutput(), "readyok\n") << fatal.line;
    }
}

// Input bytes, whether the input is closed after them, and everything the engine must write.
struct EndCase {
    std::string input;
    // When false, the input stays open and the engine has to end because of "quit" alone.
    bool closeInput;
    std::string output;
};

TEST(UciEngine, QuitAndTheEndOfInputEndTheEngineCleanly)
{
    // Whatever follows "quit" must go unanswered, and a last line without a newline must still be
    // carried out when the input ends, as the "isready" row without "\n" shows.
    const EndCase cases[] = {
        {"quit\n", false, ""},
        {"QUIT now\n", false, ""},
        {"quit\nisready\n", false, ""},
        {"isready\r\nquit\r\n", false, "readyok\n"},
        {"isready\n", true, "readyok\n"},
        {"", true, ""},
        {"isready", true, "readyok\n"},
        {"quitx\n", true, "Unknown uci command:quitx\n"},
        {"\n\n   \n", true, ""},
    };
    for (const EndCase &end : cases) {
        EngineProcess engine;
        engine.readStartUp();
        // The bytes go out without an added newline, which the rows with an unfinished line or
        // with "\r\n" depend on.
        engine.sendRaw(end.input);
        // Closing the input in every case would hide an ignored "quit", since the end of input
        // also ends the engine.
        if (end.closeInput)
            engine.closeInput();
        EXPECT_EQ(engine.wait(), 0) << end.input;
        EXPECT_EQ(engine.errors(), "") << end.input;
        EXPECT_EQ(engine.unreadOutput(), end.output) << end.input;
    }
}

TEST(UciEngine, WithoutStandardInputTheEngineEndsAtOnce)
{
#ifdef _WIN32
    EngineProcess engine(OSTREVAN_BINARY, nullptr, {}, EngineProcess::NoInput);
#else
    // The function closes standard input and then replaces its process with the engine, which so
    // starts with no descriptor 0. The _exit line is reached only if that replacement fails;
    // status 127 then fails the check for 0 below, and _exit skips the exit handlers and stream
    // flushing inherited from the test program.
    EngineProcess engine([] {
        close(STDIN_FILENO);
        execProgram(OSTREVAN_BINARY);
        _exit(127);
    });
#endif
    // The engine is waited for first and read afterwards: its start-up lines are still expected in
    // full although it had no input at all.
    EXPECT_EQ(engine.wait(), 0);
    EXPECT_EQ(engine.errors(), "");
    EXPECT_EQ(engine.readStartUp().size(), EngineProcess::StartUpLines);
    EXPECT_EQ(engine.unreadOutput(), "");
}

// The option globals as setoption leaves them, in the engine's own process.
class UciOptions : public ::testing::Test {
protected:
    // GoogleTest calls this once for the whole suite, not before each test. The globals therefore
    // carry over from one test to the next, and a test should set a value before relying on it.
    static void SetUpTestSuite() { uciOptionsInit(); }

    // Takes the text that follows the word "setoption", including its leading space, and returns
    // what the parser printed. GoogleTest allows only one capture of standard output at a time, so
    // this must not be called while another is open.
    static std::string setOption(const std::string &arguments)
    {
        ::testing::internal::CaptureStdout();
        uciSetOption(arguments.c_str());
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(UciOptions, StringValuesKeepTheirFirstWordAndFitTheirBuffer)
{
    struct Case {
        const char *option;
        // Points at the global buffer itself, so each check sees what is stored at that moment.
        char *target;
        // Counts the terminating zero, so the longest value that fits has size - 1 characters.
        size_t size;
        void (*reload)();  // what a stored value reloads, none when it is only stored
    };
    // The sizes are taken here, where the globals are still visible as arrays; sizeof on the
    // target pointer would give the size of a pointer.
    const Case cases[] = {
        {"Book File", bookPath, sizeof bookPath, [] { bookClose(); bookOpen(); }},
        {"Bitbases Path", bitbasesPath, sizeof bitbasesPath, egbbLoadLibrary},
        {"UCI_EngineAbout", uciAbout, sizeof uciAbout, nullptr},
    };
    // What reloading from the value now stored reports, which is the whole reply to a value taken.
    const auto reloadReport = [](const Case &c) {
        // An option without a reload must be accepted in silence, so the expected reply is empty.
        if (!c.reload)
            return std::string();
        ::testing::internal::CaptureStdout();
        // Runs the real reload a second time instead of spelling out its message, so the check
        // holds whether or not a book or library is found on the machine.
        c.reload();
        return ::testing::internal::GetCapturedStdout();
    };
    for (const Case &c : cases) {
        // The two lengths differ by one: a buffer of 256 bytes takes 255 characters and must
        // refuse 256.
        const std::string longest(c.size - 1, 'l'), tooLong(c.size, 't');
        std::string reply = setOption(std::string(" name ") + c.option + " value first second\r\n");
        EXPECT_STREQ(c.target, "first");
        // The comparison has to come before the next setOption, because the report is made from
        // whatever value is stored when it runs.
        EXPECT_EQ(reply, reloadReport(c)) << c.option;
        reply = setOption(std::string(" name ") + c.option + " value " + longest);
        // One side is a std::string, so this compares the characters and not the addresses.
        EXPECT_EQ(c.target, longest);
        EXPECT_EQ(reply, reloadReport(c)) << c.option;
        // Only the presence of a message is checked, as its wording is covered by
        // SetOptionReplies. What matters is the next line: the refused value must leave the old
        // one whole, not cut short or partly overwritten.
        EXPECT_NE(setOption(std::string(" name ") + c.option + " value " + tooLong), "");
        EXPECT_EQ(c.target, longest) << c.option;
        EXPECT_NE(setOption(std::string(" name ") + c.option), "");
        EXPECT_EQ(c.target, longest) << c.option;
    }
}

TEST_F(UciOptions, CheckAndSpinValuesAreStoredOnlyWhenRead)
{
    setOption(" name Ponder value TRUE");
    EXPECT_EQ(ponder, 1);
    setOption(" name ponder value false");
    EXPECT_EQ(ponder, 0);
    // Without a value the option is neither switched on nor toggled: it keeps the 0 stored just
    // before.
    setOption(" name Ponder");
    EXPECT_EQ(ponder, 0);
    setOption(" name OwnBook value FALSE");
    EXPECT_EQ(ownBook, 0);
    setOption(" name Hash value 128");
    EXPECT_EQ(hashSize, 128);
    // Each of these could leave a wrong number behind if it were stored before being checked, such
    // as 16 from "16MB" or 8 after the upper-case "VALUE". The 128 set above must survive all
    // four.
    for (const char *refused : {" name Hash value 16MB", " name Hash VALUE 8", " name Hash", " name Hash value -"})
        setOption(refused);
    EXPECT_EQ(hashSize, 128);
    // The values from here on stay inside the announced ranges, since a number outside them ends
    // the process, which here would be the test program itself.
    setOption(" name Bitbases Cache Size value 200");
    EXPECT_EQ(egbbCacheSize, 200);
    setOption(" name MultiPV value 7");
    EXPECT_EQ(searchMultipv, 7);
    setOption(" name Threads value 3");
    EXPECT_EQ(searchThreads, 3);
    setOption(" name Move Overhead value 120");
    EXPECT_EQ(moveOverhead, 120);
    // Zero is a valid overhead and must replace the 120, not be taken for a missing value.
    setOption(" name Move Overhead value 0");
    EXPECT_EQ(moveOverhead, 0);
}

}  // namespace
