// The scheduled check's units (dist/systemd) as built: systemd-analyze verify
// accepts them (and refuses them once the program they run is missing, so the
// check has teeth), the service's hardening keeps its exposure low, its reports
// go to the one directory it may write, and its command line, run as the unit
// gives it with the report directory moved to a temporary one, checks a list
// and writes the JSON report (the files not intact only), printing the
// summary for the journal; the text report, which lists every intact file
// too, only when the options ask for it.

#include "distfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The units are examined in three ways. verify() gives systemd-analyze a copy with the program's
// path replaced, hardening() has the service scored and reads single settings through unitLines()
// and values(), and commandLine() expands ExecStart itself and runs the program twice, on a sound
// tree and on a changed one. The first two are skipped when initTestCase() finds no
// systemd-analyze; commandLine() needs only the built program. What verify() and commandLine()
// write goes under separate names in one temporary directory.
const char service[] = "kavu-integrity-check.service";
const char timer[] = "kavu-integrity-check.timer";

// The unit's lines, continuation lines joined.
QStringList unitLines(const QString &path)
{
    // A file that cannot be opened gives no lines, so the comparisons made on its values fail.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    QString pending;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (raw.endsWith(QLatin1Char('\\'))) {
            // The backslash becomes a blank, as systemd treats it. "a \" followed by "b" gives "a
            // b"; the doubled blank does no harm, since the command line is split without empty
            // parts.
            pending += raw.chopped(1) + QLatin1Char(' ');
            continue;
        }
        lines << (pending + raw).trimmed();
        pending.clear();
    }
    return lines;
}

// Gives the value of each assignment to the key, in file order and without regard to the unit's
// section. The key must start the line and be followed at once by "=", so comments and longer keys
// do not match. A key set twice gives two values, which is how the callers notice a repeated
// setting.
QStringList values(const QStringList &lines, const QString &key)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            found << line.mid(key.size() + 1);
    }
    return found;
}

} // namespace

class SystemdUnitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void hardening();
    void commandLine_data();
    void commandLine();

private:
    // Empty when systemd-analyze is not installed; the tests that need it look here and skip.
    QString analyze;
    QTemporaryDir dir;
};

void SystemdUnitsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(QFile::exists(distBuildPath("systemd/kavu-integrity-check.service")),
        "the service was not configured");
    analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
}

void SystemdUnitsTest::verify_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("valid");
    QTest::newRow("the built program") << cliPath() << true;
    // Nothing creates the directory "missing", so this path leads to no file.
    QTest::newRow("no program there") << dir.filePath(QStringLiteral("missing/kavu-integrity-cli")) << false;
}

// The units as installed, but for the program's path: the built one here.
void SystemdUnitsTest::verify()
{
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd)");
    QFETCH(QString, program);
    QFETCH(bool, valid);

    // The bool becomes a digit, giving units-1 and units-0. Each row needs a directory of its own
    // because the unit files must keep their names and QFile::copy() does not overwrite.
    const QString units = dir.filePath(QStringLiteral("units-%1").arg(valid));
    QVERIFY(QDir().mkpath(units));
    QFile in(distBuildPath("systemd/kavu-integrity-check.service"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    const QByteArray installed = INSTALL_BINDIR "/kavu-integrity-cli";
    // Were the path written differently in the unit, replace() would change nothing and the
    // installed program would be verified instead of the one in the row.
    QVERIFY(text.contains("ExecStart=" + installed + ' '));
    text.replace(installed, program.toUtf8());
    QFile out(units + QLatin1Char('/') + QLatin1String(service));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
    // Closing flushes the text to disk before systemd-analyze reads it.
    out.close();
    QVERIFY(QFile::copy(sourcePath("dist/systemd/kavu-integrity-check.timer"),
        units + QLatin1Char('/') + QLatin1String(timer)));

    // Documentation=man:kavu-integrity-cli(1) is looked up with man: the built page.
    const ToolRun run = runTool(analyze,
        { QStringLiteral("verify"), units + QLatin1Char('/') + QLatin1String(service),
            units + QLatin1Char('/') + QLatin1String(timer) },
        { { QStringLiteral("MANPATH"), distBuildPath("man") },
            { QStringLiteral("SYSTEMD_LOG_COLOR"), QStringLiteral("0") } });
    QVERIFY2(run.finished, run.describe().constData());
    // A valid unit must pass in silence, since a warning can come with exit status 0. For the
    // missing program the message is checked too, so a refusal for some other reason does not
    // count.
    if (valid) {
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty() && run.out.isEmpty(), run.describe().constData());
    } else {
        QVERIFY2(run.exitCode != 0 && run.err.contains("is not executable"), run.describe().constData());
    }
}

