// The table tells the truth at the end of a run: a record handed out before
// the last once-a-second refresh and finished after it is announced by the
// final refresh, and the rows stand in the order of the header's column.

#include "app/mainwindow.h"
#include "engine/rundata.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "ui_mainwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class FinalRefreshTest : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); }

    void lateRecordIsAnnouncedAtTheEnd()
    {
        QTemporaryDir media;
        const QByteArray m = QFile::encodeName(media.path());
        // First in path order and hashed for seconds: every tick of the run
        // comes while it is being hashed, after the cursor has passed it.
        QVERIFY(makeSparseFile(m + "/a-big", off_t(1) << 30));
        QByteArray list = QByteArray(64, '0') + " " + m + "/a-big\n";
        for (int i = 0; i < 50; ++i) {
            const QByteArray path = m + "/small-" + QByteArray::number(i);
            QVERIFY(writeFile(path, "x"));
            list += QByteArray(64, '0') + " " + path + "\n";
        }
        QVERIFY(writeFile(m + "/gostsums.txt", list));

        MainWindow window;
        window.ui->mediaLineEdit->setText(media.path());
        window.ui->forceCheckBox->setChecked(true);
        window.ui->forceListWidget->clear();
        window.ui->ignoreListWidget->clear();
        window.show();
        // Sorted by Status, ascending, as a user may have left it.
        window.ui->tableView->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QSignalSpy announced(&window.tableModel, &QAbstractItemModel::dataChanged);
        HangGuard guard(120);
        QTest::mouseClick(window.ui->startToolButton, Qt::LeftButton); // returns when the run has ended
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Check complete"));

        QVERIFY(!announced.isEmpty());
        const QModelIndex first = announced.last().at(0).value<QModelIndex>();
        const QModelIndex last = announced.last().at(1).value<QModelIndex>();
        QCOMPARE(first.row(), 0);
        QCOMPARE(last.row(), window.tableModel.rowCount() - 1);

        // Every row is Modified now: sorted by Status they stand as the list.
        const QAbstractItemModel *shown = window.ui->tableView->model();
        QCOMPARE(shown->rowCount(), 51);
        for (int row = 0; row < shown->rowCount(); ++row)
            QCOMPARE(shown->index(row, 1).data().toString(), QStringLiteral("Modified"));
        window.tableModel.setFileList(nullptr);
        resetAll();
    }
};

QTEST_MAIN(FinalRefreshTest)
#include "tst_finalrefresh.moc"
