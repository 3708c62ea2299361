#pragma once

#include <cstdlib>

// The value of a command-line word that is a whole decimal number from min to max; false for any
// other word.
inline bool argumentNumber(const char *text, int min, int max, int *value)
{
    char *end;
    long number = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || number < min || number > max)
        return false;
    *value = int(number);
    return true;
}
