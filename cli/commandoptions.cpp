/*
 * Turns the arguments of a check or of a list generation into CheckOptions or GenerateOptions, and
 * builds the help texts from the same option tables. A table row joins an option's name and help
 * to a small function that tests the value and stores it. The two parse functions scan the
 * arguments, let the rows store what was given, and only then refuse combinations that contradict
 * each other, so the order on the command line does not matter to those tests. Errors travel as
 * message text, with an empty QByteArray for success; after an error the options may be partly
 * filled. effectiveFilters later merges the stored patterns with the lists the caller starts from.
 */
#include "cli/commandoptions.h"

#include "cli/argparser.h"
#include "cli/messages.h"
#include "cli/optiontable.h"
#include "engine/list/pathfilter.h"
#include "engine/system/terminalescape.h"
#include "engine/system/utf8.h"

#include <QRegExp>

namespace
{

// An empty value, a non-digit and an overlong number all end as number 0, so the one range test
// below refuses them together. *jobs is written only on success.
QByteArray parseJobs(const ParsedOption &option, int *jobs)
{
    // The digits are tested by hand because toInt alone would also take a sign: "+4" is refused
    // here.
    bool ok = !option.value.isEmpty();
    for (char c : option.value)
        ok = ok && c >= '0' && c <= '9';
    // Five digits reach 99999 at most, so toInt cannot overflow. The limit counts characters, not
    // the value: "00008" gives 8, while "000008" is refused.
    const int number = ok && option.value.size() <= 5 ? option.value.toInt() : 0;
    if (number < 1 || number > maxJobs)
        return "invalid number of jobs " + quoted(option.value) + " for " + option.name + " (1 to "
            + QByteArray::number(maxJobs) + ")";
    *jobs = number;
    return QByteArray();
}

// Leaves *target as it was when the value is empty. What it stores is therefore never null, and
// parseCheckOptions relies on that: it tells by isNull() whether --list or --media was given.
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
    // The size is counted in bytes, not characters, so a text of two-byte letters may hold only
    // half as many of them.
    bool ok = !option.value.isEmpty() && option.value.size() <= maxRunIdSize && isValidUtf8(option.value);
    // Other_Control covers tab, newline, escape and DEL as well as the C1 range, so "run 7" passes
    // and the same text with a trailing newline does not.
    for (const QChar c : QString::fromUtf8(option.value))
        ok = ok && c.category() != QChar::Other_Control;
    if (!ok)
        return "option '" + option.name + "' needs 1 to " + QByteArray::number(maxRunIdSize)
            + " bytes of UTF-8 text without control characters";
    *runId = option.value;
    return QByteArray();
}

// A null value, meaning the option came without an argument, chooses Fail just as "fail" does. An
// empty value that is not null matches neither word and ends in the error.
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
    // This expression serves only for the test and the error text; what is kept is the pattern's
    // text. Building it with filterExpression keeps the test to the filter's own syntax.
    const QRegExp expression = filterExpression(text);
    if (!expression.isValid())
        return "invalid regular expression " + quoted(option.value) + " for " + option.name + ": "
            + expression.errorString().toLocal8Bit();
    // Appending lets a repeated option add patterns in the order given, where nonEmpty would
    // overwrite the earlier value.
    list->append(text);
    return QByteArray();
}

// The row of the first report kind's option; the others follow in their order.
int firstReportRow = 0;

// What the options of a check set, with the two that decide the printing.
struct CheckParse {
    // Points at the caller's options, so the rows write straight into them; the two fields below
    // are only notes that parseCheckOptions turns into a Printing value.
    CheckOptions *options;
    int quietness = 0; // 1 --quiet, 2 --status
    bool verbose = false;
};

