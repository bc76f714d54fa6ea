// The force/ignore test of a path, against QRegExp exact matching of the
// UTF-8-decoded path: the cases users write, random patterns (plain texts,
// prefixes, escapes, real expressions, invalid ones) over random paths with
// broken UTF-8, and the removal of the ignored records from a list.

#include "engine/list/pathfilter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <thread>

namespace
{

// Force is tried before ignore, so one matching force pattern settles the answer whatever the
// ignore list says. A path that matches neither list is not ignored.
bool referenceIgnored(const QStringList &force, const QStringList &ignore, const QByteArray &path)
{
    // Decoding comes first, so the patterns see characters, not bytes: a broken byte is matched as
    // the replacement character, and a leading byte order mark is gone.
    const QString subject = QString::fromUtf8(path);
    for (const QString &pattern : force) {
        // exactMatch succeeds only if the pattern covers the whole subject, and fails for an
        // invalid pattern, which therefore has no effect in either list.
        if (QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp).exactMatch(subject))
            return false;
    }
    for (const QString &pattern : ignore) {
        if (QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp).exactMatch(subject))
            return true;
    }
    return false;
}

// Some pieces are incomplete on their own, such as an opening bracket or a lone quantifier, so
// joining them yields invalid expressions as well as valid ones.
const char *const patternPieces[] = { "/etc", "/etc/", "/usr/bin/", "ls", "\\.", ".", ".*", "*", "\\\\",
    "\\*", "(", ")", "[a-z]+", "|", "\xd0\x96", "\xef\xbf\xbd", "\xc2\xa0", "x?", "\\$", "$", "^", "{", "}",
    "\\{", "\\(", "\\)", "\\[", "\\]", "\\^", "\\|", "\\+", "\\?", "\\/", "\\d", "\n", "x+", "s{2}", "c{1,2}",
    "(?:", "(?=x)", "(?!/)", "n*", "]", "[^/]*", "\\b" };
// Lone bytes such as \xff, and \xc2 without its continuation, make paths that are not valid UTF-8.
const char *const pathPieces[] = { "/etc", "/", "/usr/bin/", "ls", ".", "*", "\\", "$", "{", "(", "x", "\n",
    "\xd0\x96", "\xff", "\xef\xbf\xbd", "\xc2\xa0", "\xc2", "\xef\xbb\xbf", "7", "ss", "c", "n", "b" };

template <size_t N>
QByteArray randomConcat(QRandomGenerator &random, const char *const (&pieces)[N], int most)
{
    QByteArray out;
    // The upper bound of bounded() is exclusive, hence most + 1: between 1 and most pieces are
    // joined, never none. The array is taken by reference so that N is deduced from it.
    for (int n = random.bounded(1, most + 1); n > 0; --n)
        out += pieces[random.bounded(int(N))];
    return out;
}

QStringList randomPatterns(QRandomGenerator &random)
{
    QStringList patterns;
    // Gives 0 to 3 patterns, so empty force and ignore lists are tried too.
    for (int n = random.bounded(4); n > 0; --n) {
        QByteArray text = randomConcat(random, patternPieces, 4);
        if (random.bounded(3) == 0)
            text += ".*"; // prefixes are the common case
        patterns << QString::fromUtf8(text);
    }
    return patterns;
}

// The records are made with new. Those that removeIgnored drops are left to it; the tests delete
// the ones still listed at the end.
IFIList recordsFor(const QList<QByteArray> &paths)
{
    IFIList list;
    for (const QByteArray &path : paths)
        list.push_back(new IFI(path.constData(), "s"));
    return list;
}

// Copies the names, so the result stays valid after the records are deleted.
QList<QByteArray> pathsOf(const IFIList &list)
{
    QList<QByteArray> paths;
    for (const IFI *record : list)
        paths << QByteArray(record->fileName);
    return paths;
}

} // namespace

class TestPathFilter : public QObject
{
    Q_OBJECT
private slots:
    void patternsUsersWrite_data();
    void patternsUsersWrite();
    void agreesWithQRegExpOnRandomPatterns();
    void removesIgnoredRecordsInOrder();
    void filtersOnSeveralThreads();
};

