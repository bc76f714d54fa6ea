/*
 * Writes the plain text report in one pass over the four result lists, with ReplacingFile holding
 * the output and any failure. The titles and headings are written even for an empty list. When
 * next() turns false, its loop stops and the code runs on to finish(), which gives the verdict, so
 * no other call is tested except open().
 */
#include "engine/rundata.h"
#include "engine/system/replacingfile.h"
#include "reports/reports.h"
#include "reports/reporttexts.h"

#include <cstring>

using namespace ReportText;

int writeTextReport(const char *path, const CancelFlag *cancel)
{
    ReplacingFile out(cancel);
    if (!out.open(path))
        return out.finish();
    out.writePart(reportHeader);

    out.write(textOkTitle);
    out.write(textOkHeading);
    for (const IFI *record : OK_files) {
        if (!out.next())
            break;
        out.print("%s\t", record->fileName);
        // Only the first expected sum is shown, cut to 64 bytes.
        out.print("%.64s\n", record->sums.front());
    }

    out.write(textModifiedTitle);
    out.write(textModifiedHeading);
    for (const IFI *record : int_err_files) {
        if (!out.next())
            break;
        out.print("%s\t", record->fileName);
        out.print("%.64s\t", record->curSum);
        out.print("%.64s\n", record->sums.front());
    }

    out.write(textNotFoundTitle);
    out.write(textNotFoundHeading);
    for (const IFI *record : not_exists_files) {
        if (!out.next())
            break;
        out.print("%s\n", record->fileName);
    }

    out.write(textErrorTitle);
    out.write(textErrorHeading);
    for (const IFI *record : err_files) {
        if (!out.next())
            break;
        out.print("%s\t", record->fileName);
        // The record holds an errno value, put into words here.
        out.print("%s\n", strerror(record->error));
    }
    return out.finish();
}
