// The report step in the real window with a checked report whose path is empty: the
// failure names that report by its kind, beside the other failures, which keep their
// path and reason; the reports with a path are still written.

#include "reportfixture.h"
#include "support/messageboxanswerer.h"

#include "app/mainwindow.h"
#include "reports/genreportstask.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>

class TestGenReportsEmptyPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyPathIsNamedByItsKind_data();
    void emptyPathIsNamedByItsKind();

private:
    QTemporaryDir settingsHome;
};

void TestGenReportsEmptyPath::initTestCase()
{
    // The window reads and writes its saved settings: keep them away from the user's.
    QVERIFY(settingsHome.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
    QStandardPaths::setTestModeEnabled(true);
    setlocale(LC_ALL, "C");
}

void TestGenReportsEmptyPath::emptyPathIsNamedByItsKind_data()
{
    // Paths of the text, HTML and XML reports, all checked; @DIR@ is a fresh directory.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message"); // after the status line
    QTest::addColumn<QStringList>("written"); // names in @DIR@ afterwards

    QTest::newRow("empty text report path") << QStringList { "", "@DIR@/r.html", "@DIR@/r.xml" }
                                            << "Check failed: cant write report: text report path is empty"
                                            << QString() << QStringList { "r.html", "r.xml" };
    QTest::newRow("empty XML report path beside a missing directory")
        << QStringList { "@DIR@/gone/r.txt", "@DIR@/r.html", "" }
        << "Check failed: cant write reports @DIR@/gone/r.txt, XML report (empty path)"
        << "\n@DIR@/gone/r.txt: " + QString::fromLocal8Bit(strerror(ENOENT)) + "\nXML report path is empty"
        << QStringList { "r.html" };
    QTest::newRow("every path empty")
        << QStringList { "", "", "" }
        << "Check failed: cant write reports text report (empty path), HTML report (empty path), "
           "XML report (empty path)"
        << "\ntext report path is empty\nHTML report path is empty\nXML report path is empty"
        << QStringList();
}

void TestGenReportsEmptyPath::emptyPathIsNamedByItsKind()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QStringList, written);
    ResultFixture fixture;
    const QByteArray sum(64, 'a');
    fixture.add("/bin/intact", { sum.constData() }, StateIntact);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    paths.replaceInStrings("@DIR@", dir.path());
    status.replace("@DIR@", dir.path());
    message.replace("@DIR@", dir.path());

    MainWindow window;
    const QList<QPair<QCheckBox *, QLineEdit *>> reports
        = { { window.ui->txtCheckBox, window.ui->txtPathLineEdit },
              { window.ui->htmlCheckBox, window.ui->htmlPathLineEdit },
              { window.ui->xmlCheckBox, window.ui->xmlPathLineEdit } };
    for (int i = 0; i < 3; ++i) {
        reports[i].first->setChecked(true);
        reports[i].second->setText(paths[i]);
    }
    MessageBoxAnswerer answerer;

    QVERIFY(!window.runTask(new GenReportsTask(&window)));
    QCOMPARE(window.statusLabel->text(), status);
    QCOMPARE(answerer.texts(), QStringList { status + message });
    QCOMPARE(answerer.icons().value(0), QMessageBox::Critical);
    QCOMPARE(entriesOf(dir.path()), written);
    for (const QString &name : written)
        QVERIFY2(readAll(dir.filePath(name)).contains("/bin/intact"), qPrintable(name));
}

QTEST_MAIN(TestGenReportsEmptyPath)
#include "tst_genreportsemptypath.moc"
