// Responsiveness of the results table with many rows. Prints figures; asserts nothing.
//
//   cmake --build build --target bench_table
//   build/bench/gui/bench_table [ROWS [DIR]]     (default 1000000 rows in /tmp/kavu-tablebench)
//   build/bench/gui/bench_table proxy [ROWS...]  (only the proxy's figures; default 500000 1000000)
//   build/bench/gui/bench_table click [ROWS...]  (only the click figures; default 200000 500000 1000000)
//   build/bench/gui/bench_table abort [ROWS [N]] (Abort during a tick, N times; default 1000000 3)
//
// Writes a checksum list of ROWS entries (one in 50 a real small file, one in ten
// of those with a wrong sum, one in 1000 a directory, a few with Cyrillic and with
// non-UTF-8 names, the rest not found), then runs three sessions of the window,
// each a new MainWindow on the same settings (offscreen unless QT_QPA_PLATFORM
// says otherwise):
//
//   1. first start, no saved settings;
//   2. the header state saved by session 1 (sorted by Status, ascending);
//   3. the header state saved by session 2 (sorted by File, descending).
//
// Each session clicks Start (a whole real run), then clicks the header sections
// with the mouse. A 5 ms probe timer notes every time the GUI thread gets to its
// event loop; a stall is the longest gap between two probes around a phase:
//
//   load    the gap in which the rows are loaded into the table
//   run     the longest gap while the workers verify and the table is refreshed
//   end     the gap at the end of the run (sorting switched back on, last refresh)
//   click   the longest gap in the 600 ms after a header click; "sorted" is when
//           the table last changed its order in that time
//
// "idle" is the longest gap while nothing happens: the probe's own noise floor.
//
// "bench_table click" does only this: at each size, a real run in a first start
// and in a second start, then header clicks, each against the bare proxy sorted
// from the same order to the same one right after it, and the ratio of the two.
//
// Last (and alone with "bench_table proxy"), at 500,000 and 1,000,000 records in
// memory, the table's proxy against a QSortFilterProxyModel with the same order
// on the cells' QVariants, in the same run: the time of one sort by Status (a
// finished run's states) and by File, and of the ticks of a run sorted by
// Status, each moving 100,000 changed rows (refreshRows as ticTac calls it):
// the first tick and the longest, without a view, and in a shown QTableView (the
// tick and its repaint). Qt 5's proxy puts moved rows back one at a time into
// its mapping, so a tick costs more the more rows are already decided.

#include "app/mainwindow.h"
#include "engine/list/pathorder.h"
#include "engine/rundata.h"
#include "support/referenceproxy.h"
#include "ui_mainwindow.h"

#include <gost12.hpp>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

void writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size()) {
        std::perror(path.constData());
        std::exit(1);
    }
    ::close(fd);
}

QByteArray hexDigest(const QByteArray &content)
{
    unsigned char digest[32];
    gost12::hash(content.constData(), size_t(content.size()), digest);
    return QByteArray(reinterpret_cast<const char *>(digest), 32).toHex();
}

// The list of rows entries under dir/tree, written to dir/media/gostsums.txt.
QByteArray makeCorpus(const QByteArray &dir, int rows)
{
    const QByteArray tree = dir + "/tree";
    const QByteArray media = dir + "/media";
    QDir(QFile::decodeName(tree)).removeRecursively();
    QDir().mkpath(QFile::decodeName(media));
    QFile list(QFile::decodeName(media + "/gostsums.txt"));
    if (!list.open(QIODevice::WriteOnly)) {
        std::perror("gostsums.txt");
        std::exit(1);
    }
    uint32_t seed = 12345;
    QByteArray chunk, content;
    for (int i = 0; i < rows; ++i) {
        const int group = i / 1000;
        QByteArray sub = tree + "/d" + QByteArray::number(group);
        if (group % 7 == 3)
            sub += "/\xd0\xba\xd0\xb0\xd1\x82\xd0\xb0\xd0\xbb\xd0\xbe\xd0\xb3"; // "каталог"
        if (i % 1000 == 0)
            QDir().mkpath(QFile::decodeName(sub));
        QByteArray path = sub + "/f" + QByteArray::number(i);
        QByteArray sum(64, 'a');
        if (i % 50 == 0) {
            seed = seed * 1664525u + 1013904223u;
            content.resize(1024 + int(seed % 3072));
            for (int k = 0; k < content.size(); ++k)
                content[k] = char((seed >> 16) + uint32_t(k) * 31);
            writeFile(path, content);
            if (i % 500 != 0)
                sum = hexDigest(content);
        } else if (i % 1000 == 7) {
            QDir().mkpath(QFile::decodeName(path));
        } else if (i % 10000 == 9) {
            path += "-\xff\xfe"; // not UTF-8
        }
        chunk += sum + "  " + path + '\n';
        if (chunk.size() > (1 << 20)) {
            list.write(chunk);
            chunk.clear();
        }
    }
    list.write(chunk);
    return media;
}

