// Replays the fuzz targets' seed corpus and every saved crash input through the
// same checks the fuzzers run (fuzz/*check.cpp), in the ordinary build: a crash
// that was found once stays a failing test until it is fixed.

#include "fuzz/listcheck.h"
#include "fuzz/reportcheck.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzCorpusTest : public QObject
{
    Q_OBJECT

    static void addInputs(const char *target)
    {
        int found = 0;
        for (const char *kind : { "corpus", "regressions" }) {
            const QDir dir(QStringLiteral(KAVU_SOURCE_DIR "/fuzz/%1/%2").arg(kind, target));
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                QFile file(dir.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(kind, name))) << file.readAll();
                ++found;
            }
        }
        QVERIFY2(found > 0, target);
    }

    static void replay(void (*check)(const uint8_t *, size_t))
    {
        QFETCH(QByteArray, input);
        // A broken invariant aborts with its message (fuzz/fuzzcheck.h).
        check(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }

private slots:
    void checksumList_data()
    {
        QTest::addColumn<QByteArray>("input");
        addInputs("listloader");
    }
    void checksumList() { replay(checkChecksumListInput); }

    void htmlReport_data()
    {
        QTest::addColumn<QByteArray>("input");
        addInputs("htmlreport");
    }
    void htmlReport() { replay(checkHtmlReportInput); }

    void xmlReport_data()
    {
        QTest::addColumn<QByteArray>("input");
        addInputs("xmlreport");
    }
    void xmlReport() { replay(checkXmlReportInput); }
};

QTEST_GUILESS_MAIN(FuzzCorpusTest)
#include "tst_fuzzcorpus.moc"
