#pragma once

#include "emulator.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the engine process shares on every system: its clock and timeouts, and the reads built on
// reading one line (the process's own readLine).
template <class Process>
class EngineProcessLines {
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds DefaultTimeout{20000};
    static constexpr int TimedOut = -1;

    // The lines the engine writes at start-up, before it reads a command, when it finds no bitbase
    // library: the bitbase line, then the book line. With the library a line with the counts of
    // its tables follows the bitbase line.
    static constexpr size_t StartUpLines = 2;

    // The next count lines; fewer when the output ends or a line does not come in time.
    std::vector<std::string> readLines(size_t count, Milliseconds timeout = DefaultTimeout)
    {
        std::vector<std::string> lines;
        while (lines.size() < count)
            if (auto line = self().readLine(timeout))
                lines.push_back(*line);
            else
                break;
        return lines;
    }

    // The engine's start-up lines, up to and including the book line; fewer when the output ends or
    // a line does not come in time.
    std::vector<std::string> readStartUp(Milliseconds timeout = DefaultTimeout)
    {
        std::vector<std::string> lines;
        while (auto line = self().readLine(timeout)) {
            lines.push_back(*line);
            if (line->starts_with("info string book ("))
                break;
        }
        return lines;
    }

    // Lines up to and including the first that equals last; without it when the output ends or
    // a line does not come in time.
    std::vector<std::string> readUntil(std::string_view last, Milliseconds timeout = DefaultTimeout)
    {
        std::vector<std::string> lines;
        while (auto line = self().readLine(timeout)) {
            lines.push_back(*line);
            if (*line == last)
                break;
        }
        return lines;
    }

private:
    Process &self() { return static_cast<Process &>(*this); }
};

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// The built engine as a child process on three pipes, as a Windows GUI starts it. Every wait is
// bounded: a read gives up at its timeout and an engine that does not end in time is terminated,
// so a faulty engine fails its test instead of hanging it. A thread collects standard output, so
// an engine that writes much is never blocked while the test writes. Standard error is read when
// the test asks for it: all the engine wrote there before the last line the test read is then in
// the pipe, where a thread of its own might still be holding it.
class EngineProcess : public EngineProcessLines<EngineProcess> {
public:
    // How the program gets its standard input: the test's pipe, or none at all.
    enum Input { PipedInput, NoInput };