// Builds the table once, on the first call, and hands out the same rows afterwards. Building it
// also sets firstReportRow, which the report rows read when they are applied; they can only be
// reached through this table, so the value is set by then.
const OptionRows<CheckParse> &checkRows()
{
    using P = const ParsedOption &;
    static const OptionRows<CheckParse> rows = [] {
        // The rows come in three batches because the report rows in the middle are made from
        // reportKinds. A row's fourth text is a heading for the rows from there on, so a row moved
        // past such a text changes section.
        OptionRows<CheckParse> rows = {
            { "list", 'c', "FILE",
                "read the checksum list FILE ('-': standard input; a\nFIFO or a pipe, such as <(cmd), too); "
                "a LIST operand\nis the same",
                [](P o, CheckParse *c) { return nonEmpty(o, &c->options->list); }, "\nThe list:\n" },
            { "media", 0, "DIR", "read DIR/gostsums.txt (default: /media/cdrom)",
                [](P o, CheckParse *c) { return nonEmpty(o, &c->options->media); } },
            { "mount", 0, nullptr,
                "run 'mount DIR' before reading the list and\n'umount DIR' right after it, whether or not "
                "the\nlist could be read (not with --list)",
                [](P, CheckParse *c) { return c->options->mount = true, QByteArray(); } },
            { "warn", 'w', nullptr,
                "name every malformed line of the list on standard\nerror: LIST:LINE: skipped: REASON, "
                "every line\nwhose checksum is not 64 lowercase hex digits or\nwhose path starts with '*' "
                "(another tool's\nbinary-mode marker), and every listed link intact\nonly by its target's sums",
                [](P, CheckParse *c) { return c->options->warn = true, QByteArray(); } },
            { "strict", 0, nullptr, "fail with status 5 when the list has malformed lines\nor checksums",
                [](P, CheckParse *c) { return c->options->strict = true, QByteArray(); } },
            { "ignore-missing", 0, nullptr,
                "leave files not found out of the lines, the system\nlog and the verdict",
                [](P, CheckParse *c) { return c->options->ignoreMissing = true, QByteArray(); } },
            { "unlisted", 0, "warn",
                "read every directory that holds a listed file and\nreport what the list does not name and "
                "the filters\n"
                "keep: \"NAME: UNLISTED\" (\"UNLISTED setuid\", a kind\nin parentheses, a directory once "
                "with the number of\n"
                "files below), \"NAME: NOT READ (reason)\" for a\ndirectory that cannot be read; they fail "
                "the check\n"
                "(status 1, 2 for a directory not read) unless =warn",
                [](P o, CheckParse *c) { return parseUnlisted(o, &c->options->unlisted); },
                "\nBeside the list:\n", true },
            { "trust", 0, "FILE",
                "trust the certificates or the keyring (*.gpg) in FILE\ninstead of the directory; repeatable",
                [](P o, CheckParse *c) {
                    // nonEmpty writes through a pointer, so the element must exist before the
                    // call. Each --trust thus adds an entry of its own instead of replacing the
                    // one before.
                    c->options->trust.emplace_back();
                    return nonEmpty(o, &c->options->trust.back());
                },
                "\nThe list's signature, LIST.p7s (CMS: GOST R 34.10-2012, RSA...) or LIST.sig\n"
                "or LIST.asc (OpenPGP), is checked over the bytes read whenever a trust anchor\n"
                "is set up in /etc/kavu/trusted-lists (certificates *.pem, *.crt, keyrings\n"
                "*.gpg, all owned by root): then no file is checked unless it holds.\n" },
            { "require-signature", 0, nullptr, "fail with status 6 unless a trusted signature holds",
                [](P, CheckParse *c) { return c->options->requireSignature = true, QByteArray(); } },
            { "window-filters", 0, nullptr, "start from the window's saved lists instead",
                [](P, CheckParse *c) { return c->options->windowFilters = true, QByteArray(); },
                "\nFilters: a file is dropped when an ignore pattern matches its whole path and\nno force "
                "pattern does. The lists start as the built-in default lists, the\nsame whoever runs the "
                "check.\n" },
            { "force", 0, "RE",
                "use RE as a force pattern; repeatable; the patterns\ngiven REPLACE the force list started "
                "from",
                [](P o, CheckParse *c) {
                    // The flag, not the list's content, tells effectiveFilters to drop the
                    // starting force list. --add-force leaves it unset, and so keeps that list.
                    c->options->forceGiven = true;
                    return addPattern(o, &c->options->force);
                } },
            { "ignore", 0, "RE", "the same for the ignore list",
                [](P o, CheckParse *c) {
                    // Separate from forceGiven, so --ignore replaces the ignore list alone and the
                    // force list keeps its start.
                    c->options->ignoreGiven = true;
                    return addPattern(o, &c->options->ignore);
                } },
            { "add-force", 0, "RE", "add RE to the force list in effect; repeatable",
                [](P o, CheckParse *c) { return addPattern(o, &c->options->addForce); } },
            { "add-ignore", 0, "RE", "add RE to the ignore list in effect; repeatable",
                [](P o, CheckParse *c) { return addPattern(o, &c->options->addIgnore); } },
            { "no-filters", 0, nullptr, "start from two empty lists",
                [](P, CheckParse *c) { return c->options->noFilters = true, QByteArray(); } },
            { "show-filters", 0, nullptr,
                "print the lists in effect (\"force RE\" and \"ignore RE\"\nlines) and exit without "
                "hashing; with a list named\n(LIST, --list or --media) standard error tells how\nmany of "
                "its files these lists drop",
                [](P, CheckParse *c) { return c->options->showFilters = true, QByteArray(); } },
        };
        // A report kind's option, as the table of kinds names it.
        firstReportRow = int(rows.size());
        // The setter finds its slot as o.id minus firstReportRow, which needs o.id to be the row's
        // index and these rows to stay together in the order of reportKinds. With the 16 rows
        // above, row 16 fills reports[0] and row 17 fills reports[1]. Rows added to the first
        // batch are counted by rows.size(); a row put between the report rows would shift the
        // slots.
        for (const ReportKindRow &kind : reportKinds) {
            rows.push_back({ kind.option, 0, "FILE",
                QByteArray("write the ") + kind.name + " to FILE, as the window does",
                [](P o, CheckParse *c) { return nonEmpty(o, &c->options->reports[o.id - firstReportRow]); },
                kind.kind == 0
                    ? "\nReports (an existing file is replaced only once its new report is complete):\n"
                    : "" });
        }
        // These rows follow the report rows, so adding or removing one here leaves the report
        // indexes alone.
        const OptionRows<CheckParse> more = {
            { "json", 0, "FILE",
                "write the results as one JSON document to FILE, also\nwhen the run fails ('-': standard "
                "output, which then\nholds the document alone)",
                [](P o, CheckParse *c) { return nonEmpty(o, &c->options->json); } },
            { "run-id", 0, "ID",
                "write ID into the JSON report as its runId: an\nidentifier of this one run, for the caller "
                "to find\nits own report again (UTF-8 text without control\ncharacters, at most 1024 bytes); "
                "without it the\nreport gets a random one",
                [](P o, CheckParse *c) { return parseRunId(o, &c->options->runId); } },
            { "syslog", 0, nullptr, "send the summary and the problem lines to syslog",
                [](P, CheckParse *c) { return c->options->syslog = true, QByteArray(); } },
            { "events", 0, "FILE",
                "append the run to FILE as JSON events, one per line\n(start, one per problem, end; '-': "
                "standard output,\n"
                "which then holds them alone)",
                [](P o, CheckParse *c) { return nonEmpty(o, &c->options->events); } },
            { "verbose", 'v', nullptr,
                "also print a line for every intact file; -vv is the\nsame; with --json, list the intact "
                "files there too",
                [](P, CheckParse *c) { return c->verbose = true, QByteArray(); }, "\nOutput:\n" },
            { "quiet", 'q', nullptr, "print only the lines of the files not intact",
                [](P, CheckParse *c) {
                    // --quiet must not weaken an earlier --status: "--status --quiet" stays at 2,
                    // and "--quiet --status" reaches 2 as well.
                    c->quietness = c->quietness > 1 ? c->quietness : 1;
                    return QByteArray();
                } },
            { "status", 0, nullptr, "print nothing: the exit status tells",
                [](P, CheckParse *c) { return c->quietness = 2, QByteArray(); } },
            { "jobs", 'j', "N",
                "check with N workers, 1 to 1024 (default: one per\nprocessor this process may run on, as "
                "nproc\ncounts them; the window counts the machine's)",
                [](P o, CheckParse *c) { return parseJobs(o, &c->options->jobs); } },
            { "help", 'h', nullptr, "display this help and exit",
                [](P, CheckParse *c) { return c->options->help = true, QByteArray(); } },
            { "version", 0, nullptr, "output version information and exit",
                [](P, CheckParse *c) { return c->options->version = true, QByteArray(); } },
        };
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    }();
    return rows;
}

