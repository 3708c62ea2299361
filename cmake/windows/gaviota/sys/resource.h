/* The one use Gaviota's prober makes of <sys/resource.h>, which Windows lacks: how many files a
 * process may open at once, here the C library's limit on open streams. */
#ifndef SYS_RESOURCE_H
#define SYS_RESOURCE_H

#include <stdio.h>

#define RLIMIT_NOFILE 7

struct rlimit {
    long rlim_cur;
    long rlim_max;
};

static inline int getrlimit(int resource, struct rlimit *limit)
{
    (void)resource;
    limit->rlim_cur = limit->rlim_max = _getmaxstdio();
    return 0;
}

#endif
