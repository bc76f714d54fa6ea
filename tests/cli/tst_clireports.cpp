// The reports of kavu-integrity-cli check are those of the window: the same
// tree, list and saved filter lists (--window-filters), run once by clicking
// the window's Start button and once by the program, give the same three files
// byte for byte, but for the dated header line.

#include "clifixture.h"

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "support/messageboxanswerer.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The text report without its first line, the header.
QByteArray withoutHeaderLine(const QByteArray &report, QByteArray *header)
{
    const int end = report.indexOf('\n') + 1;
    *header = report.left(end);
    return report.mid(end);
}

// The HTML report without the header line inside its level-1 heading.
QByteArray withoutHeading(const QByteArray &report, QByteArray *header)
{
    const int start = report.indexOf("<h1>") + 4;
    const int end = report.indexOf("</h1>");
    if (start < 4 || end < start)
        return report;
    *header = report.mid(start, end - start);
    return report.left(start) + report.mid(end);
}

bool isHeaderLine(const QByteArray &line)
{
    return QString::fromUtf8(line).contains(QRegularExpression(QStringLiteral(
        "^Проверка целостности файлов \\S+ \\d\\d \\S+ \\d{4} \\d\\d:\\d\\d:\\d\\d на хосте .*\\.\\n$")));
}

} // namespace

class CliReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void sameReportsAsTheWindow();
};

void CliReportsTest::sameReportsAsTheWindow()
{
    ByteTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    const QByteArray files = root + "/files";
    const QByteArray media = root + "/media";
    for (const QByteArray &sub : { files, media, files + "/dir", root + "/window", root + "/cli" })
        QVERIFY(mkdir(sub.constData(), 0755) == 0);

    // One file for each outcome, so the workers' order cannot differ; one
    // more that the saved ignore list drops.
    const QByteArray intact = files + "/caf\xe9 latin1";
    const QByteArray modified = files + "/\xd0\xb8\xd0\xb7\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x91\xd0\xbd";
    QVERIFY(writeFile(intact, "intact\n"));
    QVERIFY(writeFile(modified, "changed\n"));
    QVERIFY(writeFile(files + "/skipped", "dropped by the filter\n"));
    const QByteArray list = QByteArray(64, 'e') + "  " + intact + "\n" // a second sum for the same file
        + digestOf(intact) + "\t" + intact + "\n" + QByteArray(64, 'a') + " " + modified + "\n"
        + QByteArray(64, 'b') + " " + files + "/gone file\n" + QByteArray(64, 'c') + " " + files + "/dir\n"
        + QByteArray(64, 'd') + " " + files + "/skipped\n";
    QVERIFY(writeFile(media + "/gostsums.txt", list));

    // The store the window reads and the program reads alike.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Kavu"));
    QCoreApplication::setApplicationName(QStringLiteral("kavu-integrity-check"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    saveWindowSettings(config.path(),
        { { QStringLiteral("forceList"), QStringList() },
            { QStringLiteral("ignoreList"),
                QStringList { QFile::decodeName(files) + QStringLiteral("/skip.*") } } });

    const QStringList kinds { QStringLiteral("report.txt"), QStringLiteral("report.html"),
        QStringLiteral("report.xml") };
    {
        MainWindow window;
        QCOMPARE(window.ui->ignoreListWidget->count(), 1); // the saved list, not the default
        window.ui->mediaLineEdit->setText(QFile::decodeName(media));
        window.ui->forceCheckBox->setChecked(true);
        const QString reports = QFile::decodeName(root + "/window/");
        window.ui->txtCheckBox->setChecked(true);
        window.ui->txtPathLineEdit->setText(reports + kinds[0]);
        window.ui->htmlCheckBox->setChecked(true);
        window.ui->htmlPathLineEdit->setText(reports + kinds[1]);
        window.ui->xmlCheckBox->setChecked(true);
        window.ui->xmlPathLineEdit->setText(reports + kinds[2]);
        window.show();

        // A box would mean the run failed: note its text and close it.
        MessageBoxAnswerer boxes(QMessageBox::NoButton);
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));
    }
    // The records of the window's run stay until a next run; this test ends them.
    resetAll();

    CliLaunch launch;
    launch.args = { "check", "--window-filters", "--media", media, "--txt", root + "/cli/report.txt",
        "--html=" + root + "/cli/report.html", "--xml", root + "/cli/report.xml" };
    launch.env = { { "XDG_CONFIG_HOME", QFile::encodeName(config.path()) } };
    const CliRun run = runCli(launch);
    QVERIFY2(run.exitCode == 1, describe(run).constData());
    // The lines of the three files not intact, in any order, and the summary.
    const QByteArray total = summary(Counts { 5, 1, 4, 1, 1, 1, 1, 0 });
    QVERIFY2(run.out.endsWith(total), run.out.constData());
    QList<QByteArray> lines = run.out.left(run.out.size() - total.size()).split('\n');
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines,
        QList<QByteArray>({ QByteArray(), files + "/dir: ERROR (Is a directory)",
            files + "/gone file: NOT FOUND", modified + ": MODIFIED" }));

    QByteArray windowHeader, cliHeader;
    const QByteArray windowText = withoutHeaderLine(readAll(root + "/window/report.txt"), &windowHeader);
    const QByteArray cliText = withoutHeaderLine(readAll(root + "/cli/report.txt"), &cliHeader);
    QVERIFY2(isHeaderLine(windowHeader) && isHeaderLine(cliHeader), (windowHeader + cliHeader).constData());
    QCOMPARE(cliText, windowText);
    // What both hold, so that equal cannot mean equally empty.
    QVERIFY(cliText.contains(intact + "\t" + digestOf(intact) + "\n"));
    QVERIFY(cliText.contains(modified + "\t" + digestOf(modified) + "\t" + QByteArray(64, 'a') + "\n"));
    QVERIFY(cliText.contains(files + "/gone file\n"));
    QVERIFY(cliText.contains(files + "/dir\tIs a directory\n"));
    QVERIFY(!cliText.contains("skipped"));

    const QByteArray windowHtml = withoutHeading(readAll(root + "/window/report.html"), &windowHeader);
    const QByteArray cliHtml = withoutHeading(readAll(root + "/cli/report.html"), &cliHeader);
    QVERIFY2(isHeaderLine(windowHeader) && isHeaderLine(cliHeader), (windowHeader + cliHeader).constData());
    QCOMPARE(cliHtml, windowHtml);
    QVERIFY(cliHtml.contains("\t<td>" + modified + "</td>\n"));

    const QByteArray cliXml = readAll(root + "/cli/report.xml");
    QCOMPARE(cliXml, readAll(root + "/window/report.xml"));
    QVERIFY(
        cliXml.contains("<notFoundFiles>\n<file filename=\"" + files + "/gone file\"/>\n</notFoundFiles>\n"));

    QCOMPARE(entriesOf(QFile::decodeName(root + "/cli")),
        QStringList(
            { QStringLiteral("report.html"), QStringLiteral("report.txt"), QStringLiteral("report.xml") }));
}

QTEST_MAIN(CliReportsTest)
#include "tst_clireports.moc"
