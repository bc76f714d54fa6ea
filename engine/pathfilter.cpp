#include "engine/pathfilter.h"

#include "engine/parallel.h"

#include <atomic>
#include <cstring>

namespace
{

// The characters that QRegExp's RegExp syntax gives a meaning.
bool isSpecial(QChar c)
{
    return c.unicode() < 0x80 && strchr("$()*+.?[\\]^{|}", char(c.unicode())) != nullptr;
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), decoded by Qt one to one; a leading byte order mark would be
// dropped by the decoder, so such a path is not taken as usable bytes.
bool isPlainUtf8(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    if (s.size() >= 3 && memcmp(s.data(), "\xef\xbb\xbf", 3) == 0)
        return false;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xbf; // bounds of the second byte
        if (b >= 0xc2 && b <= 0xdf) {
            length = 2;
        } else if (b >= 0xe0 && b <= 0xef) {
            length = 3;
            if (b == 0xe0)
                low = 0xa0;
            else if (b == 0xed)
                high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            length = 4;
            if (b == 0xf0)
                low = 0x90;
            else if (b == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        }
        p += length;
    }
    return true;
}

} // namespace

PathFilter::Pattern PathFilter::compile(const QString &text)
{
    Pattern pattern { Pattern::Expression, QByteArray(), QRegExp(text, Qt::CaseSensitive, QRegExp::RegExp) };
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
    size_t index = 0;
    for (auto it = list.begin(); it != list.end(); ++index) {
        if (isCancelled(cancel))
            return false;
        if (ignored[index]) {
            delete *it;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}