// Notes every time the GUI thread gets to a 5 ms timer.
class Probe
{
public:
    Probe()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { ticks.push_back(clock.elapsed()); });
        clock.start();
        timer.start();
        ticks.push_back(clock.elapsed());
    }

    qint64 now() const { return clock.elapsed(); }

    // The longest gap between two probes that overlaps [from, to].
    qint64 longestGap(qint64 from, qint64 to) const
    {
        qint64 longest = 0;
        for (size_t i = 1; i < ticks.size(); ++i) {
            if (ticks[i] >= from && ticks[i - 1] <= to)
                longest = std::max(longest, ticks[i] - ticks[i - 1]);
        }
        return longest;
    }

    // The longest gap that lies wholly inside (from, to).
    qint64 longestGapInside(qint64 from, qint64 to) const
    {
        qint64 longest = 0;
        for (size_t i = 1; i < ticks.size(); ++i) {
            if (ticks[i - 1] > from && ticks[i] < to)
                longest = std::max(longest, ticks[i] - ticks[i - 1]);
        }
        return longest;
    }

private:
    QElapsedTimer clock;
    QTimer timer;
    std::vector<qint64> ticks;
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char *orderName(Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? "ascending" : "descending";
}

QString sortText(const MainWindow &w)
{
    const QHeaderView *header = w.ui->tableView->horizontalHeader();
    return QStringLiteral("%1 %2")
        .arg(header->sortIndicatorSection() == 0 ? QStringLiteral("File") : QStringLiteral("Status"))
        .arg(QLatin1String(orderName(header->sortIndicatorOrder())));
}

// The window shown for a run of the corpus at media with no question asked,
// no filter and the table following the checks.
void showForRun(MainWindow &w, const QByteArray &media)
{
    w.ui->mediaLineEdit->setText(QFile::decodeName(media));
    w.ui->mountCheckBox->setChecked(false);
    w.ui->forceCheckBox->setChecked(true);
    w.ui->forceListWidget->clear();
    w.ui->ignoreListWidget->clear();
    w.ui->scrollCheckBox->setChecked(true);
    w.resize(1000, 700);
    w.show();
}

void session(const char *title, const QByteArray &media, const std::vector<int> &clicks)
{
    MainWindow w(nullptr);
    showForRun(w, media);
    std::printf("\n%s (header: %s)\n", title, qPrintable(sortText(w)));

    Probe probe;
    qint64 loadAt = -1, endAt = -1, lastLayout = -1;
    QObject::connect(&w.tableModel, &QAbstractItemModel::modelReset, [&] {
        if (w.tableModel.rowCount() > 0)
            loadAt = probe.now();
    });
    QObject::connect(w.ui->startCheckAction, &QAction::changed, [&] {
        if (loadAt >= 0 && endAt < 0 && w.ui->startCheckAction->isEnabled())
            endAt = probe.now();
    });
    QObject::connect(&w.sortModel, &QAbstractItemModel::layoutChanged, [&] { lastLayout = probe.now(); });
    spin(300);
    const qint64 idle = probe.longestGapInside(0, probe.now());

    const qint64 runStart = probe.now();
    QTimer::singleShot(0, [&] { QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton); });
    QEventLoop loop;
    QObject::connect(w.ui->startCheckAction, &QAction::changed, &loop, [&] {
        if (endAt >= 0)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    spin(300);
    std::printf("  run: %s, %d rows, %lld ms in all; %zu intact, %zu modified, %zu not found, %zu errors\n",
        qPrintable(w.statusLabel->text()), w.tableModel.rowCount(), (long long)(endAt - runStart),
        OK_files.size(), int_err_files.size(), not_exists_files.size(), err_files.size());
    std::printf("  %-34s %6lld ms\n", "idle (noise floor)", (long long)idle);
    std::printf(
        "  %-34s %6lld ms\n", "load rows into the table", (long long)probe.longestGap(loadAt, loadAt));
    std::printf("  %-34s %6lld ms\n", "run (refresh once a second)",
        (long long)probe.longestGapInside(loadAt, endAt));
    std::printf("  %-34s %6lld ms   (%s)\n", "end of run (sorting on again)",
        (long long)probe.longestGap(endAt, endAt), qPrintable(sortText(w)));

    QHeaderView *header = w.ui->tableView->horizontalHeader();
    for (int section : clicks) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
            header->height() / 2);
        spin(50); // the probe has ticked since the last stall
        lastLayout = -1;
        const qint64 clickAt = probe.now();
        QTimer::singleShot(
            0, [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at); });
        spin(600);
        const QString label = QStringLiteral("click -> %1").arg(sortText(w));
        std::printf("  %-34s %6lld ms   (sorted after %lld ms)\n", qPrintable(label),
            (long long)probe.longestGap(clickAt, clickAt + 600),
            (long long)(lastLayout < 0 ? -1 : lastLayout - clickAt));
    }
}

