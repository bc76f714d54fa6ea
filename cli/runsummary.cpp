/*
 * Gathers the counts of a finished check from the engine's shared result lists, words them as one
 * line and reduces them to an exit status. summaryOfRun() reads those lists without locking, so it
 * is called only after the workers have ended. It leaves the mode, unlisted and signature fields
 * at their defaults; the caller fills them in before summaryLine() and checkVerdict() read the
 * struct.
 */
#include "cli/runsummary.h"

#include "cli/cliexit.h"
#include "engine/rundata.h"

RunSummary summaryOfRun(uint64_t listed, uint64_t malformedLines, uint64_t malformedSums)
{
    RunSummary summary;
    summary.listed = listed;
    // What is left in files passed the filters: 100 listed with 90 left gives 10 dropped. The
    // subtraction is unsigned, so files must not hold more than listed.
    summary.dropped = listed - files.size();
    summary.checked = count_checked;
    summary.intact = OK_files.size();
    summary.modified = int_err_files.size();
    summary.notFound = not_exists_files.size();
    summary.errors = err_files.size();
    summary.malformedLines = malformedLines;
    summary.malformedSums = malformedSums;
    return summary;
}

QByteArray summaryLine(const RunSummary &summary)
{
    const auto n = [](uint64_t value) { return QByteArray::number(qulonglong(value)); };
    // "1 error", "2 errors": the two counts whose words take a plural.
    const auto counted = [&](uint64_t value, const char *one, const char *many) {
        return n(value) + ' ' + (value == 1 ? one : many);
    };
    return "listed " + n(summary.listed) + ", dropped " + n(summary.dropped) + ", checked "
        + n(summary.checked) + ": " + n(summary.intact) + " intact, " + n(summary.modified) + " modified, "
        + n(summary.notFound) + " not found, " + counted(summary.errors, "error", "errors") + ", "
        + counted(summary.malformedLines, "malformed line", "malformed lines")
        // Told only when there are, so that the usual line keeps its form.
        + (summary.malformedSums == 0
                ? QByteArray()
                : ", " + counted(summary.malformedSums, "malformed checksum", "malformed checksums"))
        + (summary.modesRecorded ? ", " + counted(summary.modeChanges, "mode change", "mode changes")
                                 : QByteArray())
        + (summary.unlistedSought ? ", " + n(summary.unlisted) + " unlisted" : QByteArray())
        + (summary.directoriesNotRead == 0 ? QByteArray()
                                           : ", "
                    + counted(summary.directoriesNotRead, "directory not read", "directories not read"))
        + (summary.listSignature.isEmpty() ? QByteArray() : "; " + summary.listSignature) + "\n";
}

int checkVerdict(const RunSummary &summary, const CheckOptions &options)
{
    // The order of the tests ranks the outcomes: malformed input under strict hides everything
    // after it, and a modified file outranks an error.
    if (options.strict && (summary.malformedLines > 0 || summary.malformedSums > 0))
        return ExitMalformed;
    // With ignoreMissing, 5 checked of which 5 were not found leave 0, so the run ends as nothing
    // checked instead of intact.
    const uint64_t counted = options.ignoreMissing ? summary.checked - summary.notFound : summary.checked;
    if (counted == 0)
        return ExitNothingChecked;
    // --unlisted=warn tells what lies beside the listed files without failing.
    const bool unlistedCount = options.unlisted == UnlistedMode::Fail;
    if (summary.modified > 0 || summary.modeChanges > 0 || (unlistedCount && summary.unlisted > 0))
        return ExitModified;
    if (summary.errors > 0 || (!options.ignoreMissing && summary.notFound > 0)
        || (unlistedCount && summary.directoriesNotRead > 0))
        return ExitIncomplete;
    return ExitIntact;
}
