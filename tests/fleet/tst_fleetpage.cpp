// summarize --html laid out by a real browser: the page of reports of real
// checks is opened in headless Chromium, a script of the test's own (added to
// a copy of the page) measures where the browser put every row, cell and mark
// and writes it into the document, and the dumped document is read back. The
// hosts come worst first, top to bottom; each row has its verdict's colour,
// the same for the same verdict; a host with several reports is one row whose
// trend shows its runs oldest to newest, left to right, and when its verdict
// changed; from 40 hosts on a grid of cells shows them all, several to a
// line, none overlapping, in the rows' order and colours.

#include "cli/clifixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace
{

const char chromium[] = "/usr/bin/chromium";

// Measures the layout into <pre id="layout">, as JSON.
const char measure[] = R"JS(<script>
(function () {
    const box = e => e.getBoundingClientRect();
    const colour = e => getComputedStyle(e).backgroundColor;
    const rows = [...document.querySelectorAll('#fleet tr')].slice(1);
    const out = {
        rows: rows.map(r => ({ host: r.cells[0].textContent, top: box(r).top, bottom: box(r).bottom,
            colour: colour(r) })),
        trends: rows.map(r => {
            const cell = r.querySelector('td.trend');
            if (!cell)
                return null;
            const changed = cell.querySelector('span.changed');
            return { marks: [...cell.querySelectorAll('span.run')].map(m => ({ left: box(m).left,
                width: box(m).width, colour: colour(m), own: m.classList.contains('this') })),
                changed: changed ? changed.textContent : '' };
        }),
        table: box(document.getElementById('fleet')).height,
        viewport: window.innerWidth,
    };
    const grid = document.getElementById('grid');
    if (grid)
        out.grid = { height: box(grid).height, cells: [...grid.children].map(a => ({ left: box(a).left,
            top: box(a).top, right: box(a).right, bottom: box(a).bottom, colour: colour(a),
            text: a.firstElementChild.textContent })) };
    const pre = document.createElement('pre');
    pre.id = 'layout';
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
})();
</script>)JS";

struct Layout {
    QByteArray problem;
    QJsonObject data;
};

} // namespace

class FleetPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void worstFirstColouredWithTrend();
    void gridForALargeFleet();

private:
    QByteArray report(int status, const QByteArray &host, const QByteArray &started, const QByteArray &name);
    Layout render(const std::vector<QByteArray> &reports);

    ByteTemporaryDir dir;
    QByteArray root;
    std::map<int, QJsonObject> bases; // a real check's report for each status
    int pages = 0;
};

void FleetPageTest::initTestCase()
{
    if (!QFile::exists(QLatin1String(chromium)))
        QSKIP("chromium is not installed (scripts/setup.sh --test installs it)");
    QVERIFY(dir.isValid());
    root = QFile::encodeName(dir.path());
    // Checks that end intact (0), modified (1), incomplete (2) and failed (3).
    const QByteArray tree = root + "/tree";
    QVERIFY(mkdir(tree.constData(), 0755) == 0);
    QVERIFY(writeFile(tree + "/a", "a\n"));
    QVERIFY(writeFile(tree + "/b", "b\n"));
    const QByteArray list = root + "/list.txt";
    QVERIFY(writeFile(
        list, digestOf(tree + "/a") + "  " + tree + "/a\n" + digestOf(tree + "/b") + "  " + tree + "/b\n"));
    const auto checkInto = [&](int status, const QByteArray &listPath) {
        const QByteArray json = root + "/base" + QByteArray::number(status) + ".json";
        const CliRun run = runCli({ "check", "--no-filters", "--status", "--json", json, listPath });
        QCOMPARE(run.exitCode, status);
        bases[status] = QJsonDocument::fromJson(readAll(json)).object();
        QVERIFY(!bases[status].isEmpty());
    };
    checkInto(0, list);
    QVERIFY(writeFile(tree + "/b", "changed\n"));
    checkInto(1, list);
    QVERIFY(writeFile(tree + "/b", "b\n"));
    QVERIFY(unlink((tree + "/a").constData()) == 0);
    checkInto(2, list);
    checkInto(3, root + "/no list.txt");
}