void SystemdUnitsTest::hardening()
{
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd)");
    // Exposure 0 (locked down) to 10 (unprotected), a plain service 9.6; the
    // threshold counts tenths.
    const ToolRun run = runTool(analyze,
        { QStringLiteral("security"), QStringLiteral("--offline=true"), QStringLiteral("--threshold=40"),
            QStringLiteral("--no-pager"), distBuildPath("systemd/kavu-integrity-check.service") },
        { { QStringLiteral("MANPATH"), distBuildPath("man") },
            { QStringLiteral("SYSTEMD_LOG_COLOR"), QStringLiteral("0") } });
    QVERIFY2(run.succeeded(), run.describe().constData());
    QVERIFY2(run.out.contains("Overall exposure level"), run.out.constData());

    // Everything but the reports' directory is read-only to the service.
    const QStringList lines = unitLines(distBuildPath("systemd/kavu-integrity-check.service"));
    QCOMPARE(values(lines, QStringLiteral("ProtectSystem")), QStringList { QStringLiteral("strict") });
    QCOMPARE(values(lines, QStringLiteral("Type")), QStringList { QStringLiteral("oneshot") });
    const QStringList logs = values(lines, QStringLiteral("LogsDirectory"));
    QCOMPARE(logs.size(), 1);
    const QStringList exec = values(lines, QStringLiteral("ExecStart"));
    QCOMPARE(exec.size(), 1);
    const QRegularExpression report(QStringLiteral("--(json|txt|html|xml)=(\\S+)"));
    int reports = 0;
    for (auto match = report.globalMatch(exec.front()); match.hasNext(); ++reports) {
        const QString path = match.next().captured(2);
        QVERIFY2(
            path.startsWith(QStringLiteral("/var/log/") + logs.front() + QLatin1Char('/')), qPrintable(path));
    }
    QCOMPARE(reports, 1);
    QVERIFY2(exec.front().contains(QStringLiteral("--json=")), qPrintable(exec.front()));

    const QStringList timerLines = unitLines(sourcePath("dist/systemd/kavu-integrity-check.timer"));
    QCOMPARE(values(timerLines, QStringLiteral("OnCalendar")), QStringList { QStringLiteral("weekly") });
    QCOMPARE(values(timerLines, QStringLiteral("Persistent")), QStringList { QStringLiteral("true") });
    QCOMPARE(values(timerLines, QStringLiteral("RandomizedDelaySec")).size(), 1);
}

void SystemdUnitsTest::commandLine_data()
{
    QTest::addColumn<QString>("options"); // KAVU_INTEGRITY_OPTIONS besides --no-filters --jobs=2
    QTest::addColumn<bool>("textReport");
    QTest::newRow("default: the JSON report alone") << QString() << false;
    QTest::newRow("the text report asked for")
        << QStringLiteral("--txt=/var/log/kavu-integrity/last.txt") << true;
}

