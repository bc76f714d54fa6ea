#include "cli/argparser.h"

#include <cstring>

namespace
{

const OptionSpec *findShort(const std::vector<OptionSpec> &specs, char name)
{
    for (const OptionSpec &spec : specs) {
        if (spec.shortName == name)
            return &spec;
    }
    return nullptr;
}

// An exact name wins over prefixes; a prefix must be shared by one option only.
const OptionSpec *findLong(const std::vector<OptionSpec> &specs, const QByteArray &name, bool *ambiguous)
{
    const OptionSpec *match = nullptr;
    int prefixMatches = 0;
    for (const OptionSpec &spec : specs) {
        if (!spec.longName)
            continue;
        if (name == spec.longName)
            return &spec;
        if (strncmp(spec.longName, name.constData(), size_t(name.size())) == 0) {
            match = &spec;
            ++prefixMatches;
        }
    }
    *ambiguous = prefixMatches > 1;
    return prefixMatches == 1 ? match : nullptr;
}

} // namespace

ParsedArguments parseArguments(int argc, char **argv, int first, const std::vector<OptionSpec> &specs)
{
    ParsedArguments result;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const QByteArray arg(argv[i]);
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
            const QByteArray name = arg.mid(2, equals < 0 ? -1 : equals - 2);
            bool ambiguous = false;
            const OptionSpec *spec = findLong(specs, name, &ambiguous);
            if (!spec) {
                result.error = (ambiguous ? "option '--" + name + "' is ambiguous"
                                          : "unrecognized option '--" + name + "'");
                return result;
            }
            const QByteArray shown = QByteArray("--") + spec->longName;
            if (!spec->takesValue) {
                if (equals >= 0) {
                    result.error = "option '" + shown + "' doesn't allow an argument";
                    return result;
                }
                result.options.push_back({ spec->id, shown, QByteArray() });
            } else if (equals >= 0) {
                result.options.push_back({ spec->id, shown, arg.mid(equals + 1) });
            } else if (i + 1 < argc) {
                result.options.push_back({ spec->id, shown, QByteArray(argv[++i]) });
            } else {
                result.error = "option '" + shown + "' requires an argument";
                return result;
            }
            continue;
        }

        // A cluster of short options; the first one that takes a value ends it.
        for (int k = 1; k < arg.size(); ++k) {
            const OptionSpec *spec = findShort(specs, arg[k]);
            if (!spec) {
                result.error = "invalid option -- '" + arg.mid(k, 1) + "'";
                return result;
            }
            const QByteArray shown = "-" + arg.mid(k, 1);
            if (!spec->takesValue) {
                result.options.push_back({ spec->id, shown, QByteArray() });
                continue;
            }
            if (k + 1 < arg.size()) {
                result.options.push_back({ spec->id, shown, arg.mid(k + 1) });
            } else if (i + 1 < argc) {
                result.options.push_back({ spec->id, shown, QByteArray(argv[++i]) });
            } else {
                result.error = "option requires an argument -- '" + arg.mid(k, 1) + "'";
                return result;
            }
            break;
        }
    }
    return result;
}
