/*
 * Writes the XML report from the same four lists as the text report, but leaves out the element of
 * an empty list. Values put between quotes as attributes pass through attribute() where they come
 * from outside. A loop stopped by next() still falls through to the closing tags and to finish(),
 * whose result is the writer's result.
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

// Paths, expected sums and error texts come from outside; the escaping keeps the
// document well-formed whatever their bytes. An expected sum is cut to 64 bytes
// first, as "%.64s" would.
std::string attribute(const char *value, size_t limit = std::string::npos)
{
    // The limit counts bytes of the unescaped value. Cutting after the escaping could split an
    // entity: a sum with '&' as its 64th byte would end in a bare "&" instead of "&amp;".
    return xmlAttributeEscaped(value, limit);
}

} // namespace

int writeXmlReport(const char *path, const CancelFlag *cancel)
{
    ReplacingFile out(cancel);
    if (!out.open(path))
        return out.finish();
    out.write(xmlDeclaration);
    out.write(xmlReportOpen);

    if (!OK_files.empty()) {
        out.write(xmlOkOpen);
        for (const IFI *record : OK_files) {
            if (!out.next())
                break;
            out.write(xmlFileOpen);
            // The escaped string is a temporary that lives until the end of this statement, long
            // enough for print() to use its c_str().
            out.print("filename=\"%s\" ", attribute(record->fileName).c_str());
            out.print("gostsumorig=\"%s\"", attribute(record->sums.front(), checksumDigits).c_str());
            out.write(xmlFileClose);
        }
        out.write(xmlOkClose);
    }

    if (!int_err_files.empty()) {
        out.write(xmlModifiedOpen);
        for (const IFI *record : int_err_files) {
            if (!out.next())
                break;
            out.write(xmlFileOpen);
            out.print("filename=\"%s\" ", attribute(record->fileName).c_str());
            out.print("gostsumorig=\"%s\" ", attribute(record->sums.front(), checksumDigits).c_str());
            // The current sum is printed directly; the format does the cut to 64 bytes.
            out.print("gostsumcur=\"%.64s\"", record->curSum);
            out.write(xmlFileClose);
        }
        out.write(xmlModifiedClose);
    }

    if (!not_exists_files.empty()) {
        out.write(xmlNotFoundOpen);
        for (const IFI *record : not_exists_files) {
            if (!out.next())
                break;
            out.write(xmlFileOpen);
            out.print("filename=\"%s\"", attribute(record->fileName).c_str());
            out.write(xmlFileClose);
        }
        out.write(xmlNotFoundClose);
    }

    if (!err_files.empty()) {
        out.write(xmlErrorOpen);
        for (const IFI *record : err_files) {
            if (!out.next())
                break;
            out.write(xmlFileOpen);
            out.print("filename=\"%s\" ", attribute(record->fileName).c_str());
            // The system's error text is escaped like a path, since it too stands between quotes.
            out.print("error=\"%s\"", attribute(strerror(record->error)).c_str());
            out.write(xmlFileClose);
        }
        out.write(xmlErrorClose);
    }

    out.write(xmlReportClose);
    return out.finish();
}
