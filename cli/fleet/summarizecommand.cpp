#include "cli/fleet/summarizecommand.h"

#include "cli/argparser.h"
#include "cli/cliexit.h"
#include "cli/fleet/fleetsummary.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/optiontable.h"
#include "cli/standardoutput.h"
#include "engine/system/replacingfile.h"
#include "engine/system/terminalescape.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

const OptionRows<SummarizeOptions> &summarizeRows()
{
    static const OptionRows<SummarizeOptions> rows = {
        { "html", 0, "FILE", "also write the table and the problem files to FILE\nas an HTML page",
            [](const ParsedOption &option, SummarizeOptions *options) {
                if (option.value.isEmpty())
                    return "option '" + option.name + "' needs a non-empty argument";
                options->html = option.value;
                return QByteArray();
            } },
        helpRow<SummarizeOptions>(),
        versionRow<SummarizeOptions>(),
    };
    return rows;
}

// A report is a few hundred bytes per listed file that is not intact; this
// leaves room for millions of them and keeps a stray huge file out of memory.
constexpr qint64 maxReportSize = qint64(1) << 30;

QByteArray printable(const QByteArray &text)
{
    bool escaped = false;
    return escapedName(text, &escaped);
}

// A file as the system knows it, whatever path names it.
using FileIdentity = std::pair<dev_t, ino_t>;

// The content of a report file, or why it could not be had; *identity when
// the file could be opened.
QByteArray readReportFile(const QByteArray &path, QByteArray *content, FileIdentity *identity)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "cannot open: " + systemError(errno);
    struct stat status;
    QByteArray problem;
    const bool statted = fstat(fd, &status) == 0;
    if (statted)
        *identity = { status.st_dev, status.st_ino };
    if (!statted)
        problem = "cannot open: " + systemError(errno);
    else if (!S_ISREG(status.st_mode))
        problem = "not a regular file";
    else if (status.st_size > maxReportSize)
        problem = "too large for a report (" + QByteArray::number(qlonglong(status.st_size)) + " bytes)";
    while (problem.isEmpty()) {
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && content->size() + n <= maxReportSize)
            content->append(buffer, int(n));
        else if (n > 0)
            problem = "too large for a report";
        else if (n == 0)
            break;
        else if (errno != EINTR)
            problem = "cannot read: " + systemError(errno);
    }
    close(fd);
    return problem;
}

// The report files an operand names: itself, or the *.json files of a
// directory (not its subdirectories), sorted by name.
std::vector<QByteArray> reportFiles(const QByteArray &operand)
{
    struct stat status;
    if (stat(operand.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return { operand };
    const QDir directory(QFile::decodeName(operand));
    const QStringList names = directory.entryList(
        { QStringLiteral("*.json") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    std::vector<QByteArray> files;
    for (const QString &name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        if (operand == ".")
            files.push_back(encoded);
        else
            files.push_back(operand + (operand.endsWith('/') ? "" : "/") + encoded);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool writePage(const QByteArray &path, const QByteArray &page)
{
    ReplacingFile file(&interruptFlag());
    file.open(path.constData());
    file.write(page.constData(), size_t(page.size()));
    if (file.finish() == ReportWritten)
        return true;
    if (!interrupted())
        complain("cannot write report " + quoted(path) + ": " + systemError(errno));
    return false;
}

} // namespace

QByteArray parseSummarizeOptions(int argc, char **argv, int first, SummarizeOptions *options)
{
    return parseOptionsAndNames(argc, argv, first, summarizeRows(), "REPORT", options, &options->reports);
}

int runSummarize(const SummarizeOptions &options)
{
    int status = ExitIntact;
    std::vector<FleetReport> reports;
    // A file named twice (a directory and a file in it, two spellings of one
    // path, hard links) is one report.
    std::set<FileIdentity> seen;
    for (const QByteArray &operand : options.reports) {
        const std::vector<QByteArray> files = reportFiles(operand);
        if (files.empty()) {
            complain("no reports (*.json) in " + quoted(operand));
            status = ExitFailure;
        }
        for (const QByteArray &file : files) {
            if (interrupted()) {
                complain("interrupted");
                return ExitInterrupted;
            }
            FleetReport report;
            report.source = file;
            QByteArray content;
            FileIdentity identity {};
            report.unusable = readReportFile(file, &content, &identity);
            if (identity != FileIdentity {} && !seen.insert(identity).second)
                continue;
            report.digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
            if (report.unusable.isEmpty())
                report.unusable = readHostReport(content, &report.report);
            if (!report.unusable.isEmpty())
                complain(printable(file) + ": " + printable(report.unusable));
            reports.push_back(report);
        }
    }
    if (reports.empty()) {
        complain("no reports to summarize");
        return ExitFailure;
    }

    const FleetView view = fleetView(reports);
    status = worseExitStatus(status, fleetExitStatus(reports));
    // Of reports that are one run, all but one stand for a host whose verdict is unknown.
    for (const SameRun &run : view.sameRuns) {
        complain(run.title + ": " + run.sources.join(", ") + ": at most one is its host's own report");
        status = worseExitStatus(status, ExitFailure);
    }
    if (!options.html.isNull() && !writePage(options.html, fleetHtml(view))) {
        if (interrupted()) {
            complain("interrupted");
            return ExitInterrupted;
        }
        status = ExitFailure;
    }
    if (!printOut(fleetText(view))) {
        if (!readerWentAway())
            complain("cannot write to standard output: " + systemError(outputError()));
        status = ExitFailure;
    }
    return status;
}

QByteArray summarizeOptionsHelp()
{
    return optionsHelp(summarizeRows());
}