// A list of rows entries for the abort figures, slow enough to verify that a
// run has many ticks: hard links to a few files of 16 KiB (so the tree holds
// 256 KiB of data), one in three listed with a wrong sum, one in 50 absent.
QByteArray makeLinkCorpus(const QByteArray &dir, int rows)
{
    const QByteArray tree = dir + "/tree";
    const QByteArray media = dir + "/media";
    QDir(QFile::decodeName(tree)).removeRecursively();
    QDir().mkpath(QFile::decodeName(media));
    QDir().mkpath(QFile::decodeName(tree));
    QByteArray sums[16];
    for (int k = 0; k < 16; ++k) {
        QByteArray content(16384, char('a' + k));
        writeFile(tree + "/source" + QByteArray::number(k), content);
        sums[k] = hexDigest(content);
    }
    QFile list(QFile::decodeName(media + "/gostsums.txt"));
    if (!list.open(QIODevice::WriteOnly)) {
        std::perror("gostsums.txt");
        std::exit(1);
    }
    QByteArray chunk;
    for (int i = 0; i < rows; ++i) {
        const QByteArray sub = tree + "/d" + QByteArray::number(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(QFile::decodeName(sub));
        const QByteArray path = sub + "/f" + QByteArray::number(i);
        const QByteArray source = tree + "/source" + QByteArray::number(i % 16);
        if (i % 50 != 0 && ::link(source.constData(), path.constData()) != 0) {
            std::perror(path.constData());
            std::exit(1);
        }
        chunk += (i % 3 == 0 ? QByteArray(64, 'b') : sums[i % 16]) + "  " + path + '\n';
        if (chunk.size() > (1 << 20)) {
            list.write(chunk);
            chunk.clear();
        }
    }
    list.write(chunk);
    return media;
}

// A run of rows entries in the window sorted by Status, with Abort clicked
// during the first tick that re-sorts rows once half of them are decided: the
// click waits for that tick, so the stall Abort sees is the rest of the tick,
// the abort and the end of the run. Prints every tick's time and that stall.
void abortFigures(const QByteArray &media, int rows)
{
    QSettings().clear();
    MainWindow w(nullptr);
    showForRun(w, media);
    w.ui->tableView->sortByColumn(1, Qt::AscendingOrder);

    Probe probe;
    std::vector<std::pair<int, qint64>> ticks; // rows announced before, duration
    qint64 tickAt = -1, abortTickAt = -1, abortTickEnd = -1, endAt = -1;
    int abortTickRow = -1, announced = 0;
    QObject::connect(&w.sortModel, &QAbstractItemModel::layoutAboutToBeChanged, [&] {
        if (w.ui->startCheckAction->isEnabled())
            return; // not a tick: the sort at the end of the run
        tickAt = probe.now();
        announced = int(files_taken.load());
        if (abortTickAt < 0 && w.tableModel.lastRow >= rows / 2) {
            abortTickAt = tickAt;
            abortTickRow = w.tableModel.lastRow;
            QTimer::singleShot(0, [&] {
                QTest::mouseClick(w.ui->abortButtonBox->button(QDialogButtonBox::Abort), Qt::LeftButton);
            });
        }
    });
    QObject::connect(&w.sortModel, &QAbstractItemModel::layoutChanged, [&] {
        if (tickAt < 0)
            return;
        ticks.emplace_back(announced, probe.now() - tickAt);
        if (tickAt == abortTickAt)
            abortTickEnd = probe.now();
        tickAt = -1;
    });
    QEventLoop loop;
    QObject::connect(w.ui->startCheckAction, &QAction::changed, &loop, [&] {
        if (w.ui->startCheckAction->isEnabled() && endAt < 0) {
            endAt = probe.now();
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    });
    const qint64 startAt = probe.now();
    QTimer::singleShot(0, [&] { QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton); });
    loop.exec();
    spin(300);

    std::printf("\n%d rows sorted by Status ascending: %s after %lld ms\n", rows,
        qPrintable(w.statusLabel->text()), (long long)(endAt - startAt));
    for (const auto &tick : ticks)
        std::printf("  tick through row %7d: %6lld ms\n", tick.first, (long long)tick.second);
    if (abortTickAt < 0) {
        std::printf("  no tick came after half the rows were decided: Abort was not clicked\n");
        return;
    }
    std::printf("  Abort clicked during the tick from row %d (%lld ms long)\n", abortTickRow,
        (long long)(abortTickEnd - abortTickAt));
    std::printf(
        "  longest stall from the click to the end of the run: %lld ms (run ended %lld ms after it)\n",
        (long long)probe.longestGap(abortTickAt, endAt + 300), (long long)(endAt - abortTickAt));
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The state a record of the corpus ends a run in.
int finalState(int i)
{
    if (i % 1000 == 7)
        return StateError;
    if (i % 50 == 0)
        return i % 500 == 0 ? StateModified : StateIntact;
    return StateNotFound;
}

// rows records named as in the corpus, in the loader's path order, all "Not
// verified"; owned by files, as a run's.
void makeRecords(int rows)
{
    resetAll();
    std::vector<QByteArray> names;
    names.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        const int group = i / 1000;
        QByteArray path = "/tmp/kavu-tablebench/tree/d" + QByteArray::number(group);
        if (group % 7 == 3)
            path += "/\xd0\xba\xd0\xb0\xd1\x82\xd0\xb0\xd0\xbb\xd0\xbe\xd0\xb3";
        path += "/f" + QByteArray::number(i);
        if (i % 10000 == 9)
            path += "-\xff\xfe";
        names.push_back(path);
    }
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        return pathLess({ a.constData(), size_t(a.size()) }, { b.constData(), size_t(b.size()) });
    });
    const QByteArray sum(64, 'a');
    for (const QByteArray &name : names)
        files.push_back(new IFI(name.constData(), sum.constData()));
}

