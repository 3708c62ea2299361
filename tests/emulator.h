#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

// The build's programs start through the emulator that runs them where they are built for another
// processor than the machine's (qemu-aarch64 for an arm64 build tested on x86-64): OSTREVAN_EMULATOR
// names it, and is empty where they run as they are.

// A shell command that runs the program.
inline std::string programCommand(const char *program)
{
    std::string emulator = OSTREVAN_EMULATOR;
    return emulator.empty() ? std::string(program) : emulator + " " + program;
}

#ifndef _WIN32
// Replaces the process with the program, run with the arguments; returns only when that fails.
inline void execProgram(const char *program, const std::vector<std::string> &arguments = {})
{
    std::vector<std::string> words;
    if (*OSTREVAN_EMULATOR)
        words.emplace_back(OSTREVAN_EMULATOR);
    words.emplace_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
}
#endif