// KEY[,CERT]: a comma in KEY needs the CERT part, as the last comma divides.
QByteArray parseSigner(const ParsedOption &option, GenerateOptions *options)
{
    // Dividing at the last comma lets a key's name contain one: "my,key.pem,cert.pem" gives the
    // key "my,key.pem" and the certificate "cert.pem". By the same rule "my,key.pem" alone is read
    // as key "my" with certificate "key.pem".
    const int comma = option.value.lastIndexOf(',');
    options->signKey = comma < 0 ? option.value : option.value.left(comma);
    // Without a comma the certificate stays null, the case where KEY holds both parts.
    options->signCertificate = comma < 0 ? QByteArray() : option.value.mid(comma + 1);
    // Refuses an empty value, ",cert.pem" and "key.pem,", while "key.pem" alone passes. A comma
    // with nothing after it is an error rather than a request for the one-file form.
    if (options->signKey.isEmpty() || (comma >= 0 && options->signCertificate.isEmpty()))
        return "option '" + option.name + "' needs KEY or KEY,CERT";
    return QByteArray();
}

// The setters here write directly into GenerateOptions, with no helper like CheckParse, as none of
// these options needs weighing against another while they are applied. None of the setters written
// out here uses its row's position either.
const OptionRows<GenerateOptions> &generateRows()
{
    using P = const ParsedOption &;
    static const OptionRows<GenerateOptions> rows = {
        { "output", 'o', "FILE",
            "write the list to FILE, replacing it only once the\nlist is complete ('-' or none: standard "
            "output)",
            [](P o, GenerateOptions *g) { return nonEmpty(o, &g->output); } },
        { "with-modes", 0, nullptr,
            "before each entry, a comment that records the\nfile's mode and owner: \"# mode 4755 root:root "
            "PATH\";\n"
            "check then reports a changed mode or owner",
            [](P, GenerateOptions *g) { return g->withModes = true, QByteArray(); } },
        { "sign-with", 0, "KEY[,CERT]",
            "sign the list: a detached CMS signature in\nFILE.p7s, beside the list, made with the private\n"
            "key in KEY and the certificate in CERT (none: KEY\nis a PEM file holding both); GOST R "
            "34.10-2012\n"
            "keys through OpenSSL's GOST engine",
            [](P o, GenerateOptions *g) { return parseSigner(o, g); } },
        { "jobs", 'j', "N",
            "hash with N workers, 1 to 1024 (default: one per\nprocessor this process may run on, as "
            "nproc\ncounts them)",
            [](P o, GenerateOptions *g) { return parseJobs(o, &g->jobs); } },
        helpRow<GenerateOptions>(),
        versionRow<GenerateOptions>(),
    };
    return rows;
}

} // namespace