void setStates(int first, int last, bool final)
{
    auto record = std::next(files.begin(), first);
    for (int i = first; i < last; ++i, ++record)
        (*record)->state.store(final ? finalState(i) : StateNotVerified);
}

// Time of one sort of a proxy that shows the rows in the model's order, or in
// the order of a sort by fromColumn (untimed) first.
template <class Proxy>
double sortMs(VerTableModel &model, int column, Qt::SortOrder order, int fromColumn = -1,
    Qt::SortOrder fromOrder = Qt::AscendingOrder)
{
    Proxy proxy;
    proxy.setSourceModel(&model);
    proxy.rowCount(); // the mapping is made before the clock runs
    if (fromColumn >= 0)
        proxy.sort(fromColumn, fromOrder);
    QElapsedTimer t;
    t.start();
    proxy.sort(column, order);
    return msSince(t);
}

// Header clicks in the window after a real run of rows entries, each against one
// sort of a bare proxy over the same model in the same state and from the same
// order, timed right after it (a sort's cost depends on the order it starts
// from): the click's stall is the longest gap of the GUI thread in the 600 ms after
// it, everything the click costs (the proxy's sort, the view's and headers'
// handling of the layout change, the repaint). Two sessions: the first start,
// and a start with the header state the first saved.
void clickFigures(const QByteArray &dir, int rows, std::vector<double> &ratios)
{
    QSettings().clear(); // a first start
    const QByteArray media = makeCorpus(dir, rows);
    std::printf("\n%d rows: header click stall against the bare proxy sort\n", rows);
    for (const char *title : { "first start", "second start" }) {
        MainWindow w(nullptr);
        showForRun(w, media);
        Probe probe;
        QEventLoop loop;
        QObject::connect(w.ui->startCheckAction, &QAction::changed, &loop, [&] {
            if (w.ui->startCheckAction->isEnabled() && w.tableModel.rowCount() > 0)
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        QTimer::singleShot(0, [&] { QTest::mouseClick(w.ui->startToolButton, Qt::LeftButton); });
        QElapsedTimer run;
        run.start();
        loop.exec();
        const qint64 runMs = run.elapsed();
        spin(200);
        std::printf("  %s (run %lld ms; %s after it)\n", title, (long long)runMs, qPrintable(sortText(w)));
        std::printf("    %-24s %9s %9s %7s\n", "click", "stall", "bare sort", "ratio");

        QHeaderView *header = w.ui->tableView->horizontalHeader();
        for (int section : { 1, 1, 0, 0, 1, 0 }) {
            const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                header->height() / 2);
            spin(50);
            const int fromColumn = header->sortIndicatorSection();
            const Qt::SortOrder fromOrder = header->sortIndicatorOrder();
            const qint64 clickAt = probe.now();
            QTimer::singleShot(
                0, [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at); });
            spin(600);
            const double stall = double(probe.longestGap(clickAt, clickAt + 600));
            const double bare = sortMs<SortFilterProxyModel>(w.tableModel, header->sortIndicatorSection(),
                header->sortIndicatorOrder(), fromColumn, fromOrder);
            ratios.push_back(stall / bare);
            const QString label = QStringLiteral("-> %1").arg(sortText(w));
            std::printf("    %-24s %6.0f ms %6.0f ms %7.3f\n", qPrintable(label), stall, bare, stall / bare);
        }
    }
    QElapsedTimer reset;
    reset.start();
    resetAll();
    std::printf("  records freed in %lld ms\n", (long long)reset.elapsed());
    QDir(QFile::decodeName(dir)).removeRecursively();
}