// A report of a real check with the given status, as the host gave it at the time.
QByteArray FleetPageTest::report(
    int status, const QByteArray &host, const QByteArray &started, const QByteArray &name)
{
    QJsonObject document = bases.at(status);
    document.insert(QStringLiteral("host"), QString::fromUtf8(host));
    document.insert(QStringLiteral("started"), QString::fromUtf8(started));
    const QByteArray path = root + "/" + name + ".json";
    return writeFile(path, QJsonDocument(document).toJson()) ? path : QByteArray();
}

Layout FleetPageTest::render(const std::vector<QByteArray> &reports)
{
    Layout layout;
    const QByteArray name = root + "/page" + QByteArray::number(++pages);
    std::vector<QByteArray> args = { "summarize", "--html", name + ".html" };
    args.insert(args.end(), reports.begin(), reports.end());
    const CliRun summarized = runCli(args);
    if (summarized.exitCode < 0 || summarized.exitCode > 5) {
        layout.problem = "summarize: " + describe(summarized);
        return layout;
    }
    QByteArray page = readAll(name + ".html");
    const int end = page.lastIndexOf("</body>");
    if (end < 0) {
        layout.problem = "the page has no </body>";
        return layout;
    }
    page.insert(end, measure);
    if (!writeFile(name + ".measured.html", page) || mkdir((name + ".home").constData(), 0700) != 0) {
        layout.problem = "cannot write the measured page";
        return layout;
    }

    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The browser keeps its profile and caches in directories of the test's own.
    for (const char *variable : { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        environment.insert(QLatin1String(variable), QFile::decodeName(name + ".home"));
    browser.setProcessEnvironment(environment);
    QStringList arguments = { "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + QFile::decodeName(name + ".profile"), "--window-size=1200,900" };
    if (geteuid() == 0)
        arguments << "--no-sandbox"; // the browser refuses its sandbox to root
    arguments << "--dump-dom"
              << "file://" + QFile::decodeName(name + ".measured.html");
    browser.start(QLatin1String(chromium), arguments);
    if (!browser.waitForFinished(120000)) {
        browser.kill();
        browser.waitForFinished();
        layout.problem = "chromium did not finish";
        return layout;
    }
    const QByteArray dom = browser.readAllStandardOutput();
    const int start = dom.indexOf("<pre id=\"layout\">");
    const int stop = dom.indexOf("</pre>", start);
    if (start < 0 || stop < 0) {
        layout.problem = "chromium gave no layout: " + browser.readAllStandardError().right(2000);
        return layout;
    }
    QByteArray json = dom.mid(start + 17, stop - start - 17);
    json.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    layout.data = QJsonDocument::fromJson(json).object();
    if (layout.data.isEmpty())
        layout.problem = "the layout is not JSON: " + json;
    return layout;
}

void FleetPageTest::worstFirstColouredWithTrend()
{
    const std::vector<QByteArray> reports = {
        report(0, "alpha", "2027-01-02T03:00:00Z", "alpha"),
        report(0, "bravo", "2027-01-01T03:00:00Z", "bravo-1"),
        report(1, "bravo", "2027-01-03T03:00:00Z", "bravo-3"),
        report(0, "bravo", "2027-01-02T03:00:00Z", "bravo-2"),
        report(2, "charlie", "2027-01-03T03:00:00Z", "charlie"),
        report(3, "delta", "2027-01-03T03:00:00Z", "delta"),
        report(0, "echo", "2027-01-03T03:00:00Z", "echo"),
    };
    const Layout layout = render(reports);
    QVERIFY2(layout.problem.isEmpty(), layout.problem.constData());
    const QJsonArray rows = layout.data.value("rows").toArray();
    QCOMPARE(rows.size(), 5); // bravo's three reports are one row

    // Worst first, top to bottom: failed, modified, incomplete, then the intact ones by host.
    QStringList hosts;
    double previousBottom = -1;
    for (const QJsonValue &row : rows) {
        hosts << row.toObject().value("host").toString();
        QVERIFY(row.toObject().value("top").toDouble() >= previousBottom - 0.5);
        previousBottom = row.toObject().value("bottom").toDouble();
    }
    QCOMPARE(hosts, QStringList({ "delta", "bravo", "charlie", "alpha", "echo" }));

    // Each verdict its own colour, the same verdict the same colour.
    QStringList colours;
    for (const QJsonValue &row : rows)
        colours << row.toObject().value("colour").toString();
    QCOMPARE(colours[3], colours[4]);
    QCOMPARE(QSet<QString>(colours.begin(), colours.end()).size(), 4);
    QVERIFY2(!colours.contains(QStringLiteral("rgba(0, 0, 0, 0)")), qPrintable(colours.join(' ')));

    // bravo's trend: its three runs oldest to newest, left to right, in their
    // verdicts' colours, the newest its row's own, and when it changed.
    const QJsonArray trends = layout.data.value("trends").toArray();
    const QJsonObject trend = trends.at(1).toObject();
    const QJsonArray marks = trend.value("marks").toArray();
    QCOMPARE(marks.size(), 3);
    for (int i = 1; i < 3; ++i)
        QVERIFY(
            marks[i].toObject().value("left").toDouble() >= marks[i - 1].toObject().value("left").toDouble()
                + marks[i - 1].toObject().value("width").toDouble());
    QCOMPARE(marks[0].toObject().value("colour").toString(), colours[3]); // intact
    QCOMPARE(marks[1].toObject().value("colour").toString(), colours[3]);
    QCOMPARE(marks[2].toObject().value("colour").toString(), colours[1]); // modified
    QVERIFY(marks[2].toObject().value("own").toBool() && !marks[0].toObject().value("own").toBool());
    QCOMPARE(trend.value("changed").toString(), QStringLiteral("changed 2027-01-03T03:00:00Z"));
    // A host of one report has a mark of its own run only.
    QCOMPARE(trends.at(0).toObject().value("marks").toArray().size(), 1);
    QCOMPARE(trends.at(0).toObject().value("changed").toString(), QString());
    QVERIFY(!layout.data.contains("grid")); // too few hosts for it
}

void FleetPageTest::gridForALargeFleet()
{
    std::vector<QByteArray> reports;
    const int statuses[] = { 0, 0, 0, 1, 0, 2, 0, 0, 3 };
    for (int i = 0; i < 45; ++i) {
        const QByteArray host = "host-" + QByteArray::number(i).rightJustified(2, '0');
        reports.push_back(report(statuses[i % 9], host, "2027-01-03T03:00:00Z", host));
    }
    const Layout layout = render(reports);
    QVERIFY2(layout.problem.isEmpty(), layout.problem.constData());
    const QJsonArray rows = layout.data.value("rows").toArray();
    QCOMPARE(rows.size(), 45);
    const QJsonObject grid = layout.data.value("grid").toObject();
    const QJsonArray cells = grid.value("cells").toArray();
    QCOMPARE(cells.size(), 45);

    // Several cells to a line, a few lines, nothing overlapping, inside the window.
    QSet<int> lines;
    for (int i = 0; i < cells.size(); ++i) {
        const QJsonObject a = cells[i].toObject();
        lines << qRound(a.value("top").toDouble());
        QVERIFY(a.value("right").toDouble() <= layout.data.value("viewport").toDouble());
        for (int j = i + 1; j < cells.size(); ++j) {
            const QJsonObject b = cells[j].toObject();
            const bool apart = a.value("right").toDouble() <= b.value("left").toDouble()
                || b.value("right").toDouble() <= a.value("left").toDouble()
                || a.value("bottom").toDouble() <= b.value("top").toDouble()
                || b.value("bottom").toDouble() <= a.value("top").toDouble();
            QVERIFY2(apart, qPrintable(QStringLiteral("cells %1 and %2 overlap").arg(i).arg(j)));
        }
    }
    QVERIFY2(lines.size() >= 2 && lines.size() <= 45 / 5, qPrintable(QString::number(lines.size())));
    QVERIFY(grid.value("height").toDouble() * 4 < layout.data.value("table").toDouble());

    // The grid in the rows' order and colours: worst first.
    for (int i = 0; i < cells.size(); ++i) {
        QCOMPARE(cells[i].toObject().value("text").toString(), rows[i].toObject().value("host").toString());
        QCOMPARE(
            cells[i].toObject().value("colour").toString(), rows[i].toObject().value("colour").toString());
    }
    QCOMPARE(rows[0].toObject().value("host").toString(), QStringLiteral("host-08")); // failed
}

QTEST_GUILESS_MAIN(FleetPageTest)
#include "tst_fleetpage.moc"