void TestPathFilter::patternsUsersWrite_data()
{
    QTest::addColumn<QStringList>("force");
    QTest::addColumn<QStringList>("ignore");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("ignored");

    const QStringList etc { "/etc/.*" };
    const QStringList initd { "/etc/init.d/.*" };
    QTest::newRow("force beats ignore") << initd << etc << QByteArray("/etc/init.d/rc") << false;
    QTest::newRow("ignored under /etc") << initd << etc << QByteArray("/etc/passwd") << true;
    // The pattern /etc/.* demands the slash, which the bare /etc lacks.
    QTest::newRow("the tree's own name is no member") << initd << etc << QByteArray("/etc") << false;
    // The same rule one level down: the force pattern needs a slash after init.d and so does not
    // match, while /etc/.* does.
    QTest::newRow("init.d itself is ignored") << initd << etc << QByteArray("/etc/init.d") << true;
    QTest::newRow("outside both") << initd << etc << QByteArray("/usr/bin/ls") << false;
    QTest::newRow("plain text matches itself")
        << QStringList() << QStringList { "/usr/bin/ls" } << QByteArray("/usr/bin/ls") << true;
    QTest::newRow("plain text is no prefix")
        << QStringList() << QStringList { "/usr/bin/ls" } << QByteArray("/usr/bin/lsx") << false;
    QTest::newRow("plain text is no suffix")
        << QStringList() << QStringList { "/usr/bin/ls" } << QByteArray("/x/usr/bin/ls") << false;
    QTest::newRow("part of a path") << QStringList() << QStringList { "bin" } << QByteArray("/usr/bin/ls")
                                    << false;
    // The expression could end at .desktop, but .bak is left over, and a match that does not reach
    // the end of the path does not count.
    QTest::newRow("expression matching only the start of a path")
        << QStringList() << QStringList { "/usr/share/applications/.*qt4.*.desktop" }
        << QByteArray("/usr/share/applications/qt4.desktop.bak") << false;
    QTest::newRow("case-sensitive") << QStringList() << QStringList { "/ETC/.*" } << QByteArray("/etc/passwd")
                                    << false;
    QTest::newRow("invalid ignore drops nothing")
        << QStringList() << QStringList { "(" } << QByteArray("(") << false;
    // The force pattern has an unclosed bracket and matches nothing, so the ignore pattern for
    // /etc decides.
    QTest::newRow("invalid force keeps nothing")
        << QStringList { "/etc/(.*" } << etc << QByteArray("/etc/(x") << true;
    QTest::newRow("no patterns") << QStringList() << QStringList() << QByteArray("/etc/passwd") << false;
    QTest::newRow("force only") << initd << QStringList() << QByteArray("/etc/init.d/rc") << false;
    QTest::newRow("escaped dot") << QStringList() << QStringList { "/etc/foo\\.conf" }
                                 << QByteArray("/etc/foo.conf") << true;
    QTest::newRow("escaped dot is no wildcard")
        << QStringList() << QStringList { "/etc/foo\\.conf" } << QByteArray("/etc/fooxconf") << false;
    QTest::newRow("unescaped dot is")
        << QStringList() << QStringList { "/etc/foo.conf" } << QByteArray("/etc/fooxconf") << true;
    QTest::newRow("expression") << QStringList() << QStringList { "/var/(log|cache)/.*" }
                                << QByteArray("/var/cache/x") << true;
    QTest::newRow("anchors") << QStringList() << QStringList { "^/tmp/.*$" } << QByteArray("/tmp/a") << true;
    QTest::newRow("Cyrillic prefix") << QStringList() << QStringList { QString::fromUtf8("/дом/.*") }
                                     << QByteArray("/дом/файл") << true;
    QTest::newRow("broken UTF-8 under a prefix") << QStringList() << etc << QByteArray("/etc/\xff") << true;
    QTest::newRow("broken UTF-8 is a replacement character")
        << QStringList() << QStringList { QString::fromUtf8("/etc/\xef\xbf\xbd") } << QByteArray("/etc/\xff")
        << true;
    // In QRegExp a dot matches a newline too, so .* covers the whole name.
    QTest::newRow("newline inside the path") << QStringList() << etc << QByteArray("/etc/a\nb") << true;
    // If the mark were kept, the subject would start with a character ahead of /etc/ and the
    // pattern would not match.
    QTest::newRow("byte order mark is dropped by the decoding")
        << QStringList() << etc << QByteArray("\xef\xbb\xbf/etc/x") << true;
}

void TestPathFilter::patternsUsersWrite()
{
    QFETCH(QStringList, force);
    QFETCH(QStringList, ignore);
    QFETCH(QByteArray, path);
    QFETCH(bool, ignored);
    QCOMPARE(referenceIgnored(force, ignore, path), ignored); // the table itself is right
    QCOMPARE(PathFilter(force, ignore).isIgnored(path.constData()), ignored);
}

