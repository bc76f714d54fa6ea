// The Ansible role for real: ansible-playbook runs it against an inventory of
// hosts on this machine (local connection), each with its own media point and
// list and a different tampered file, and one whose list is missing; then
// summarize reads the fetched reports. Ansible runs with its home, its
// temporary directories and its configuration inside the test's directory.

#include "fleetfixture.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace
{

struct PlayRun {
    int exitCode = -1;
    QByteArray output; // standard output and error
    QMap<QByteArray, QMap<QByteArray, int>> recap; // host -> ok, changed, failed, ... -> count
};

// The inventory's host variables beside the role's defaults.
struct InventoryHost {
    QByteArray name;
    HostKind kind;
    QJsonObject vars;
};

} // namespace

class FleetAnsibleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playbookThenSummary();

private:
    PlayRun play(const QByteArray &inventory, const QStringList &extra = {});
    QByteArray writeInventory(
        const QByteArray &file, const std::vector<InventoryHost> &hosts, const QByteArray &stateDir);

    QString playbookProgram;
    ByteTemporaryDir dir;
    QByteArray root;
};

void FleetAnsibleTest::initTestCase()
{
    playbookProgram = QStandardPaths::findExecutable(QStringLiteral("ansible-playbook"));
    if (playbookProgram.isEmpty())
        QSKIP("ansible-playbook is not installed (Debian package ansible-core; scripts/setup.sh --test "
              "installs it)");
    QVERIFY(dir.isValid());
    root = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    for (const char *sub : { "/ansible/home", "/ansible/local", "/ansible/remote" })
        QVERIFY(QDir().mkpath(QFile::decodeName(root + sub)));
    // An empty configuration: no ansible.cfg of the machine or of the current directory applies.
    QVERIFY(writeFile(root + "/ansible/ansible.cfg", ""));
}

