#include "cli/commandoptions.h"

#include "cli/argparser.h"

#include <QRegExp>

namespace
{

enum CheckOption {
    Media,
    Mount,
    Force,
    Ignore,
    AddForce,
    AddIgnore,
    NoFilters,
    Txt,
    Html,
    Xml,
    Jobs,
    Quiet,
    Verbose,
    Help,
    Output,
};

const std::vector<OptionDef> checkSpecs = {
    { "media", 0, true, Media },
    { "mount", 0, false, Mount },
    { "force", 0, true, Force },
    { "ignore", 0, true, Ignore },
    { "add-force", 0, true, AddForce },
    { "add-ignore", 0, true, AddIgnore },
    { "no-filters", 0, false, NoFilters },
    { "txt", 0, true, Txt },
    { "html", 0, true, Html },
    { "xml", 0, true, Xml },
    { "jobs", 'j', true, Jobs },
    { "quiet", 'q', false, Quiet },
    { "verbose", 'v', false, Verbose },
    { "help", 'h', false, Help },
};

const std::vector<OptionDef> generateSpecs = {
    { "output", 'o', true, Output },
    { "jobs", 'j', true, Jobs },
    { "help", 'h', false, Help },
};

QByteArray parseJobs(const ParsedOption &option, int *jobs)
{
    bool ok = !option.value.isEmpty();
    for (char c : option.value)
        ok = ok && c >= '0' && c <= '9';
    const int number = ok && option.value.size() <= 5 ? option.value.toInt() : 0;
    if (number < 1 || number > maxJobs)
        return "invalid number of jobs '" + option.value + "' for " + option.name + " (1 to "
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

// A pattern given here is checked at once: an invalid one would silently match
// nothing and so filter nothing.
QByteArray addPattern(const ParsedOption &option, QStringList *list)
{
    const QString text = QString::fromLocal8Bit(option.value);
    const QRegExp expression(text, Qt::CaseSensitive, QRegExp::RegExp);
    if (!expression.isValid())
        return "invalid regular expression '" + option.value + "' for " + option.name + ": "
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
    if (!parsed.operands.empty())
        return "unexpected argument '" + parsed.operands.front() + "'";
    bool quiet = false;
    for (const ParsedOption &option : parsed.options) {
        QByteArray error;
        switch (option.id) {
        case Media:
            error = nonEmpty(option, &options->media);
            break;
        case Mount:
            options->mount = true;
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
        case Txt:
            error = nonEmpty(option, &options->txt);
            break;
        case Html:
            error = nonEmpty(option, &options->html);
            break;
        case Xml:
            error = nonEmpty(option, &options->xml);
            break;
        case Jobs:
            error = parseJobs(option, &options->jobs);
            break;
        case Quiet:
            quiet = true;
            break;
        case Verbose:
            options->verbosity = options->verbosity < 2 ? options->verbosity + 1 : 2;
            break;
        case Help:
            options->help = true;
            break;
        }
        if (!error.isEmpty())
            return error;
    }
    if (quiet && options->verbosity > 0)
        return "options '--quiet' and '--verbose' exclude each other";
    if (quiet)
        options->verbosity = -1;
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
        case Jobs:
            error = parseJobs(option, &options->jobs);
            break;
        case Help:
            options->help = true;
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
    if (options->paths.empty() && !options->help)
        return "no PATH given";
    return QByteArray();
}

void effectiveFilters(const CheckOptions &options, const QStringList &savedForce,
    const QStringList &savedIgnore, QStringList *force, QStringList *ignore)
{
    const QStringList startForce = options.noFilters ? QStringList() : savedForce;
    const QStringList startIgnore = options.noFilters ? QStringList() : savedIgnore;
    *force = (options.forceGiven ? options.force : startForce) + options.addForce;
    *ignore = (options.ignoreGiven ? options.ignore : startIgnore) + options.addIgnore;
}
