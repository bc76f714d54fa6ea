/*
 * Prints one line from the clock and uname; a negative fprintf result reaches the caller as
 * failure.
 */
#include "reports/reportheader.h"

#include "reports/reporttexts.h"

#include <ctime>
#include <sys/utsname.h>

int reportHeader(FILE *stream)
{
    char when[256] = {};
    time_t now = time(nullptr);
    struct tm local = {};
    // strftime returns 0 when the text doesn't fit and leaves the buffer unspecified.
    if (localtime_r(&now, &local) && strftime(when, sizeof when, "%a %d %b %Y %T", &local) == 0)
        when[0] = '\0';

    struct utsname host = {};
    if (uname(&host) != 0)
        host = utsname {};
    return fprintf(stream, ReportText::headerFormat, when, host.nodename, host.domainname);
}