// ExecStart with the unit's Environment= values ($NAME split into words,
// ${NAME} one word), the list from our own tree, the reports in our own
// directory: a sound tree passes, a modified file fails the unit and is named.
void SystemdUnitsTest::commandLine()
{
    QFETCH(QString, options);
    QFETCH(bool, textReport);
    QTemporaryDir work; // a tree, list and reports per row
    QVERIFY(work.isValid());
    const QString tree = work.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/etc")));
    for (const char *name : { "etc/passwd", "etc/hosts", "kernel" }) {
        QFile file(tree + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray("content of ") + name) > 0);
    }
    const QString list = work.filePath(QStringLiteral("gostsums.txt"));
    const ToolRun generate
        = runTool(cliPath(), { QStringLiteral("generate"), QStringLiteral("-o"), list, tree });
    QVERIFY2(generate.succeeded(), generate.describe().constData());
    const QString logs = work.filePath(QStringLiteral("log"));
    QVERIFY(QDir().mkpath(logs));

    const QStringList lines = unitLines(distBuildPath("systemd/kavu-integrity-check.service"));
    std::map<QString, QString> environment;
    for (const QString &assignment : values(lines, QStringLiteral("Environment"))) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        QVERIFY(equals > 0);
        environment[assignment.left(equals)] = assignment.mid(equals + 1);
    }
    QVERIFY(environment.count(QStringLiteral("KAVU_INTEGRITY_LIST")));
    // As /etc/default/kavu-integrity-check would set them: the built-in filters
    // would drop everything under /tmp.
    environment[QStringLiteral("KAVU_INTEGRITY_LIST")] = list;
    environment[QStringLiteral("KAVU_INTEGRITY_OPTIONS")]
        = QStringLiteral("--no-filters  --jobs=2 ") + options;
    QStringList args;
    for (QString word :
        values(lines, QStringLiteral("ExecStart")).value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QStringList words;
        if (word.startsWith(QLatin1Char('$')) && !word.startsWith(QStringLiteral("${"))) {
            words = environment[word.mid(1)].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else {
            for (const auto &pair : environment)
                word.replace(QStringLiteral("${") + pair.first + QLatin1Char('}'), pair.second);
            words = QStringList { word };
        }
        for (QString &each : words)
            each.replace(QStringLiteral("/var/log/kavu-integrity/"), logs + QLatin1Char('/'));
        args << words;
    }
    QVERIFY(!args.isEmpty());
    QCOMPARE(args.takeFirst(), QStringLiteral(INSTALL_BINDIR "/kavu-integrity-cli"));

    const auto readJson = [&]() {
        QFile file(logs + QStringLiteral("/last.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    };
    ToolRun run = runTool(cliPath(), args);
    QVERIFY2(run.succeeded(), run.describe().constData());
    QVERIFY2(run.out.contains("3 intact"), run.out.constData());
    const QStringList written = QDir(logs).entryList(QDir::Files);
    const QStringList expected = textReport
        ? QStringList { QStringLiteral("last.json"), QStringLiteral("last.txt") }
        : QStringList { QStringLiteral("last.json") };
    QCOMPARE(written, expected);
    QCOMPARE(
        readJson().value(QStringLiteral("counts")).toObject().value(QStringLiteral("intact")).toInt(), 3);

    QFile changed(tree + QStringLiteral("/etc/hosts"));
    QVERIFY(changed.open(QIODevice::Append) && changed.write("10.0.0.1 intruder\n") > 0);
    changed.close();
    run = runTool(cliPath(), args);
    QVERIFY2(run.finished && run.exitCode == 1, run.describe().constData());
    QVERIFY2(run.out.contains(QFile::encodeName(tree + QStringLiteral("/etc/hosts"))), run.out.constData());
    const QJsonObject json = readJson();
    QCOMPARE(json.value(QStringLiteral("counts")).toObject().value(QStringLiteral("modified")).toInt(), 1);
    const QJsonArray entries = json.value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("path")).toString(),
        tree + QStringLiteral("/etc/hosts"));
}

QTEST_GUILESS_MAIN(SystemdUnitsTest)
#include "tst_systemdunits.moc"