// The first problem found is the one returned. The steps build on each other: the operand is
// merged into options->list before the tests on --list, and printing is derived before standard
// output is reserved for JSON or events.
QByteArray parseCheckOptions(int argc, char **argv, int first, CheckOptions *options)
{
    const ParsedArguments parsed = scanOptions(argc, argv, first, checkRows());
    if (!parsed.error.isEmpty())
        return parsed.error;
    // "check LIST" reads the list LIST, as "sha256sum -c LIST" does. Several are
    // refused rather than merged: a run's summary, JSON report and signature
    // verdict speak of one list.
    if (parsed.operands.size() > 1)
        return "unexpected argument " + quoted(parsed.operands[1])
            + " (check reads one LIST: each list has its own signature, summary and report; check them one "
              "at a time)";
    // Sets only the pointer; quietness and verbose keep their defaults, 0 and false, so a run
    // without output options prints normally.
    CheckParse given { options };
    const QByteArray error = applyOptions(parsed, checkRows(), &given);
    if (!error.isEmpty())
        return error;
    const int quietness = given.quietness;
    const bool verbose = given.verbose;
    // This can only be judged once the options have been applied, since either may come first.
    // quietness also picks the name in the message: 2 blames --status, 1 blames --quiet.
    if (quietness > 0 && verbose)
        return QByteArray("options '--") + (quietness == 2 ? "status" : "quiet")
            + "' and '--verbose' exclude each other";
    // Quietness and verbose cannot both be set here, so the order of these cases decides nothing
    // between them.
    options->printing = quietness == 2 ? Printing::Status
        : quietness == 1               ? Printing::Quiet
        : verbose                      ? Printing::Verbose
                                       : Printing::Normal;
    // Kept apart from printing because that may still be forced to Status below: "--json -
    // --verbose" prints no file lines, yet the wish to list intact files survives.
    options->listIntact = verbose;
    if (!parsed.operands.empty()) {
        // Refused even when both name the same file; only whether --list was given is looked at.
        if (!options->list.isNull())
            return "a LIST and option '--list' (-c) exclude each other";
        // An operand does not pass through nonEmpty as the value of --list does, so the empty case
        // needs its own test.
        if (parsed.operands.front().isEmpty())
            return "an empty LIST names no file";
        // From here on an operand and --list look the same, so the tests below cover both: "LIST
        // --media DIR" is refused like "--list LIST --media DIR".
        options->list = parsed.operands.front();
    }
    if (!options->list.isNull() && !options->media.isNull())
        return "options '--list' and '--media' exclude each other";
    // Only a named list conflicts. --mount without --media passes, and media stays null for the
    // default directory.
    if (!options->list.isNull() && options->mount)
        return "option '--mount' mounts the media point: use it with '--media', not with '--list'";
    if (options->showFilters && options->mount)
        return "option '--show-filters' mounts nothing: not with '--mount'";
    // Both choose what the filter lists start from. Without this test effectiveFilters would let
    // noFilters win and drop the saved lists without a word.
    if (options->noFilters && options->windowFilters)
        return "options '--no-filters' and '--window-filters' exclude each other";
    // Only two dashes collide: "--json - --events run.log" passes, as one of them goes to a file.
    if (options->json == "-" && options->events == "-")
        return "options '--json -' and '--events -' exclude each other: standard output holds one of them";
    // Placed after the test of --quiet against --verbose, so this forced silence does not count as
    // a conflict: "--events - --verbose" is accepted.
    if (options->events == "-")
        options->printing = Printing::Status; // standard output holds the events alone
    if (options->json == "-" && options->printing != Printing::Status)
        options->printing = Printing::Status; // standard output holds the JSON document alone
    return QByteArray();
}

