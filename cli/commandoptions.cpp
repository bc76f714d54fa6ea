#include "cli/commandoptions.h"

#include "cli/argparser.h"
#include "cli/messages.h"
#include "engine/terminalescape.h"
#include "engine/utf8.h"

#include <QRegExp>

namespace
{

enum CheckOption {
    Media,
    List,
    Mount,
    WindowFilters,
    Force,
    Ignore,
    AddForce,
    AddIgnore,
    NoFilters,
    Json,
    RunId,
    Jobs,
    Quiet,
    Status,
    Verbose,
    Warn,
    Strict,
    IgnoreMissing,
    Syslog,
    Help,
    Version,
    ShowFilters,
    Output,
    Trust,
    RequireSignature,
    UnlistedOption,
    WithModes,
    Events,
    Report, // Report + its kind: the option of reportKinds
};

const std::vector<OptionDef> checkOnlySpecs = {
    { "media", 0, true, Media },
    { "list", 0, true, List },
    { "mount", 0, false, Mount },
    { "window-filters", 0, false, WindowFilters },
    { "force", 0, true, Force },
    { "ignore", 0, true, Ignore },
    { "add-force", 0, true, AddForce },
    { "add-ignore", 0, true, AddIgnore },
    { "no-filters", 0, false, NoFilters },
    { "json", 0, true, Json },
    { "run-id", 0, true, RunId },
    { "jobs", 'j', true, Jobs },
    { "quiet", 'q', false, Quiet },
    { "status", 0, false, Status },
    { "verbose", 'v', false, Verbose },
    { "warn", 'w', false, Warn },
    { "strict", 0, false, Strict },
    { "ignore-missing", 0, false, IgnoreMissing },
    { "syslog", 0, false, Syslog },
    { "show-filters", 0, false, ShowFilters },
    { "unlisted", 0, false, UnlistedOption, true },
    { "events", 0, true, Events },
    { "help", 'h', false, Help },
    { "version", 0, false, Version },
    { "trust", 0, true, Trust },
    { "require-signature", 0, false, RequireSignature },
};

const std::vector<OptionDef> checkSpecs = [] {
    std::vector<OptionDef> specs = checkOnlySpecs;
    for (const ReportKindRow &row : reportKinds)
        specs.push_back({ row.option, 0, true, Report + row.kind });
    return specs;
}();

const std::vector<OptionDef> generateSpecs = {
    { "output", 'o', true, Output },
    { "with-modes", 0, false, WithModes },
    { "jobs", 'j', true, Jobs },
    { "help", 'h', false, Help },
    { "version", 0, false, Version },
};

QByteArray parseJobs(const ParsedOption &option, int *jobs)
{
    bool ok = !option.value.isEmpty();
    for (char c : option.value)
        ok = ok && c >= '0' && c <= '9';
    const int number = ok && option.value.size() <= 5 ? option.value.toInt() : 0;
    if (number < 1 || number > maxJobs)
        return "invalid number of jobs " + quoted(option.value) + " for " + option.name + " (1 to "
            + QByteArray::number(maxJobs) + ")";
    *jobs = number;
    return QByteArray();
}

QByteArray nonEmpty(const ParsedOption &option, QByteArray *target)
{
    if (option.value.isEmpty())
        return "option '" + option.name + "' needs a non-empty argument";
    *target = option.value;
    return QByteArray();
}

// The identifier goes into the JSON report as a string, for another program
// to compare: text of a sane length that a terminal shows as it is.
QByteArray parseRunId(const ParsedOption &option, QByteArray *runId)
{
    bool ok = !option.value.isEmpty() && option.value.size() <= maxRunIdSize && isValidUtf8(option.value);
    for (const QChar c : QString::fromUtf8(option.value))
        ok = ok && c.category() != QChar::Other_Control;
    if (!ok)
        return "option '" + option.name + "' needs 1 to " + QByteArray::number(maxRunIdSize)
            + " bytes of UTF-8 text without control characters";
    *runId = option.value;
    return QByteArray();
}

QByteArray parseUnlisted(const ParsedOption &option, UnlistedMode *mode)
{
    if (option.value.isNull() || option.value == "fail") {
        *mode = UnlistedMode::Fail;
        return QByteArray();
    }
    if (option.value == "warn") {
        *mode = UnlistedMode::Warn;
        return QByteArray();
    }
    return "invalid argument " + quoted(option.value) + " for '" + option.name + "' (valid: 'fail', 'warn')";
}

// A pattern given here is checked at once: an invalid one would silently match
// nothing and so filter nothing.
QByteArray addPattern(const ParsedOption &option, QStringList *list)
{
    const QString text = QString::fromLocal8Bit(option.value);
    const QRegExp expression(text, Qt::CaseSensitive, QRegExp::RegExp);
    if (!expression.isValid())
        return "invalid regular expression " + quoted(option.value) + " for " + option.name + ": "
            + expression.errorString().toLocal8Bit();
    list->append(text);
    return QByteArray();
}

} // namespace

