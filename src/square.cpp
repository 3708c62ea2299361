#include "square.h"

#include <glib.h>

void squareToString(int square, char *text)
{
    text[0] = char('a' + squareFile(square));
    text[1] = char('1' + squareRank(square));
    text[2] = '\0';
}

// The offending character is printed with %.1s: at the end of the text it is the terminator,
// which %c would put into the message and so cut it short.
int stringToSquare(const char *text)
{
    if (text[0] < 'a' || text[0] > 'h')
        g_error("Wrong char (%.1s)!\n", text);
    if (text[1] < '1' || text[1] > '8')
        g_error("Wrong char (%.1s)!\n", text + 1);
    return (text[0] - 'a') + 8 * (text[1] - '1');
}
