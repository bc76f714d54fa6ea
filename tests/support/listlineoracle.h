#pragma once

// The list's line format as plain Qt text operations state it: decode as UTF-8,
// trim, a comment when it starts with '#', else an entry when QRegExp
// "(\S+)\s+(\S.*)" finds a checksum and a path; a line whose entry a NUL byte
// cuts short is no entry. The oracle of the byte-level line parser for its test
// and its fuzz target. Header only: the fuzz build takes no test library.

#include <QRegExp>
#include <QString>

#include <string_view>

// False when line holds no entry; otherwise its two fields.
inline bool qtListEntry(std::string_view line, QString *sum, QString *path)
{
    const size_t nul = line.find('\0');
    const std::string_view cut = nul == std::string_view::npos ? line : line.substr(0, nul);
    const QString text = QString::fromUtf8(cut.data(), int(cut.size())).trimmed();
    if (text.startsWith(QLatin1Char('#')))
        return false;
    QRegExp entry(QStringLiteral("(\\S+)\\s+(\\S.*)"));
    if (entry.indexIn(text) < 0 || nul != std::string_view::npos)
        return false;
    *sum = entry.cap(1);
    *path = entry.cap(2);
    return true;
}

// A field decoded exactly as it stands: a leading byte order mark is kept (the
// decoder drops one only at the start of its input) and every broken byte
// becomes one replacement character, as in the decoding of a whole line.
inline QString decodedListField(std::string_view bytes)
{
    return QString::fromUtf8(("a" + std::string(bytes)).c_str(), int(bytes.size() + 1)).mid(1);
}