    // The program in the given working directory (the test's own when none), where the engine
    // looks for its default book and bitbase directory; arguments (without quotes of their own)
    // follow the program's name.
    explicit EngineProcess(const char *binary = OSTREVAN_BINARY, const char *directory = nullptr,
                           const std::vector<std::string> &arguments = {}, Input given = PipedInput)
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE childInput, childOutput, childError;
        constexpr DWORD PipeSize = 1 << 20;
        if (!CreatePipe(&childInput, &input, &inherited, PipeSize) ||
            !CreatePipe(&output, &childOutput, &inherited, PipeSize) ||
            !CreatePipe(&error, &childError, &inherited, PipeSize))
            throw std::runtime_error("CreatePipe failed");
        for (HANDLE own : {input, output, error})
            SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = given == PipedInput ? childInput : nullptr;
        startup.hStdOutput = childOutput;
        startup.hStdError = childError;
        std::string commandLine = std::string("\"") + binary + "\"";
        for (const std::string &argument : arguments)
            commandLine += " \"" + argument + "\"";
        PROCESS_INFORMATION started{};
        bool ok = CreateProcessA(binary, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, directory, &startup,
                                 &started);
        for (HANDLE end : {childInput, childOutput, childError})
            CloseHandle(end);
        if (!ok)
            throw std::runtime_error("CreateProcess failed: " + commandLine);
        CloseHandle(started.hThread);
        process = started.hProcess;
        pid = int(started.dwProcessId);
        outputReader = std::thread([this] { collect(); });
    }

    ~EngineProcess()
    {
        if (process) {
            TerminateProcess(process, 137);
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
        closeInput();
        if (outputReader.joinable())
            outputReader.join();
        CloseHandle(output);
        CloseHandle(error);
    }

    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Writes the line and a line feed. False when the engine no longer reads its input.
    bool send(std::string_view line) { return sendRaw(std::string(line) + "\n"); }

    // Writes the bytes as they are. False when the engine no longer reads its input.
    bool sendRaw(std::string_view bytes)
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!input || !WriteFile(input, bytes.data(), DWORD(bytes.size()), &written, nullptr))
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

    // The end of the engine's input.
    void closeInput()
    {
        if (input)
            CloseHandle(input);
        input = nullptr;
    }

    // The next line of standard output without its line feed; none when the output has ended or
    // no whole line came in time.
    std::optional<std::string> readLine(Milliseconds timeout = DefaultTimeout)
    {
        std::unique_lock lock(mutex);
        size_t end = std::string::npos;
        arrived.wait_for(lock, timeout, [&] { return (end = outputText.find('\n')) != std::string::npos || outputEnded; });
        if (end == std::string::npos)
            return std::nullopt;
        std::string line = outputText.substr(0, end);
        outputText.erase(0, end + 1);
        return line;
    }

    // Waits for the engine to end and collects all it wrote. Returns its exit status, or TimedOut
    // when it had to be terminated.
    int wait(Milliseconds timeout = DefaultTimeout)
    {
        if (!process)
            return TimedOut;
        DWORD status = TimedOut;
        if (WaitForSingleObject(process, DWORD(timeout.count())) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &status);
        else
            TerminateProcess(process, 137);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        process = nullptr;
        pid = -1;
        outputReader.join();
        readErrors();
        return int(status);
    }

    // The engine's process id; -1 once it has been waited for.
    int processId() const { return pid; }

    // All the engine wrote on standard error so far.
    std::string errors()
    {
        readErrors();
        return errorText;
    }

    // Standard output that no read has returned yet.
    std::string unreadOutput()
    {
        std::lock_guard lock(mutex);
        return outputText;
    }

private:
    HANDLE process = nullptr;
    int pid = -1;
    HANDLE input = nullptr, output = nullptr, error = nullptr;
    std::thread outputReader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string outputText, errorText;
    bool outputEnded = false;

    // Appends all that comes on standard output, until the engine's end of it.
    void collect()
    {
        char buffer[4096];
        DWORD got;
        while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard lock(mutex);
            outputText.append(buffer, got);
            arrived.notify_all();
        }
        std::lock_guard lock(mutex);
        outputEnded = true;
        arrived.notify_all();
    }

    // Appends what the standard error pipe holds now, without waiting for more.
    void readErrors()
    {
        DWORD available = 0;
        while (PeekNamedPipe(error, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(error, chunk.data(), available, &got, nullptr))
                break;
            errorText.append(chunk, 0, got);
        }
    }
};
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// The built engine as a child process on three pipes. Every wait is bounded: a read gives up at
// its timeout and an engine that does not end in time is killed, so a faulty engine fails its
// test instead of hanging it. Output is collected while lines are sent, so an engine that writes
// much is never blocked on a full pipe while the test writes to it.
class EngineProcess : public EngineProcessLines<EngineProcess> {
public:
    // The binary in the given working directory (the test's own when none), where the engine
    // looks for its default book and bitbase directory.
    explicit EngineProcess(const char *binary = OSTREVAN_BINARY, const char *directory = nullptr)
        : EngineProcess([binary, directory] {
              if (directory && chdir(directory) != 0)
                  _exit(126);
              execProgram(binary);
              _exit(127);
          })
    {
    }

