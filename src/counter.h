#pragma once

#include <atomic>
#include <cstdint>

#include <glib.h>

// The most threads that search at once: the search thread and up to 16 workers.
inline constexpr int CounterThreads = 17;

// The running thread's line in every ThreadCounter: 0 for the search thread and any other thread
// that is no worker, 1 to 16 for the workers, which set it when they start.
#ifdef G_OS_WIN32
// MinGW emulates thread_local through its pthread keys, with a spin lock and two calls saving the
// error code on every read; a GLib private is one TlsGetValue. Line 0 is the private's empty value.
inline GPrivate counterLineKey = G_PRIVATE_INIT(nullptr);

inline int counterLine()
{
    return GPOINTER_TO_INT(g_private_get(&counterLineKey));
}

inline void counterLineSet(int line)
{
    g_private_set(&counterLineKey, GINT_TO_POINTER(line));
}
#else
inline constinit thread_local int counterLineValue = 0;

inline int counterLine()
{
    return counterLineValue;
}

inline void counterLineSet(int line)
{
    counterLineValue = line;
}
#endif

// A count that every searching thread changes at every node or table write. Each thread adds on a
// cache line of its own, with a plain load and store instead of a locked add, so no line is written
// by two threads; a read sums the lines. Wrapping arithmetic: a decrement is the addition of its
// complement. A read while the threads count may miss their latest additions; once they have handed
// their results back it is exact.
template <typename T>
class ThreadCounter {
public:
    void add(T n)
    {
        std::atomic<T> &value = lines[counterLine()].value;
        value.store(T(value.load(relaxed) + n), relaxed);
    }

    void subtract(T n) { add(T(-n)); }

    T load() const
    {
        T sum = start.value.load(relaxed);
        for (const Line &line : lines)
            sum = T(sum + line.value.load(relaxed));
        return sum;
    }

    // Only while no thread counts.
    void store(T value)
    {
        for (Line &line : lines)
            line.value.store(0, relaxed);
        start.value.store(value, relaxed);
    }

private:
    static constexpr auto relaxed = std::memory_order_relaxed;
    static constexpr size_t CacheLine = 64;

    struct alignas(CacheLine) Line {
        std::atomic<T> value{0};
    };

    Line start;  // the value stored, to which the lines' counts add
    Line lines[CounterThreads];
};
