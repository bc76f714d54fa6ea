#pragma once

#include "cli/argparser.h"

#include <QByteArray>

#include <vector>

// A command's options declared once, a row each: what the parser accepts, the
// line --help shows and what the option does. The help, the manual page and the
// completion, which follow --help, all come from the rows.
template <class Target> struct OptionRow {
    const char *longName;
    char shortName; // 0: none
    const char *valueName; // "FILE" in "--txt=FILE"; null: the option takes no value
    QByteArray help; // its lines after the first are indented to the column of the first
    // Applies the option as given to target; the complaint, or an empty text.
    QByteArray (*apply)(const ParsedOption &option, Target *target);
    QByteArray heading = QByteArray(); // printed before the row in --help, if any
    // The value may be left out: "--unlisted" or "--unlisted=warn" (shown as
    // "--unlisted[=warn]"); the option's value is then null.
    bool valueOptional = false;
};

template <class Target> using OptionRows = std::vector<OptionRow<Target>>;

// -h, --help and --version, for commands whose Target has help and version.
template <class Target> OptionRow<Target> helpRow()
{
    return { "help", 'h', nullptr, "display this help and exit", [](const ParsedOption &, Target *target) {
                target->help = true;
                return QByteArray();
            } };
}

template <class Target> OptionRow<Target> versionRow()
{
    return { "version", 0, nullptr, "output version information and exit",
        [](const ParsedOption &, Target *target) {
            target->version = true;
            return QByteArray();
        } };
}

// The column at which --help starts an option's text.
constexpr int optionHelpColumn = 25;

template <class Target> std::vector<OptionDef> optionDefs(const OptionRows<Target> &rows)
{
    std::vector<OptionDef> defs;
    for (size_t i = 0; i < rows.size(); ++i)
        defs.push_back({ rows[i].longName, rows[i].shortName,
            rows[i].valueName != nullptr && !rows[i].valueOptional, int(i), rows[i].valueOptional });
    return defs;
}

// "  -j, --jobs=N           check with N workers..." and its other lines, a row
// after the other, each after its heading.
template <class Target> QByteArray optionsHelp(const OptionRows<Target> &rows)
{
    QByteArray text;
    for (const OptionRow<Target> &row : rows) {
        text += row.heading;
        QByteArray line = row.shortName ? QByteArray("  -") + row.shortName + ", " : QByteArray("      ");
        line += QByteArray("--") + row.longName;
        if (row.valueName)
            line += row.valueOptional ? QByteArray("[=") + row.valueName + "]"
                                      : QByteArray("=") + row.valueName;
        // A name that reaches the column is followed by two blanks.
        text += line.size() < optionHelpColumn - 1 ? line.leftJustified(optionHelpColumn - 1) + ' '
                                                   : line + "  ";
        text += QByteArray(row.help).replace("\n", "\n" + QByteArray(optionHelpColumn, ' ')) + '\n';
    }
    return text;
}

// Scans arguments [first, argc) for the options of the rows.
template <class Target>
ParsedArguments scanOptions(int argc, char **argv, int first, const OptionRows<Target> &rows)
{
    return parseArguments(argc, argv, first, optionDefs(rows));
}

// Applies each option of parsed by its row, in the order given: the complaint of
// the first that fails, or an empty text.
template <class Target>
QByteArray applyOptions(const ParsedArguments &parsed, const OptionRows<Target> &rows, Target *target)
{
    for (const ParsedOption &option : parsed.options) {
        const QByteArray error = rows[size_t(option.id)].apply(option, target);
        if (!error.isEmpty())
            return error;
    }
    return QByteArray();
}

// The parsing of a command that takes one or more operands NAME (none with
// --help or --version, whose Target has help and version): the options by the
// rows into target, the operands into operands. The complaint, or an empty text.
template <class Target>
QByteArray parseOptionsAndNames(int argc, char **argv, int first, const OptionRows<Target> &rows,
    const char *name, Target *target, std::vector<QByteArray> *operands)
{
    const ParsedArguments parsed = scanOptions(argc, argv, first, rows);
    if (!parsed.error.isEmpty())
        return parsed.error;
    const QByteArray error = applyOptions(parsed, rows, target);
    if (!error.isEmpty())
        return error;
    *operands = parsed.operands;
    for (const QByteArray &operand : *operands) {
        if (operand.isEmpty())
            return QByteArray("an empty ") + name + " names no file";
    }
    if (operands->empty() && !target->help && !target->version)
        return QByteArray("no ") + name + " given";
    return QByteArray();
}