void TestPathFilter::agreesWithQRegExpOnRandomPatterns()
{
    // A fixed seed makes a failure repeat with the same patterns and paths.
    QRandomGenerator random(99);
    int ignoredCount = 0, total = 0;
    for (int round = 0; round < 3000; ++round) {
        const QStringList force = randomPatterns(random);
        const QStringList ignore = randomPatterns(random);
        // One filter answers for all 30 paths of its round, so an answer that depended on earlier
        // calls would show as well.
        const PathFilter filter(force, ignore);
        for (int i = 0; i < 30; ++i) {
            // Paths that start like a pattern often, so that prefixes match.
            QByteArray path = randomConcat(random, pathPieces, 5);
            // In about half the cases the first ignore pattern, stripped of .*, is put in front:
            // /etc/.* turns the path ls into /etc/ls, which that pattern ignores.
            if (!ignore.isEmpty() && random.bounded(2) == 0)
                path = ignore.first().toUtf8().replace(".*", "") + path;
            const bool expected = referenceIgnored(force, ignore, path);
            // The path is reported in hex because it may hold newlines or bytes that do not
            // decode.
            if (filter.isIgnored(path.constData()) != expected)
                QFAIL(qPrintable(QString("force %1 ignore %2 path %3 expected %4")
                                     .arg(force.join("|"), ignore.join("|"), QString::fromUtf8(path.toHex()))
                                     .arg(expected)));
            ignoredCount += expected;
            ++total;
        }
    }
    // Keeps the comparison from passing on paths that are nearly all unmatched: of the 90000
    // tested, more than 4500 must be ignored.
    QVERIFY(ignoredCount > total / 20);
}

void TestPathFilter::removesIgnoredRecordsInOrder()
{
    const QList<QByteArray> paths { "/etc/a", "/usr/b", "/etc/init.d/c", "/etc/d", "/usr/e", "/etc" };
    IFIList list = recordsFor(paths);
    const PathFilter filter({ "/etc/init.d/.*" }, { "/etc/.*" });
    QVERIFY(removeIgnored(list, filter));
    // /etc/a and /etc/d are dropped. /etc/init.d/c is held by the force pattern, and /etc has no
    // slash after it, so the ignore pattern misses it.
    QCOMPARE(pathsOf(list), (QList<QByteArray> { "/usr/b", "/etc/init.d/c", "/usr/e", "/etc" }));

    // Everything dropped.
    QVERIFY(removeIgnored(list, PathFilter({}, { ".*" })));
    QVERIFY(list.empty());

    // A cancelled filtering stops before the next record.
    list = recordsFor(paths);
    // The flag is set before the call, so removeIgnored must return false and leave all six
    // records in place.
    CancelFlag cancel(1);
    QVERIFY(!removeIgnored(list, filter, &cancel));
    QCOMPARE(pathsOf(list), paths);
    for (IFI *record : list)
        delete record;
}

void TestPathFilter::filtersOnSeveralThreads()
{
    const QStringList force { "/etc/init.d/.*", "/usr/lib/.*\\.so" };
    const QStringList ignore { "/etc/.*", "/usr/lib/.*", "/var/(log|cache)/.*" };
    QList<QByteArray> paths;
    for (int i = 0; i < 4000; ++i) {
        static const char *const dirs[] = { "/etc/", "/etc/init.d/", "/usr/lib/", "/var/log/", "/usr/bin/" };
        // 5 and 3 have no common factor, so every directory gets names with and without .so. In
        // /usr/lib/ that decides the outcome: 2.so is forced and kept, 12 is ignored.
        paths << QByteArray(dirs[i % 5]) + QByteArray::number(i) + (i % 3 ? ".so" : "");
    }
    QVector<bool> expected;
    for (const QByteArray &path : paths)
        expected << referenceIgnored(force, ignore, path);

    // The four inner vectors exist before any thread starts, and each thread appends only to its
    // own.
    QVector<QVector<bool>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; by reference,
        // a thread could pick up another's index.
        threads.emplace_back([&, t] {
            const PathFilter filter(force, ignore);
            for (const QByteArray &path : paths)
                results[t] << filter.isIgnored(path.constData());
        });
    }
    // The results are read only after every thread has been joined, since until then they are
    // still being appended to.
    for (std::thread &thread : threads)
        thread.join();
    for (const QVector<bool> &result : results)
        QCOMPARE(result, expected);

    // Removing from a list long enough to be tested on several threads keeps
    // the same records in the same order.
    QList<QByteArray> many, kept;
    // Six rounds of 4000 paths make 24000 records; kept collects the expected survivors in list
    // order, so the comparison checks order as well as content.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < paths.size(); ++i) {
            many << paths.at(i);
            if (!expected.at(i))
                kept << paths.at(i);
        }
    }
    IFIList list = recordsFor(many);
    QVERIFY(removeIgnored(list, PathFilter(force, ignore)));
    QCOMPARE(pathsOf(list), kept);
    for (IFI *record : list)
        delete record;
}

QTEST_GUILESS_MAIN(TestPathFilter)
#include "tst_pathfilter.moc"