// The times of the ticks of a run: the first, the longest and the tick it was.
struct Ticks {
    double first = -1;
    double longest = 0;
    int longestTick = 0;
    int count = 0;
};

// Ticks of a run under a proxy sorted by Status in order: each sets the next step
// rows to their final states and announces them with refreshRows, as ticTac
// does. With a view, each tick includes the repaint that follows it.
template <class Proxy> Ticks tickMs(VerTableModel &model, int step, Qt::SortOrder order, bool shown)
{
    setStates(0, model.rowCount(), false);
    model.lastRow = 0;
    Proxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(1, order);
    std::unique_ptr<QTableView> view;
    if (shown) {
        view = std::make_unique<QTableView>();
        view->setModel(&proxy);
        view->resize(800, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            std::printf("  (the view was not exposed)\n");
    }
    Ticks ticks;
    for (int cursor = 0; cursor < model.rowCount(); cursor += step) {
        const int next = std::min(model.rowCount(), cursor + step);
        setStates(cursor, next, true);
        QElapsedTimer t;
        t.start();
        model.refreshRows(next - 1);
        if (view)
            QCoreApplication::processEvents();
        const double ms = msSince(t);
        if (ticks.first < 0)
            ticks.first = ms;
        if (ms > ticks.longest) {
            ticks.longest = ms;
            ticks.longestTick = ticks.count + 1;
        }
        ++ticks.count;
    }
    return ticks;
}

void printRatio(const char *what, double ours, double theirs)
{
    std::printf("  %-46s %9.1f ms %9.1f ms   ratio %.3f\n", what, ours, theirs, ours / theirs);
}

// The table's proxy against the reference at rows rows: sorts by Status (a
// finished run's states) and by File, and ticks that move step changed rows each.
void proxyFigures(int rows, int step)
{
    QElapsedTimer made;
    made.start();
    makeRecords(rows);
    VerTableModel model;
    model.setFileList(&files);
    std::printf("\n%d rows (made in %.1f s): table proxy, the same order on QVariants\n", rows,
        made.elapsed() / 1000.0);

    setStates(0, rows, true);
    const std::pair<int, Qt::SortOrder> sorts[] = { { 1, Qt::AscendingOrder }, { 1, Qt::DescendingOrder },
        { 0, Qt::AscendingOrder }, { 0, Qt::DescendingOrder } };
    for (const auto &sort : sorts) {
        const double ours = sortMs<SortFilterProxyModel>(model, sort.first, sort.second);
        const double theirs = sortMs<ReferenceProxy>(model, sort.first, sort.second);
        const QByteArray what
            = QByteArray("sort by ") + (sort.first == 0 ? "File " : "Status ") + orderName(sort.second);
        printRatio(what.constData(), ours, theirs);
    }

    for (Qt::SortOrder order : { Qt::AscendingOrder, Qt::DescendingOrder }) {
        const Ticks ours = tickMs<SortFilterProxyModel>(model, step, order, false);
        const Ticks theirs = tickMs<ReferenceProxy>(model, step, order, false);
        const QByteArray what = "tick of " + QByteArray::number(step) + " rows, Status " + orderName(order);
        printRatio((what + ": first").constData(), ours.first, theirs.first);
        printRatio((what + ": longest").constData(), ours.longest, theirs.longest);
        std::printf("  %-46s (longest: tick %d of %d; reference: tick %d)\n", "", ours.longestTick,
            ours.count, theirs.longestTick);
    }
    const Ticks shown = tickMs<SortFilterProxyModel>(model, step, Qt::AscendingOrder, true);
    std::printf("  %-46s %9.1f ms, longest %.1f ms (tick %d of %d)\n", "ascending, in a shown view: first",
        shown.first, shown.longest, shown.longestTick, shown.count);
    model.setFileList(nullptr);
    resetAll();
}
} // namespace

