#include "engine/list/pathfilter.h"
#include "engine/system/utf8.h"

#include "engine/run/parallel.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace
{

// The characters that QRegExp's RegExp syntax gives a meaning.
bool isSpecial(QChar c)
{
    return c.unicode() < 0x80 && strchr("$()*+.?[\\]^{|}", char(c.unicode())) != nullptr;
}

} // namespace

QRegExp filterExpression(const QString &pattern)
{
    return QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
}

PathFilter::Pattern PathFilter::compile(const QString &text)
{
    Pattern pattern { Pattern::Expression, QByteArray(), filterExpression(text) };
    if (!pattern.expression.isValid()) {
        pattern.kind = Pattern::Invalid;
        return pattern;
    }

    // The plain text at the start, escaped metacharacters included; the whole
    // pattern when it is nothing else, or nothing else but a final ".*".
    QString literal;
    Pattern::Kind kind = Pattern::Exact;
    int i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isSpecial(c)) {
            literal += c;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size() && isSpecial(text.at(i + 1))) {
            literal += text.at(++i);
        } else {
            break;
        }
    }
    if (i < text.size()) {
        if (text.mid(i) == QLatin1String(".*")) {
            kind = Pattern::Prefix;
        } else {
            kind = Pattern::Expression;
            // A match starts with the text before the first metacharacter unless
            // an alternative may start otherwise, or a quantifier applies to the
            // text's last character.
            if (text.contains(QLatin1Char('|')))
                literal.clear();
            else if (QStringLiteral("*+?{").contains(text.at(i)))
                literal.chop(1);
        }
    }
    const QByteArray utf8 = literal.toUtf8();
    if (QString::fromUtf8(utf8) != literal) {
        // A lone surrogate has no UTF-8 form to compare with.
        pattern.kind = Pattern::Expression;
        return pattern;
    }
    pattern.kind = kind;
    pattern.literal = utf8;
    return pattern;
}

PathFilter::PathFilter(const QStringList &forcePatterns, const QStringList &ignorePatterns)
{
    for (const QString &text : forcePatterns)
        force.push_back(compile(text));
    for (const QString &text : ignorePatterns)
        ignore.push_back(compile(text));
}

// The path decoded as UTF-8, made on first use.
class PathFilter::Subject
{
public:
    explicit Subject(std::string_view bytes)
        : bytes(bytes)
    {
    }
    const QString &text()
    {
        if (!decoded) {
            decoded = true;
            decodedText = QString::fromUtf8(bytes.data(), int(bytes.size()));
        }
        return decodedText;
    }

private:
    std::string_view bytes;
    QString decodedText;
    bool decoded = false;
};

bool PathFilter::matches(const Pattern &pattern, std::string_view bytes, bool bytesUsable, Subject &subject)
{
    const std::string_view literal(pattern.literal.constData(), size_t(pattern.literal.size()));
    const bool startsWithLiteral
        = bytes.size() >= literal.size() && memcmp(bytes.data(), literal.data(), literal.size()) == 0;
    switch (pattern.kind) {
    case Pattern::Invalid:
        return false;
    case Pattern::Exact:
        if (bytesUsable)
            return bytes == literal;
        break;
    case Pattern::Prefix:
        if (bytesUsable)
            return startsWithLiteral;
        break;
    case Pattern::Expression:
        if (bytesUsable && !startsWithLiteral)
            return false;
        break;
    }
    return pattern.expression.exactMatch(subject.text());
}

bool PathFilter::isIgnored(const char *fileName) const
{
    if (ignore.empty())
        return false;
    const std::string_view bytes(fileName, strlen(fileName));
    const bool bytesUsable = isPlainUtf8(bytes);
    Subject subject(bytes);
    for (const Pattern &pattern : force) {
        if (matches(pattern, bytes, bytesUsable, subject))
            return false;
    }
    for (const Pattern &pattern : ignore) {
        if (matches(pattern, bytes, bytesUsable, subject))
            return true;
    }
    return false;
}

bool removeIgnored(IFIList &list, const PathFilter &filter, const CancelFlag *cancel)
{
    // The test of every record first, on several threads, each with a copy of
    // the filter made here (the test reads nothing but the record's name); then
    // the removals, in list order.
    constexpr size_t minPerThread = 5000;
    std::vector<unsigned char> ignored(list.size());
    const std::vector<PathFilter> filters(parallelThreads(list.size(), minPerThread), filter);
    std::atomic<size_t> nextFilter(0);
    parallelIteratorChunks(
        list.begin(), list.end(), list.size(), minPerThread, 1024,
        [&]() -> const PathFilter & { return filters[nextFilter++]; },
        [&](const PathFilter &own, IFIList::iterator first, IFIList::iterator last, size_t index) {
            for (; first != last; ++first, ++index) {
                if ((index & 255) == 0 && isCancelled(cancel))
                    return;
                ignored[index] = own.isIgnored((*first)->fileName);
            }
        });
    if (isCancelled(cancel))
        return false;
    // The ignored records are freed on several threads as well (see resetAll),
    // then taken off the list in order; a cancel leaves the records that were
    // not freed yet listed.
    constexpr unsigned char freed = 2;
    std::atomic<bool> stopped(false);
    parallelIteratorChunks(
        list.begin(), list.end(), list.size(), minPerThread, 1024, [] { return 0; },
        [&](int, IFIList::iterator first, IFIList::iterator last, size_t index) {
            for (; first != last; ++first, ++index) {
                if ((index & 255) == 0 && isCancelled(cancel)) {
                    stopped = true;
                    return;
                }
                if (ignored[index]) {
                    delete *first;
                    ignored[index] = freed;
                }
            }
        });
    size_t index = 0;
    for (auto it = list.begin(); it != list.end(); ++index)
        it = ignored[index] == freed ? list.erase(it) : std::next(it);
    return !stopped;
}
