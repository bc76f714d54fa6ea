/*
 * Turns the command line into options, operands or an error by walking the arguments once from
 * left to right. Each dashed argument is looked up in the caller's option table, as one long
 * option or as a cluster of short ones, and a value may come from the same argument or use up the
 * next one. The first mistake stops the scan with its message in the error field, beside whatever
 * was collected before it, so the error must be tested before the rest is used.
 */
#include "cli/argparser.h"

#include "cli/messages.h"

#include <cstring>

namespace
{

const OptionDef *findShort(const std::vector<OptionDef> &options, char name)
{
    for (const OptionDef &option : options) {
        // A long-only option's 0 matches nothing here, since letters cut from a C string are never
        // 0.
        if (option.shortName == name)
            return &option;
    }
    return nullptr;
}

// An exact name wins over prefixes; a prefix must be shared by one option only.
const OptionDef *findLong(const std::vector<OptionDef> &options, const QByteArray &name, bool *ambiguous)
{
    const OptionDef *match = nullptr;
    int prefixMatches = 0;
    for (const OptionDef &option : options) {
        if (!option.longName)
            continue;
        // Leaves *ambiguous unset, so the caller has to start it at false.
        if (name == option.longName)
            return &option;
        // Compares only as many bytes as were typed: "unl" matches "unlisted".
        if (strncmp(option.longName, name.constData(), size_t(name.size())) == 0) {
            match = &option;
            ++prefixMatches;
        }
    }
    *ambiguous = prefixMatches > 1;
    return prefixMatches == 1 ? match : nullptr;
}

} // namespace

ParsedArguments parseArguments(int argc, char **argv, int first, const std::vector<OptionDef> &options)
{
    ParsedArguments result;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The size test comes first so that arg[0] is not read from an empty argument, which
        // counts as an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result.operands.push_back(arg); // "-" alone is an operand too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        if (arg.startsWith("--")) {
            const int equals = arg.indexOf('=');
            // For "--jobs=4", equals is 6 and four bytes from offset 2 give "jobs"; -1 takes
            // everything to the end.
            const QByteArray name = arg.mid(2, equals < 0 ? -1 : equals - 2);
            bool ambiguous = false;
            const OptionDef *option = findLong(options, name, &ambiguous);
            if (!option) {
                result.error = ambiguous ? "option " + quoted("--" + name) + " is ambiguous"
                                         : "unrecognized option " + quoted("--" + name);
                return result;
            }
            const QByteArray shown = QByteArray("--") + option->longName;
            if (!option->takesValue) {
                // An optional value is taken only after '='; a following argument is scanned on
                // its own.
                if (equals >= 0 && option->valueOptional) {
                    result.options.push_back({ option->id, shown, arg.mid(equals + 1) });
                    continue;
                }
                if (equals >= 0) {
                    result.error = "option '" + shown + "' doesn't allow an argument";
                    return result;
                }
                result.options.push_back({ option->id, shown, QByteArray() });
            } else if (equals >= 0) {
                result.options.push_back({ option->id, shown, arg.mid(equals + 1) });
            } else if (i + 1 < argc) {
                // Advancing i keeps the value from being scanned again; it is taken even when it
                // starts with a dash.
                result.options.push_back({ option->id, shown, QByteArray(argv[++i]) });
            } else {
                result.error = "option '" + shown + "' requires an argument";
                return result;
            }
            continue;
        }

        // A cluster of short options; the first one that takes a value ends it.
        for (int k = 1; k < arg.size(); ++k) {
            const OptionDef *option = findShort(options, arg[k]);
            if (!option) {
                result.error = "invalid option -- " + quoted(arg.mid(k, 1));
                return result;
            }
            const QByteArray shown = "-" + arg.mid(k, 1);
            if (!option->takesValue) {
                result.options.push_back({ option->id, shown, QByteArray() });
                continue;
            }
            // In "-qj4", with q a flag, j is at k = 2 and its value is "4".
            if (k + 1 < arg.size()) {
                result.options.push_back({ option->id, shown, arg.mid(k + 1) });
            } else if (i + 1 < argc) {
                result.options.push_back({ option->id, shown, QByteArray(argv[++i]) });
            } else {
                result.error = "option requires an argument -- '" + arg.mid(k, 1) + "'";
                return result;
            }
            break;
        }
    }
    return result;
}
