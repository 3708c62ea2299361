/* A stand-in for GNU libintl, for GLib built without translations: every call returns the
 * message it is given, in the source's language. */
#ifndef LIBINTL_H
#define LIBINTL_H

#include <locale.h>

/* The category GNU libintl adds where the C library has none (Windows). */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

#ifdef __cplusplus
extern "C" {
#endif

char *gettext(const char *message);
char *dgettext(const char *domain, const char *message);
char *dcgettext(const char *domain, const char *message, int category);
char *ngettext(const char *singular, const char *plural, unsigned long count);
char *dngettext(const char *domain, const char *singular, const char *plural, unsigned long count);
char *dcngettext(const char *domain, const char *singular, const char *plural, unsigned long count, int category);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *directory);
char *bind_textdomain_codeset(const char *domain, const char *codeset);

#ifdef __cplusplus
}
#endif

#endif
