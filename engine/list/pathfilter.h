#pragma once

#include "engine/rundata.h"
#include "engine/system/cancel.h"

#include <QByteArray>
#include <QRegExp>
#include <QStringList>

#include <string_view>
#include <vector>

// The force/ignore test of a path. Each pattern is a QRegExp (case-sensitive,
// RegExp syntax, greedy) that must match the whole path, decoded as UTF-8; a
// pattern that is not a valid expression matches nothing. A path is ignored when
// an ignore pattern matches it and no force pattern does.
//
// Patterns that are a plain text, or a plain text followed by ".*", are matched
// on the path's bytes when the path is valid UTF-8, with the same outcome as
// the expression; other expressions are tried only on paths that begin with the
// plain text they start with. A filter holds its own expressions: use one
// object per thread.
class PathFilter
{
public:
    PathFilter(const QStringList &forcePatterns, const QStringList &ignorePatterns);

    bool isIgnored(const char *fileName) const;

private:
    struct Pattern {
        enum Kind { Exact, Prefix, Expression, Invalid };
        Kind kind;
        QByteArray literal; // Exact and Prefix: the text; Expression: the text every match starts with
        mutable QRegExp expression; // used when the fast form does not apply
    };
    class Subject;
    static Pattern compile(const QString &text);
    static bool matches(const Pattern &pattern, std::string_view bytes, bool bytesUsable, Subject &subject);

    std::vector<Pattern> force;
    std::vector<Pattern> ignore;
};

// A force or ignore pattern as the filter matches it, for whoever takes one in
// (the window's filter editing, the command line's options) to check it the same
// way: an invalid one would silently match nothing and so filter nothing.
QRegExp filterExpression(const QString &pattern);

// Removes every record that filter ignores from list and destroys it; the others
// keep their order. Stops between records when cancel is raised and then
// returns false.
bool removeIgnored(IFIList &list, const PathFilter &filter, const CancelFlag *cancel = nullptr);