QByteArray parseCheckOptions(int argc, char **argv, int first, CheckOptions *options)
{
    const ParsedArguments parsed = parseArguments(argc, argv, first, checkSpecs);
    if (!parsed.error.isEmpty())
        return parsed.error;
    // "check LIST" reads the list LIST, as "sha256sum -c LIST" does.
    if (parsed.operands.size() > 1)
        return "unexpected argument " + quoted(parsed.operands[1]) + " (check reads one LIST)";
    int quietness = 0; // 1 --quiet, 2 --status
    bool verbose = false;
    for (const ParsedOption &option : parsed.options) {
        QByteArray error;
        switch (option.id) {
        case Media:
            error = nonEmpty(option, &options->media);
            break;
        case List:
            error = nonEmpty(option, &options->list);
            break;
        case Mount:
            options->mount = true;
            break;
        case WindowFilters:
            options->windowFilters = true;
            break;
        case Force:
            options->forceGiven = true;
            error = addPattern(option, &options->force);
            break;
        case Ignore:
            options->ignoreGiven = true;
            error = addPattern(option, &options->ignore);
            break;
        case AddForce:
            error = addPattern(option, &options->addForce);
            break;
        case AddIgnore:
            error = addPattern(option, &options->addIgnore);
            break;
        case NoFilters:
            options->noFilters = true;
            break;
        case ShowFilters:
            options->showFilters = true;
            break;
        case Json:
            error = nonEmpty(option, &options->json);
            break;
        case RunId:
            error = parseRunId(option, &options->runId);
            break;
        case Jobs:
            error = parseJobs(option, &options->jobs);
            break;
        case Quiet:
            quietness = quietness > 1 ? quietness : 1;
            break;
        case Status:
            quietness = 2;
            break;
        case Verbose:
            verbose = true;
            break;
        case Warn:
            options->warn = true;
            break;
        case Strict:
            options->strict = true;
            break;
        case IgnoreMissing:
            options->ignoreMissing = true;
            break;
        case Syslog:
            options->syslog = true;
            break;
        case UnlistedOption:
            error = parseUnlisted(option, &options->unlisted);
            break;
        case Events:
            error = nonEmpty(option, &options->events);
            break;
        case Help:
            options->help = true;
            break;
        case Version:
            options->version = true;
            break;
        case Trust:
            options->trust.emplace_back();
            error = nonEmpty(option, &options->trust.back());
            break;
        case RequireSignature:
            options->requireSignature = true;
            break;
        default:
            error = nonEmpty(option, &options->reports[option.id - Report]);
            break;
        }
        if (!error.isEmpty())
            return error;
    }
    if (quietness > 0 && verbose)
        return QByteArray("options '--") + (quietness == 2 ? "status" : "quiet")
            + "' and '--verbose' exclude each other";
    options->printing = quietness == 2 ? Printing::Status
        : quietness == 1               ? Printing::Quiet
        : verbose                      ? Printing::Verbose
                                       : Printing::Normal;
    options->listIntact = verbose;
    if (!parsed.operands.empty()) {
        if (!options->list.isNull())
            return "a LIST and option '--list' exclude each other";
        if (parsed.operands.front().isEmpty())
            return "an empty LIST names no file";
        options->list = parsed.operands.front();
    }
    if (!options->list.isNull() && !options->media.isNull())
        return "options '--list' and '--media' exclude each other";
    if (!options->list.isNull() && options->mount)
        return "option '--mount' mounts the media point: use it with '--media', not with '--list'";
    if (options->noFilters && options->windowFilters)
        return "options '--no-filters' and '--window-filters' exclude each other";
    if (options->json == "-" && options->events == "-")
        return "options '--json -' and '--events -' exclude each other: standard output holds one of them";
    if (options->events == "-")
        options->printing = Printing::Status; // standard output holds the events alone
    if (options->json == "-" && options->printing != Printing::Status)
        options->printing = Printing::Status; // standard output holds the JSON document alone
    return QByteArray();
}

QByteArray parseGenerateOptions(int argc, char **argv, int first, GenerateOptions *options)
{
    const ParsedArguments parsed = parseArguments(argc, argv, first, generateSpecs);
    if (!parsed.error.isEmpty())
        return parsed.error;
    for (const ParsedOption &option : parsed.options) {
        QByteArray error;
        switch (option.id) {
        case Output:
            error = nonEmpty(option, &options->output);
            break;
        case WithModes:
            options->withModes = true;
            break;
        case Jobs:
            error = parseJobs(option, &options->jobs);
            break;
        case Help:
            options->help = true;
            break;
        case Version:
            options->version = true;
            break;
        }
        if (!error.isEmpty())
            return error;
    }
    options->paths = parsed.operands;
    for (const QByteArray &path : options->paths) {
        if (path.isEmpty())
            return "an empty PATH names no file";
    }
    if (options->paths.empty() && !options->help && !options->version)
        return "no PATH given";
    return QByteArray();
}

void effectiveFilters(const CheckOptions &options, const QStringList &startForce,
    const QStringList &startIgnore, QStringList *force, QStringList *ignore)
{
    const QStringList baseForce = options.noFilters ? QStringList() : startForce;
    const QStringList baseIgnore = options.noFilters ? QStringList() : startIgnore;
    *force = (options.forceGiven ? options.force : baseForce) + options.addForce;
    *ignore = (options.ignoreGiven ? options.ignore : baseIgnore) + options.addIgnore;
}