// An error from the shared parsing is returned ahead of the signing rule, which is looked at only
// when the options themselves were read without one.
QByteArray parseGenerateOptions(int argc, char **argv, int first, GenerateOptions *options)
{
    const QByteArray error
        = parseOptionsAndNames(argc, argv, first, generateRows(), "PATH", options, &options->paths);
    // With --help or --version no list is written, so "--sign-with key.pem --help" is not refused
    // for its missing output file.
    const bool writesList = !options->help && !options->version;
    // A null output and "-" both mean standard output, which has no name to put the .p7s file
    // beside.
    if (error.isEmpty() && writesList && !options->signKey.isNull()
        && (options->output.isNull() || options->output == "-"))
        return "option '--sign-with' writes the signature beside the list: give '--output FILE'";
    return error;
}

// Works in three steps for each list: the start, replaced by the patterns given outright, then the
// added ones at the end. Starting from force A and ignore B, "--force X --add-force Y" gives force
// X, Y and ignore B; "--no-filters --add-ignore Z" gives no force pattern and ignore Z.
// windowFilters is not read here: the caller must pass the saved lists as the start when it is
// set. Duplicates are kept.
void effectiveFilters(const CheckOptions &options, const QStringList &startForce,
    const QStringList &startIgnore, QStringList *force, QStringList *ignore)
{
    // --no-filters empties only the starting lists, so patterns from the command line still count.
    // Both starts are copied before a result is written, so the caller may pass the same lists as
    // start and result.
    const QStringList baseForce = options.noFilters ? QStringList() : startForce;
    const QStringList baseIgnore = options.noFilters ? QStringList() : startIgnore;
    *force = (options.forceGiven ? options.force : baseForce) + options.addForce;
    *ignore = (options.ignoreGiven ? options.ignore : baseIgnore) + options.addIgnore;
}

// Uses the table the parser uses, so an option added there is accepted and documented in one step.
QByteArray checkOptionsHelp()
{
    return optionsHelp(checkRows());
}

// Reads generateRows as parseGenerateOptions does, which keeps help and parsing in step.
QByteArray generateOptionsHelp()
{
    return optionsHelp(generateRows());
}
