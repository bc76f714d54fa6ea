// The list loader's probe for listed symbolic links, which reads a directory
// once for the paths in it, against lstat and stat of each path: the same
// answer for links that resolve, dangle or loop, for paths through linked,
// missing and unreadable directories, below a file, with dots, doubled and
// trailing slashes, relative ones, in any order of asking.

#include "engine/list/linkprobe.h"
#include "support/fixturefiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool reference(const QByteArray &path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.constData(), &st) == 0;
}

} // namespace

class TestLinkProbe : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithLstatAndStat();
};

void TestLinkProbe::agreesWithLstatAndStat()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray d = QFile::encodeName(dir.path());
    QVERIFY(mkdir((d + "/sub").constData(), 0755) == 0);
    QVERIFY(mkdir((d + "/closed").constData(), 0755) == 0);
    QVERIFY(writeFile(d + "/file", "f") && writeFile(d + "/sub/x", "x") && writeFile(d + "/closed/y", "y"));
    const char *const links[][2] = { { "file", "link" }, { "nowhere", "dangling" }, { "loop", "loop" },
        { "sub", "dirlink" }, { "../file", "sub/up" }, { "dangling", "chain" }, { "file", "closed/inside" } };
    for (const auto &link : links)
        QVERIFY(symlink(link[0], (d + "/" + link[1]).constData()) == 0);
    QVERIFY(symlink((d + "/file").constData(), (d + "/absolute").constData()) == 0);
    // Many names in one directory, a few of them links.
    QVERIFY(mkdir((d + "/many").constData(), 0755) == 0);
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = d + "/many/n" + QByteArray::number(i);
        QVERIFY(i % 50 ? writeFile(name, "") : symlink("../file", name.constData()) == 0);
    }

    QList<QByteArray> names = { "file", "link", "dangling", "loop", "dirlink", "chain", "absolute", "sub",
        "sub/x", "sub/up", "dirlink/up", "dirlink/x", "missing", "missing/link", "file/link", "link/x",
        "link/", "dirlink/", "sub/", ".", "..", "sub/.", "sub/..", "./link", "sub/../link", "sub//up",
        "//link", "closed/inside", "closed/y", "closed/missing", "many" };
    for (int i = 0; i < 310; i += 7)
        names << "many/n" + QByteArray::number(i);
    QList<QByteArray> paths;
    for (const QByteArray &name : names)
        paths << d + "/" + name << d + "//" + name;
    paths << "/"
          << "//"
          << ""
          << "/proc/self/exe"
          << "/proc/self"
          << "/nonexistent/at/all";
    int linksFound = 0;
    for (const QByteArray &path : paths)
        linksFound += reference(path);
    QVERIFY(linksFound >= 10);

    // A directory that may be searched but not read (without root's override).
    const bool closedForReading = geteuid() != 0 && chmod((d + "/closed").constData(), 0311) == 0;
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QVERIFY(chdir(d.constData()) == 0);
    QList<QByteArray> relative = names;
    relative << "link"
             << "../" + d.mid(d.lastIndexOf('/') + 1) + "/link";

    const auto askAll = [](LinkProbe &probe, const QList<QByteArray> &list) {
        for (const QByteArray &path : list) {
            if (probe.isExistingLink(path.constData()) != reference(path))
                return QString::fromUtf8(path);
        }
        return QString();
    };
    QList<QByteArray> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    QList<QByteArray> shuffled = paths + paths;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    for (const QList<QByteArray> *order : { &sorted, &shuffled, &relative }) {
        LinkProbe probe;
        const QString differs = askAll(probe, *order);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
    QVERIFY(chdir(here.constData()) == 0);
    if (closedForReading)
        QVERIFY(chmod((d + "/closed").constData(), 0755) == 0);
}

QTEST_GUILESS_MAIN(TestLinkProbe)
#include "tst_linkprobe.moc"