// The offscreen platform says this on every window shown; it would bury the figures.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (!text.contains(QLatin1String("propagateSizeHints")))
        std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config; // the sessions' settings, away from the user's
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool proxyOnly = argc > 1 && qstrcmp(argv[1], "proxy") == 0;
    if (argc > 1 && qstrcmp(argv[1], "abort") == 0) {
        const int rows = argc > 2 ? atoi(argv[2]) : 1000000;
        const int repeats = argc > 3 ? atoi(argv[3]) : 3;
        const QByteArray media = makeLinkCorpus("/tmp/kavu-tablebench", rows);
        for (int i = 0; i < repeats; ++i)
            abortFigures(media, rows);
        resetAll();
        QDir(QStringLiteral("/tmp/kavu-tablebench")).removeRecursively();
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "click") == 0) {
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(atoi(argv[i]));
        if (sizes.empty())
            sizes = { 200000, 500000, 1000000 };
        for (int rows : sizes) {
            std::vector<double> ratios;
            clickFigures("/tmp/kavu-tablebench", rows, ratios);
            std::sort(ratios.begin(), ratios.end());
            std::printf("  %d rows: stall / bare sort, median %.3f, range %.3f-%.3f over %zu clicks\n", rows,
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
        }
        return 0;
    }

    if (!proxyOnly) {
        const int rows = argc > 1 ? atoi(argv[1]) : 1000000;
        const QByteArray dir = argc > 2 ? QByteArray(argv[2]) : QByteArray("/tmp/kavu-tablebench");
        QElapsedTimer t;
        t.start();
        const QByteArray media = makeCorpus(dir, rows);
        std::printf("rows: %d in %s, list made in %.1f s\n", rows, dir.constData(), t.elapsed() / 1000.0);

        // Clicks: Status twice (ascending, descending), File twice (ascending,
        // descending), Status once more: session 1 leaves Status ascending saved.
        session("session 1: first start", media, { 1, 1, 0, 0, 1 });
        session("session 2: sort indicator saved by session 1", media, { 0, 1, 0, 0 });
        session("session 3: sort indicator saved by session 2", media, { 1 });
        resetAll();
        QDir(QFile::decodeName(dir)).removeRecursively();
    }
    std::vector<int> sizes;
    for (int i = 2; proxyOnly && i < argc; ++i)
        sizes.push_back(atoi(argv[i]));
    if (sizes.empty())
        sizes = { 500000, 1000000 };
    for (int rows : sizes)
        proxyFigures(rows, 100000);
    return 0;
}
