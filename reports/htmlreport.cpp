/*
 * Writes the HTML report as one document with four tables in fixed order: matching files, modified
 * files, files not found, and files with errors. Each table walks its own global record list, and
 * outside values pass through writeValueCell() on their way into a cell. The result of finish() is
 * the function's result on every path.
 */
#include "engine/run/checksum.h"
#include "engine/rundata.h"
#include "engine/system/replacingfile.h"
#include "reports/markupescape.h"
#include "reports/reports.h"
#include "reports/reporttexts.h"

#include <cstring>

using namespace ReportText;

namespace
{

// Paths, expected sums and error texts come from outside and are escaped; an
// expected sum is cut to 64 bytes first, as "%.64s" would.
void writeValueCell(ReplacingFile &out, const char *value, size_t limit = std::string::npos)
{
    // The escaped string is a temporary that lives until print() returns, so its pointer is valid
    // for the whole call.
    out.print(htmlTextCell, htmlEscaped(value, limit).c_str());
}

} // namespace

int writeHtmlReport(const char *path, const CancelFlag *cancel)
{
    ReplacingFile out(cancel);
    if (!out.open(path))
        return out.finish();
    out.write(htmlHeadStart);
    out.write(htmlHeadCharset);
    out.write(htmlHeadTitle);
    out.write(htmlH1Open);
    out.writePart(reportHeader);
    out.write(htmlH1Close);

    out.write(htmlOkTitle);
    out.write(htmlTableOpen);
    out.write(htmlOkHeadingRow);
    for (const IFI *record : OK_files) {
        // Asked before each row, so a row is either begun and closed or not begun at all. After a
        // break the closing markup calls below still run, and finish() settles the result.
        if (!out.next())
            break;
        out.write(htmlRowOpen);
        writeValueCell(out, record->fileName);
        // front() needs at least one expected sum in the record.
        writeValueCell(out, record->sums.front(), checksumDigits);
        out.write(htmlRowClose);
    }
    out.write(htmlTableClose);

    out.write(htmlModifiedTitle);
    out.write(htmlTableOpen);
    out.write(htmlModifiedHeadingRow);
    for (const IFI *record : int_err_files) {
        if (!out.next())
            break;
        out.write(htmlRowOpen);
        writeValueCell(out, record->fileName);
        writeValueCell(out, record->sums.front(), checksumDigits);
        // The current sum goes in without escaping, unlike the expected one above it.
        out.print(htmlSumCell, record->curSum);
        out.write(htmlRowClose);
    }
    out.write(htmlTableClose);

    out.write(htmlNotFoundTitle);
    out.write(htmlTableOpen);
    out.write(htmlNotFoundHeadingRow);
    for (const IFI *record : not_exists_files) {
        if (!out.next())
            break;
        out.write(htmlRowOpen);
        writeValueCell(out, record->fileName);
        out.write(htmlRowClose);
    }
    out.write(htmlTableClose);

    out.write(htmlErrorTitle);
    out.write(htmlTableOpen);
    out.write(htmlErrorHeadingRow);
    for (const IFI *record : err_files) {
        if (!out.next())
            break;
        out.write(htmlSplitRowOpen);
        writeValueCell(out, record->fileName);
        // strerror() may reuse its buffer; the text is copied while escaping, before the next
        // record asks for another.
        writeValueCell(out, strerror(record->error));
        out.write(htmlSplitRowClose);
    }
    out.write(htmlTableClose);

    out.write(htmlEnd);
    return out.finish();
}
