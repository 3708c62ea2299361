/*
 * The message calls hand back the caller's own strings: each wider variant drops its domain or
 * category, which leaves the message itself or a choice between singular and plural.
 */
#include "libintl.h"

char *gettext(const char *message)
{
    /* The cast drops const for the interface; the result is still the caller's string, not to be
       written or freed. */
    return (char *)message;
}

char *dgettext(const char *domain, const char *message)
{
    (void)domain;
    return (char *)message;
}

char *dcgettext(const char *domain, const char *message, int category)
{
    (void)category;
    return dgettext(domain, message);
}

char *ngettext(const char *singular, const char *plural, unsigned long count)
{
    /* English rule: 1 takes the singular, 0 and 2 the plural. */
    return (char *)(count == 1 ? singular : plural);
}

char *dngettext(const char *domain, const char *singular, const char *plural, unsigned long count)
{
    (void)domain;
    return ngettext(singular, plural, count);
}

char *dcngettext(const char *domain, const char *singular, const char *plural, unsigned long count, int category)
{
    (void)category;
    return dngettext(domain, singular, plural, count);
}

/* No catalogue is ever bound: the domain stays the one asked for, and nothing is looked up. */
char *textdomain(const char *domain)
{
    return (char *)(domain ? domain : "messages");
}

char *bindtextdomain(const char *domain, const char *directory)
{
    (void)domain;
    return (char *)directory;
}

char *bind_textdomain_codeset(const char *domain, const char *codeset)
{
    (void)domain;
    return (char *)codeset;
}