    // Runs body in a forked copy of the test process instead of the engine, on the same pipes:
    // for engine functions that may end the process. The child ends with status 0 when body
    // returns.
    explicit EngineProcess(const std::function<void()> &body)
    {
        // A write to an engine that has ended must fail with EPIPE, not end the test.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
            throw std::runtime_error("pipe2 failed");
        // Nothing the test process has buffered may be written a second time by the child.
        fflush(nullptr);
        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0)
            runChild(body, in[0], out[1], err[1]);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input = in[1];
        output = out[0];
        error = err[0];
        for (int fd : {input, output, error})
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    ~EngineProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {input, output, error})
            if (fd >= 0)
                close(fd);
    }

    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Writes the line and a line feed. False when the engine no longer reads its input.
    bool send(std::string_view line) { return sendRaw(std::string(line) + "\n"); }

    // Writes the bytes as they are. False when the engine no longer reads its input.
    bool sendRaw(std::string_view bytes)
    {
        auto deadline = Clock::now() + DefaultTimeout;
        while (!bytes.empty()) {
            if (input < 0)
                return false;
            ssize_t written = write(input, bytes.data(), bytes.size());
            if (written > 0)
                bytes.remove_prefix(size_t(written));
            else if (written < 0 && errno == EAGAIN) {
                if (!pump(deadline, true))
                    return false;
            } else if (written < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    // The end of the engine's input.
    void closeInput()
    {
        if (input >= 0)
            close(input);
        input = -1;
    }

    // The next line of standard output without its line feed; none when the output has ended or
    // no whole line came in time.
    std::optional<std::string> readLine(Milliseconds timeout = DefaultTimeout)
    {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            size_t end = outputText.find('\n');
            if (end != std::string::npos) {
                std::string line = outputText.substr(0, end);
                outputText.erase(0, end + 1);
                return line;
            }
            if (output < 0 || !pump(deadline, false))
                return std::nullopt;
        }
    }

    // Waits for the engine to end and collects all it wrote. Returns its exit status, 128 + the
    // signal when a signal ended it, or TimedOut when it had to be killed.
    int wait(Milliseconds timeout = DefaultTimeout)
    {
        auto deadline = Clock::now() + timeout;
        while ((output >= 0 || error >= 0) && pump(deadline, false)) {
        }
        int status = 0;
        for (;;) {
            pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped == pid)
                break;
            if (Clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
                return TimedOut;
            }
            poll(nullptr, 0, 5);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The engine's process id, for what /proc tells about it; -1 once it has been waited for.
    pid_t processId() const { return pid; }

    // All the engine wrote on standard error so far.
    const std::string &errors() const { return errorText; }

    // Standard output that no read has returned yet.
    const std::string &unreadOutput() const { return outputText; }

private:
    pid_t pid = -1;
    int input = -1, output = -1, error = -1;
    std::string outputText, errorText;

    // Runs in the forked child: the pipe ends become standard input, output and error. They are
    // first moved above 2, so that none is overwritten when the test itself runs without one of
    // its standard descriptors.
    [[noreturn]] static void runChild(const std::function<void()> &body, int in, int out, int err)
    {
        int ends[3] = {in, out, err};
        for (int &fd : ends)
            fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        for (int target = 0; target < 3; target++)
            dup2(ends[target], target);
        signal(SIGPIPE, SIG_DFL);
        body();
        _exit(0);
    }

    // Appends what can be read from fd to text; closes fd at the end of its data.
    static void drain(int &fd, std::string &text)
    {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, size_t(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            close(fd);
            fd = -1;
            return;
        }
    }

    // Waits until output arrives, an output ends or (with forWriting) the input takes data again,
    // and collects the output. False when the deadline passed or there is nothing left to wait for.
    bool pump(Clock::time_point deadline, bool forWriting)
    {
        pollfd fds[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {forWriting ? input : -1, POLLOUT, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0)
            return false;
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        int ready = poll(fds, 3, int(left));
        if (ready < 0)
            return errno == EINTR;
        if (ready == 0)
            return false;
        if (fds[0].revents)
            drain(output, outputText);
        if (fds[1].revents)
            drain(error, errorText);
        if (fds[2].revents & (POLLERR | POLLHUP)) {
            close(input);
            input = -1;
        }
        return true;
    }
};
#endif