PlayRun FleetAnsibleTest::play(const QByteArray &inventory, const QStringList &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("ANSIBLE_")))
            environment.remove(name);
    }
    const QString ansible = QFile::decodeName(root + "/ansible");
    environment.insert(QStringLiteral("HOME"), ansible + QStringLiteral("/home"));
    environment.insert(QStringLiteral("ANSIBLE_HOME"), ansible + QStringLiteral("/home"));
    environment.insert(QStringLiteral("ANSIBLE_LOCAL_TEMP"), ansible + QStringLiteral("/local"));
    environment.insert(QStringLiteral("ANSIBLE_REMOTE_TEMP"), ansible + QStringLiteral("/remote"));
    environment.insert(QStringLiteral("ANSIBLE_CONFIG"), ansible + QStringLiteral("/ansible.cfg"));
    environment.insert(QStringLiteral("ANSIBLE_NOCOLOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ANSIBLE_RETRY_FILES_ENABLED"), QStringLiteral("false"));
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFile::decodeName(root));
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString playbook = QStringLiteral(KAVU_SOURCE_DIR "/contrib/ansible/integrity-check.yml");
    process.start(playbookProgram,
        QStringList { QStringLiteral("-i"), QFile::decodeName(inventory), playbook } + extra);
    PlayRun run;
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        run.output = "TIMED OUT\n";
    }
    run.output += process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    const QRegExp recapLine(QStringLiteral("^(\\S+)\\s+:((?:\\s+\\w+=\\d+)+)\\s*$"));
    bool inRecap = false;
    for (const QByteArray &line : run.output.split('\n')) {
        inRecap = inRecap || line.startsWith("PLAY RECAP");
        if (!inRecap || !recapLine.exactMatch(QString::fromUtf8(line)))
            continue;
        QMap<QByteArray, int> &counts = run.recap[recapLine.cap(1).toUtf8()];
        for (const QString &pair : recapLine.cap(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            counts[pair.section(QLatin1Char('='), 0, 0).toUtf8()] = pair.section(QLatin1Char('='), 1).toInt();
    }
    return run;
}

QByteArray FleetAnsibleTest::writeInventory(
    const QByteArray &file, const std::vector<InventoryHost> &hosts, const QByteArray &stateDir)
{
    QJsonObject hostsObject;
    for (const InventoryHost &host : hosts) {
        QJsonObject vars = host.vars;
        if (!vars.contains(QStringLiteral("kavu_report_path")))
            vars.insert(QStringLiteral("kavu_report_path"),
                QFile::decodeName(root + "/" + stateDir + "/" + host.name + "/report.json"));
        hostsObject.insert(QString::fromUtf8(host.name), vars);
    }
    const QJsonObject all {
        { QStringLiteral("vars"),
            QJsonObject {
                { QStringLiteral("ansible_connection"), QStringLiteral("local") },
                { QStringLiteral("ansible_python_interpreter"),
                    QStringLiteral("{{ ansible_playbook_python }}") },
                { QStringLiteral("kavu_become"), false },
                { QStringLiteral("kavu_integrity_cli"), QStringLiteral(CLI_PATH) },
                { QStringLiteral("kavu_fetch_dir"), QFile::decodeName(root + "/fetched") },
            } },
        { QStringLiteral("hosts"), hostsObject }
    };
    const QByteArray path = root + "/" + file;
    if (!writeFile(path, QJsonDocument(QJsonObject { { QStringLiteral("all"), all } }).toJson()))
        return QByteArray();
    return path;
}

void FleetAnsibleTest::playbookThenSummary()
{
    const std::vector<std::pair<QByteArray, HostKind>> kinds = { { "alpha", HostKind::Modified },
        { "beta", HostKind::NotFound }, { "gamma", HostKind::Error }, { "delta", HostKind::Failed } };
    std::vector<FleetHost> trees;
    for (const auto &kind : kinds) {
        trees.emplace_back(root + "/hosts", kind.first, kind.second);
        QVERIFY(trees.back().ok);
    }
    const auto media = [&](int i) { return QFile::decodeName(trees[size_t(i)].media()); };
    const QString none = QStringLiteral("none");
    // Each host reaches its list and chooses its filters in a way of its own.
    std::vector<InventoryHost> hosts = {
        { "alpha", HostKind::Modified,
            { { "kavu_media", media(0) }, { "kavu_filters", none }, { "kavu_jobs", 2 } } },
        // The built-in lists ignore /tmp/.*: a force pattern takes the host's files back.
        { "beta", HostKind::NotFound,
            { { "kavu_media", media(1) },
                { "kavu_add_force",
                    QJsonArray { QFile::decodeName(trees[1].base) + QStringLiteral("/.*") } } } },
        { "gamma", HostKind::Error,
            { { "kavu_list", media(2) + QStringLiteral("/gostsums.txt") }, { "kavu_filters", none },
                { "kavu_report_intact", true } } },
        { "delta", HostKind::Failed, { { "kavu_media", media(3) }, { "kavu_filters", none } } },
    };
    const QByteArray inventory = writeInventory("inventory.json", hosts, "state");
    QVERIFY(!inventory.isEmpty());

    // The run: only the host that could not run its check fails.
    const PlayRun first = play(inventory);
    QVERIFY2(first.exitCode == 2, first.output.constData()); // some host failed
    QCOMPARE(first.recap.size(), 4);
    for (const InventoryHost &host : hosts) {
        const QMap<QByteArray, int> counts = first.recap.value(host.name);
        QVERIFY2(counts.value("failed") == (host.kind == HostKind::Failed ? 1 : 0), first.output.constData());
        QVERIFY2(counts.value("unreachable") == 0, first.output.constData());
        QVERIFY2(QFileInfo::exists(QFile::decodeName(root + "/fetched/" + host.name + ".json")), host.name);
    }
    QVERIFY2(first.output.contains("the check could not be run on delta (exit status 3): kavu-integrity-cli: "
                                   "cannot open the checksum list '"
                 + trees[3].media() + "/gostsums.txt': No such file or directory"),
        first.output.constData());

    // The fleet table of the fetched reports, as a directory.
    QProcess summarize;
    summarize.setWorkingDirectory(QFile::decodeName(root + "/fetched"));
    summarize.start(QStringLiteral(CLI_PATH), { QStringLiteral("summarize"), QStringLiteral(".") });
    QVERIFY(summarize.waitForFinished(60000));
    const QByteArray table = summarize.readAllStandardOutput();
    const QByteArray errors = summarize.readAllStandardError();
    qInfo("summarize printed (exit %d):\n%s", summarize.exitCode(), table.constData());
    QCOMPARE(summarize.exitCode(), 3); // the failed host's status is the worst
    QCOMPARE(errors, QByteArray());
    // All the hosts are this machine: the rows are told apart by their files.
    const QByteArray machine = QSysInfo::machineHostName().toUtf8();
    const QList<QList<QByteArray>> cells = tableCells(table);
    QCOMPARE(cells.size(), 6);
    QCOMPARE(cells.front(), tableHeader());
    const QList<QByteArray> sorted = { "alpha", "beta", "delta", "gamma" };
    for (int row = 1; row <= 4; ++row) {
        const QByteArray name = sorted[row - 1];
        const auto host = std::find_if(
            hosts.begin(), hosts.end(), [&](const InventoryHost &h) { return h.name == name; });
        const HostOutcome outcome = expectedOutcome(host->kind);
        QCOMPARE(cells[row][0], machine.isEmpty() ? name + ".json" : machine + " (" + name + ".json)");
        for (int i = 0; i < 6; ++i)
            QCOMPARE(cells[row][2 + i], outcome.counts[i]);
        QCOMPARE(cells[row][9], outcome.status);
    }
    QCOMPARE(cells[5].front(), QByteArray("4 reports: 1 modified, 2 incomplete, 1 failed"));
    for (const QByteArray &line :
        { "  " + trees[0].base + "/files/b.txt: MODIFIED", "  " + trees[1].base + "/files/c.txt: NOT FOUND",
            "  " + trees[2].base + "/files/a.txt: ERROR (Is a directory)",
            ": failed: cannot open the checksum list '" + trees[3].media()
                + "/gostsums.txt': No such file or directory" })
        QVERIFY2(table.contains(line + "\n"), line.constData());

    // Again, with the failed host now failing before its check: nothing changes
    // on the hosts that ran, and the failed host's earlier report is gone.
    QVERIFY(writeFile(root + "/blocker", "a file where a directory would go\n"));
    hosts[3].vars.insert(
        QStringLiteral("kavu_report_path"), QFile::decodeName(root + "/blocker/report.json"));
    const QByteArray second = writeInventory("inventory2.json", hosts, "state");
    const PlayRun again = play(second);
    QVERIFY2(again.exitCode == 2, again.output.constData());
    for (const InventoryHost &host : hosts) {
        const QMap<QByteArray, int> counts = again.recap.value(host.name);
        QVERIFY2(counts.value("changed") == 0, again.output.constData());
        QVERIFY2(counts.value("failed") == (host.kind == HostKind::Failed ? 1 : 0), again.output.constData());
        QCOMPARE(QFileInfo::exists(QFile::decodeName(root + "/fetched/" + host.name + ".json")),
            host.kind != HostKind::Failed);
    }

    // Check mode runs no check and fetches nothing; it tells the command it
    // would run and fails the host whose list is missing.
    QVERIFY(QDir(QFile::decodeName(root + "/fetched")).removeRecursively());
    hosts[3].vars.remove(QStringLiteral("kavu_report_path"));
    hosts[0].vars.insert(QStringLiteral("kavu_mount"), true);
    const QByteArray third = writeInventory("inventory3.json", hosts, "state3");
    const PlayRun dry = play(third, { QStringLiteral("--check") });
    QVERIFY2(dry.exitCode == 2, dry.output.constData());
    for (const InventoryHost &host : hosts) {
        QVERIFY2(dry.recap.value(host.name).value("failed") == (host.kind == HostKind::Failed ? 1 : 0),
            dry.output.constData());
        QVERIFY2(!QFileInfo::exists(QFile::decodeName(root + "/state3/" + host.name)), host.name);
    }
    QVERIFY(!QFileInfo::exists(QFile::decodeName(root + "/fetched")));
    QVERIFY2(dry.output.contains(
                 "check mode: the check is not run and no report is fetched; it would run " CLI_PATH
                 " check --json="
                 + root + "/state3/alpha/report.json --media=" + trees[0].media()
                 + " --mount --no-filters --jobs=2"),
        dry.output.constData());
    QVERIFY2(dry.output.contains(
                 "the check could not be run on delta: no list at " + trees[3].media() + "/gostsums.txt"),
        dry.output.constData());
}

QTEST_GUILESS_MAIN(FleetAnsibleTest)
#include "tst_fleetansible.moc"
