// The Ansible role for real: ansible-playbook runs it against an inventory of
// hosts on this machine (local connection), each with its own media point and
// list and a different tampered file, and one whose list is missing; then
// summarize reads the fetched reports. All those hosts are one machine: with
// the role's own report paths each keeps its report, and a fetched report
// that is not the one its host's check wrote in the play (one report path for
// two hosts, a wrapper of the program that loses the exit status or leaves
// another report) fails that host. Ansible runs with its home, its temporary
// directories and its configuration inside the test's directory. A list
// copied from the control machine with its signature, and trust anchors
// installed by the role, make a signed run; a list whose signature does not
// hold fails its host.

#include "fleetfixture.h"
#include "signing/trustanchors.h"
#include "support/signingkeys.h"

#include <QJsonArray>
#include <QProcess>
#include <QSet>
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

// The output of the tasks named `task`, up to the next task or the recap.
QByteArray taskOutput(const QByteArray &output, const QByteArray &task)
{
    const int start = output.indexOf("TASK [kavu_integrity_check : " + task + "]");
    if (start < 0)
        return QByteArray();
    int end = output.indexOf("\nTASK [", start + 1);
    if (end < 0)
        end = output.indexOf("\nPLAY RECAP", start + 1);
    return output.mid(start, end < 0 ? -1 : end - start);
}

// The exit status the play told for each host in "Tell the outcome".
QMap<QByteArray, int> toldStatuses(const QByteArray &output)
{
    QMap<QByteArray, int> told;
    const QRegExp line(QStringLiteral("ok: \\[([^\\]]+)\\] => \\{\\s+\"msg\": \"exit status (\\d+), "));
    const QString text = QString::fromUtf8(taskOutput(output, "Tell the outcome"));
    for (int at = line.indexIn(text); at >= 0; at = line.indexIn(text, at + line.matchedLength()))
        told.insert(line.cap(1).toUtf8(), line.cap(2).toInt());
    return told;
}

// The message of the last task that failed on host, or empty.
QByteArray failureMessage(const QByteArray &output, const QByteArray &host)
{
    const QByteArray mark = "fatal: [" + host + "]: FAILED! => ";
    const int at = output.lastIndexOf(mark);
    if (at < 0)
        return QByteArray();
    const int end = output.indexOf('\n', at);
    const QByteArray json = output.mid(at + mark.size(), end < 0 ? -1 : end - at - mark.size());
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("msg")).toString().toUtf8();
}

QByteArray recapOf(const QByteArray &output)
{
    const int at = output.indexOf("PLAY RECAP");
    return at < 0 ? QByteArray("no recap\n") : output.mid(at);
}

QJsonObject reportAt(const QByteArray &path)
{
    return QJsonDocument::fromJson(readAll(path)).object();
}

} // namespace

class FleetAnsibleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playbookThenSummary();
    void hostsOnOneMachine();
    void reportNotThisChecks();
    void signedListWithTrustAnchors();

private:
    PlayRun play(const QByteArray &inventory, const QStringList &extra = {},
        const QMap<QString, QString> &environment = {});
    // Without stateDir the hosts keep the role's own report path.
    QByteArray writeInventory(const QByteArray &file, const std::vector<InventoryHost> &hosts,
        const QByteArray &stateDir, const QJsonObject &allVars = {});
    QByteArray wrapper(const QByteArray &name, const QByteArray &script);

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

PlayRun FleetAnsibleTest::play(
    const QByteArray &inventory, const QStringList &extra, const QMap<QString, QString> &more)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (name.startsWith(QLatin1String("ANSIBLE_")))
            environment.remove(name);
    }
    for (auto var = more.begin(); var != more.end(); ++var)
        environment.insert(var.key(), var.value());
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

QByteArray FleetAnsibleTest::writeInventory(const QByteArray &file, const std::vector<InventoryHost> &hosts,
    const QByteArray &stateDir, const QJsonObject &allVars)
{
    QJsonObject hostsObject;
    for (const InventoryHost &host : hosts) {
        QJsonObject vars = host.vars;
        if (!stateDir.isEmpty() && !vars.contains(QStringLiteral("kavu_report_path")))
            vars.insert(QStringLiteral("kavu_report_path"),
                QFile::decodeName(root + "/" + stateDir + "/" + host.name + "/report.json"));
        hostsObject.insert(QString::fromUtf8(host.name), vars);
    }
    QJsonObject vars {
        { QStringLiteral("ansible_connection"), QStringLiteral("local") },
        { QStringLiteral("ansible_python_interpreter"), QStringLiteral("{{ ansible_playbook_python }}") },
        { QStringLiteral("kavu_become"), false },
        { QStringLiteral("kavu_integrity_cli"), QStringLiteral(CLI_PATH) },
        { QStringLiteral("kavu_fetch_dir"), QFile::decodeName(root + "/fetched") },
    };
    for (auto var = allVars.begin(); var != allVars.end(); ++var)
        vars.insert(var.key(), var.value());
    const QJsonObject all { { QStringLiteral("vars"), vars }, { QStringLiteral("hosts"), hostsObject } };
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
    QCOMPARE(cells[5].front(),
        QByteArray("4 reports: 1 modified, 2 incomplete, 1 failed, 4 hosts' lists not verified"));
    for (const QByteArray &line :
        { "  " + trees[0].base + "/files/b.txt: MODIFIED", "  " + trees[1].base + "/files/c.txt: NOT FOUND",
            "  " + trees[2].base + "/files/a.txt: ERROR (Is a directory)",
            ": failed: cannot open the checksum list '" + trees[3].media()
                + "/gostsums.txt': No such file or directory" })
        QVERIFY2(table.contains(line + "\n"), line.constData());

    // Again, with the failed host now failing before its check: nothing changes
    // on the hosts that ran, and the failed host's earlier report is gone, a
    // failure record in its place.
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
        const QJsonObject fetched = reportAt(root + "/fetched/" + host.name + ".json");
        QCOMPARE(fetched.value(QStringLiteral("format")).toString(),
            host.kind != HostKind::Failed ? QStringLiteral("kavu-integrity-check")
                                          : QStringLiteral("kavu-integrity-check-failure"));
    }
    const CliRun afterBlocked = runCli({ "summarize", root + "/fetched/delta.json" });
    QVERIFY2(afterBlocked.exitCode == 3
            && afterBlocked.out.contains(
                "\n\ndelta: failed: the play did not get to the report of delta (the "
                "host was unreachable, or a task before the check failed)\n"),
        describe(afterBlocked).constData());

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

// An executable script in the test's directory: the program with its
// arguments, as "$CLI" "$@", then script.
QByteArray FleetAnsibleTest::wrapper(const QByteArray &name, const QByteArray &script)
{
    const QByteArray path = root + "/" + name;
    if (!writeFile(path, "#!/bin/sh\n\"" CLI_PATH "\" \"$@\"\nstatus=$?\n" + script)
        || chmod(path.constData(), 0755) != 0)
        return QByteArray();
    return path;
}

// Several inventory hosts on one machine with the role's own report paths
// (their directory in the test's): each fetched report is its host's, and the
// play tells for each host the status its report holds.
void FleetAnsibleTest::hostsOnOneMachine()
{
    const std::vector<std::pair<QByteArray, HostKind>> kinds
        = { { "alpha", HostKind::Intact }, { "beta", HostKind::Modified }, { "gamma", HostKind::NotFound } };
    std::vector<FleetHost> trees;
    std::vector<InventoryHost> hosts;
    for (const auto &kind : kinds) {
        trees.emplace_back(root + "/one-machine", kind.first, kind.second);
        QVERIFY(trees.back().ok);
        hosts.push_back({ kind.first, kind.second,
            { { "kavu_media", QFile::decodeName(trees.back().media()) },
                { "kavu_filters", QStringLiteral("none") } } });
    }
    const QByteArray reportDir = root + "/machine/var/log/kavu-integrity";
    const QByteArray fetched = root + "/fetched-one-machine";
    const QByteArray inventory = writeInventory("one-machine.json", hosts, QByteArray(),
        { { "kavu_report_dir", QFile::decodeName(reportDir) },
            { "kavu_fetch_dir", QFile::decodeName(fetched) } });
    QVERIFY(!inventory.isEmpty());

    // Check mode first, which writes nothing: the command lines name a report
    // of each host's own in the directory given.
    const PlayRun dry = play(inventory, { QStringLiteral("--check") });
    QVERIFY2(dry.exitCode == 0, dry.output.constData());
    for (const InventoryHost &host : hosts)
        QVERIFY2(dry.output.contains(
                     " check --json=" + reportDir + "/fleet-report-" + host.name + ".json --media="),
            dry.output.constData());

    const PlayRun run = play(inventory);
    qInfo("the play of three inventory hosts on one machine:\n%s", recapOf(run.output).constData());
    QVERIFY2(run.exitCode == 0, run.output.constData());
    const QMap<QByteArray, int> told = toldStatuses(run.output);
    QSet<QString> runIds;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const InventoryHost &host = hosts[i];
        const FleetHost &tree = trees[i];
        const HostOutcome outcome = expectedOutcome(host.kind);
        QVERIFY2(run.recap.value(host.name).value("failed") == 0, run.output.constData());
        QVERIFY2(run.recap.value(host.name).value("ok") > 0, run.output.constData());
        // The fetched report is the host's: its list, its counts, its files;
        // the very bytes its check left on the machine.
        const QByteArray path = fetched + "/" + host.name + ".json";
        const QJsonObject report = reportAt(path);
        QCOMPARE(report.value(QStringLiteral("list")).toString(),
            QFile::decodeName(tree.media() + "/gostsums.txt"));
        QCOMPARE(report.value(QStringLiteral("exitStatus")).toInt(-1), outcome.exitStatus);
        const QJsonObject counts = report.value(QStringLiteral("counts")).toObject();
        const char *names[] = { "listed", "checked", "intact", "modified", "notFound", "errors" };
        for (int c = 0; c < 6; ++c)
            QCOMPARE(QByteArray::number(counts.value(QLatin1String(names[c])).toInt(-1)), outcome.counts[c]);
        for (const QJsonValue &entry : report.value(QStringLiteral("entries")).toArray())
            QVERIFY2(entry.toObject()
                         .value(QStringLiteral("path"))
                         .toString()
                         .startsWith(QFile::decodeName(tree.base + "/files/")),
                path.constData());
        QCOMPARE(readAll(path), readAll(reportDir + "/fleet-report-" + host.name + ".json"));
        // The play's verdict is the report's.
        QVERIFY2(told.value(host.name, -1) == outcome.exitStatus, run.output.constData());
        const QString runId = report.value(QStringLiteral("runId")).toString();
        QVERIFY2(runId.startsWith(QString::fromUtf8(host.name + "/")), qPrintable(runId));
        runIds.insert(runId);
    }
    QCOMPARE(runIds.size(), int(hosts.size()));

    QVERIFY(QDir::setCurrent(QFile::decodeName(fetched)));
    const CliRun summary = runCli({ "summarize", "." });
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    qInfo("summarize printed (exit %d):\n%s%s", summary.exitCode, summary.out.constData(),
        summary.err.constData());
    QVERIFY2(summary.exitCode == 1, describe(summary).constData()); // modified is the worst
    QCOMPARE(summary.err, QByteArray());
    const QList<QList<QByteArray>> cells = tableCells(summary.out);
    QCOMPARE(cells.size(), 5);
    QCOMPARE(cells.back().front(),
        QByteArray("3 reports: 1 intact, 1 modified, 1 incomplete, 3 hosts' lists not verified"));
    for (const QByteArray &line :
        { "  " + trees[1].base + "/files/b.txt: MODIFIED", "  " + trees[2].base + "/files/c.txt: NOT FOUND" })
        QVERIFY2(summary.out.contains(line + "\n"), summary.out.constData());
}

// A fetched report that another check wrote, that holds another status than
// the check's, or that is no report at all, fails its host and is not kept;
// the other hosts keep theirs.
void FleetAnsibleTest::reportNotThisChecks()
{
    const std::vector<std::pair<QByteArray, HostKind>> kinds
        = { { "east", HostKind::Intact }, { "west", HostKind::Modified }, { "mute", HostKind::Modified },
              { "stale", HostKind::Intact }, { "garbage", HostKind::Intact }, { "old", HostKind::Modified } };
    std::vector<FleetHost> trees;
    for (const auto &kind : kinds) {
        trees.emplace_back(root + "/not-this", kind.first, kind.second);
        QVERIFY(trees.back().ok);
    }
    // A report left by a program that gives no run identifier.
    const QByteArray oldReport = root + "/not-this/old-report.json";
    std::vector<QByteArray> oldCheck = trees[5].checkOptions();
    oldCheck.push_back("--json=" + oldReport);
    QCOMPARE(runCli(oldCheck).exitCode, 1);
    QJsonObject old = reportAt(oldReport);
    QVERIFY(old.contains(QStringLiteral("runId")));
    old.remove(QStringLiteral("runId"));
    QVERIFY(writeFile(oldReport, QJsonDocument(old).toJson()));

    const QByteArray leaves
        = "for arg; do case $arg in --json=*) %1 \"${arg#--json=}\";; esac; done\nexit $status\n";
    const QByteArray mute = wrapper("mute-cli", "exit 0\n");
    const QByteArray stale = wrapper("stale-cli", QByteArray(leaves).replace("%1", "cp " + oldReport));
    const QByteArray garbage
        = wrapper("garbage-cli", QByteArray(leaves).replace("%1", "echo 'not a report' >"));
    QVERIFY(!mute.isEmpty() && !stale.isEmpty() && !garbage.isEmpty());
    const QString shared = QFile::decodeName(root + "/not-this/shared/report.json");
    std::vector<InventoryHost> hosts;
    for (size_t i = 0; i + 1 < trees.size(); ++i) {
        QJsonObject vars { { "kavu_media", QFile::decodeName(trees[i].media()) },
            { "kavu_filters", QStringLiteral("none") } };
        hosts.push_back({ trees[i].name, trees[i].kind, vars });
    }
    hosts[0].vars.insert(QStringLiteral("kavu_report_path"), shared);
    hosts[1].vars.insert(QStringLiteral("kavu_report_path"), shared);
    hosts[2].vars.insert(QStringLiteral("kavu_integrity_cli"), QFile::decodeName(mute));
    hosts[3].vars.insert(QStringLiteral("kavu_integrity_cli"), QFile::decodeName(stale));
    hosts[4].vars.insert(QStringLiteral("kavu_integrity_cli"), QFile::decodeName(garbage));
    const QByteArray fetched = root + "/fetched-not-this";
    const QByteArray inventory = writeInventory(
        "not-this.json", hosts, "not-this/state", { { "kavu_fetch_dir", QFile::decodeName(fetched) } });
    QVERIFY(!inventory.isEmpty());

    const PlayRun run = play(inventory);
    qInfo("the play with reports that are not their checks':\n%s", recapOf(run.output).constData());
    QVERIFY2(run.exitCode == 2, run.output.constData());
    qInfo("%s", taskOutput(run.output, "Fail where the fetched report is not this check's").constData());
    const QMap<QByteArray, int> told = toldStatuses(run.output);
    const auto rejected = [&](const QByteArray &host) {
        return "the report fetched from " + host
            + " is not the one its check wrote in this play, and was removed: ";
    };
    const auto fetchedOf = [&](const QByteArray &host) { return fetched + "/" + host + ".json"; };

    // Of two hosts with one report path, the one whose check ended first
    // fetches the other's report; the other keeps its own.
    const bool eastFailed = run.recap.value("east").value("failed") == 1;
    const InventoryHost &lost = hosts[eastFailed ? 0 : 1];
    const InventoryHost &kept = hosts[eastFailed ? 1 : 0];
    QVERIFY2(
        run.recap.value(kept.name).value("failed") == 0 && run.recap.value(lost.name).value("failed") == 1,
        run.output.constData());
    const QJsonObject keptReport = reportAt(fetchedOf(kept.name));
    QCOMPARE(keptReport.value(QStringLiteral("list")).toString(),
        kept.vars.value(QStringLiteral("kavu_media")).toString() + QStringLiteral("/gostsums.txt"));
    QCOMPARE(keptReport.value(QStringLiteral("exitStatus")).toInt(-1), expectedOutcome(kept.kind).exitStatus);
    QCOMPARE(told.value(kept.name, -1), expectedOutcome(kept.kind).exitStatus);
    const QByteArray lostMessage = failureMessage(run.output, lost.name);
    QVERIFY2(lostMessage.startsWith(rejected(lost.name) + "its run identifier is \"" + kept.name + "/")
            && lostMessage.contains("\", not \"" + lost.name + "/")
            && lostMessage.endsWith("\": another check wrote " + shared.toUtf8()
                + " after this one (give each inventory host a kavu_report_path of its own) (the check "
                  "exited "
                  "with status "
                + QByteArray::number(expectedOutcome(lost.kind).exitStatus) + ")"),
        lostMessage.constData());

    const QByteArray passOn = "it says exit status 1 (kavu_integrity_cli must pass on the exit status of "
                              "kavu-integrity-cli)";
    const std::vector<std::pair<QByteArray, QByteArray>> failures = {
        { lost.name, QByteArray() },
        { "mute", rejected("mute") + passOn + " (the check exited with status 0)" },
        { "stale", rejected("stale") + "it has no run identifier (the check exited with status 0)" },
        { "garbage", rejected("garbage") + "it is not a JSON object (the check exited with status 0)" },
    };
    for (const auto &failure : failures) {
        QVERIFY2(run.recap.value(failure.first).value("failed") == 1, run.output.constData());
        if (!failure.second.isEmpty())
            QCOMPARE(failureMessage(run.output, failure.first), failure.second);
        // In place of the report, a record of the failure with the play's reason.
        const QJsonObject record = reportAt(fetchedOf(failure.first));
        QCOMPARE(record.value(QStringLiteral("format")).toString(),
            QStringLiteral("kavu-integrity-check-failure"));
        QCOMPARE(record.value(QStringLiteral("host")).toString(), QString::fromUtf8(failure.first));
        QCOMPARE(record.value(QStringLiteral("failure")).toString().toUtf8(),
            failureMessage(run.output, failure.first));
        QVERIFY2(!told.contains(failure.first), run.output.constData());
    }

    // The summary shows every host of the play: those that failed as failed,
    // with the play's reason, and fails with them.
    const CliRun summary = runCli({ "summarize", fetched });
    qInfo("summarize printed (exit %d):\n%s%s", summary.exitCode, summary.out.constData(),
        summary.err.constData());
    QVERIFY2(summary.exitCode == 3, describe(summary).constData());
    QCOMPARE(summary.err, QByteArray());
    const QList<QList<QByteArray>> cells = tableCells(summary.out);
    QCOMPARE(cells.size(), int(hosts.size()) + 2);
    const QByteArray keptStatus = expectedOutcome(kept.kind).status;
    QCOMPARE(cells.back().front(),
        "5 reports: 1 " + keptStatus.mid(keptStatus.indexOf(' ') + 1)
            + ", 4 failed, 1 host's list not verified"); // the test machine trusts no list signer
    for (const auto &failure : failures) {
        const auto row = std::find_if(cells.begin(), cells.end(),
            [&](const QList<QByteArray> &cells) { return cells.value(0) == failure.first; });
        // The status, before the list column.
        QVERIFY2(row != cells.end() && row->value(row->size() - 2) == "3 failed", summary.out.constData());
        QVERIFY2(summary.out.contains("\n\n" + failure.first
                     + ": failed: " + failureMessage(run.output, failure.first) + "\n"),
            summary.out.constData());
    }
}

// Lists copied from the control machine with their signatures, checked on the
// hosts against the CA the role installed: the signed list is verified, and
// a signature left on the host from an earlier list is removed, not checked;
// a list changed after signing fails its host and nothing is checked. The
// anchors go to a directory of the test's, which the program reads where the
// system has none.
void FleetAnsibleTest::signedListWithTrustAnchors()
{
    if (geteuid() != 0)
        QSKIP("the role installs the trust anchors owned by root, which needs root");
    if (trustAnchorsIn(systemTrustDirectory, 0).configured())
        QSKIP("this machine has trust anchors in /etc/kavu/trusted-lists: the test directory is never read");
    const SigningKeys keys(QFile::decodeName(root + "/keys"));
    QVERIFY2(keys.ok() && keys.gostOk(), qPrintable(keys.failure()));
    const QByteArray anchors = root + "/trusted-lists";
    QVERIFY(SigningKeys::makeTestAnchorDirectory(QFile::decodeName(anchors)));
    QCOMPARE(chmod(anchors.constData(), 0700), 0); // the role makes it 0755

    // The control machine's lists are the hosts' media lists; each host gets
    // its copy at host/gostsums.txt.
    std::vector<FleetHost> trees;
    std::vector<InventoryHost> hosts;
    for (const QByteArray &name : { QByteArray("signed"), QByteArray("forged") }) {
        trees.emplace_back(root + "/signed-lists", name, HostKind::Intact);
        const FleetHost &tree = trees.back();
        QVERIFY(tree.ok && QDir().mkpath(QFile::decodeName(tree.base + "/host")));
        const QString source = QFile::decodeName(tree.media() + "/gostsums.txt");
        QVERIFY(keys.signCms(source, source + QStringLiteral(".p7s"), QStringLiteral("gost")));
        hosts.push_back({ name, HostKind::Intact,
            { { "kavu_list_source", source },
                { "kavu_list", QFile::decodeName(tree.base + "/host/gostsums.txt") },
                { "kavu_filters", QStringLiteral("none") } } });
    }
    // Signed, then one line more.
    QVERIFY(writeFile(trees[1].media() + "/gostsums.txt",
        readAll(trees[1].media() + "/gostsums.txt") + QByteArray(64, '0') + "  " + trees[1].base + "/x\n"));
    QVERIFY(writeFile(trees[0].base + "/host/gostsums.txt.asc", "an OpenPGP signature of an earlier list\n"));

    const QByteArray fetched = root + "/fetched-signed";
    const QByteArray inventory = writeInventory("signed.json", hosts, "signed-state",
        { { "kavu_fetch_dir", QFile::decodeName(fetched) },
            { "kavu_trust", QJsonArray { keys.path(QStringLiteral("gostCa.pem")) } },
            { "kavu_trust_dir", QFile::decodeName(anchors) } });
    QVERIFY(!inventory.isEmpty());
    const QMap<QString, QString> environment { { QLatin1String(testTrustDirectoryVariable),
        QFile::decodeName(anchors) } };

    // Check mode copies nothing and tells a check that requires the signature.
    const PlayRun dry = play(inventory, { QStringLiteral("--check") }, environment);
    QVERIFY2(dry.exitCode == 0, dry.output.constData());
    QVERIFY2(dry.output.contains(" check --json=" + root + "/signed-state/signed/report.json --list="
                 + trees[0].base + "/host/gostsums.txt --no-filters --require-signature --run-id="),
        dry.output.constData());
    QVERIFY(!QFileInfo::exists(QFile::decodeName(trees[0].base + "/host/gostsums.txt")));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(anchors + "/gostCa.pem")));

    const PlayRun run = play(inventory, {}, environment);
    qInfo("the play of a signed and a forged list:\n%s", recapOf(run.output).constData());
    QVERIFY2(run.exitCode == 2, run.output.constData());
    QVERIFY2(run.recap.value("signed").value("failed") == 0, run.output.constData());
    QVERIFY2(run.recap.value("forged").value("failed") == 1, run.output.constData());

    // On the host: the list and its signature as on the control machine, the
    // earlier signature gone, the anchor root's.
    for (const QByteArray &suffix : { QByteArray(), QByteArray(".p7s") })
        QCOMPARE(readAll(trees[0].base + "/host/gostsums.txt" + suffix),
            readAll(trees[0].media() + "/gostsums.txt" + suffix));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(trees[0].base + "/host/gostsums.txt.asc")));
    QCOMPARE(readAll(anchors + "/gostCa.pem"),
        readAll(QFile::encodeName(keys.path(QStringLiteral("gostCa.pem")))));
    struct stat anchor = {}, directory = {};
    QCOMPARE(stat((anchors + "/gostCa.pem").constData(), &anchor), 0);
    QCOMPARE(stat(anchors.constData(), &directory), 0);
    QCOMPARE(anchor.st_uid, uid_t(0));
    QCOMPARE(anchor.st_mode & 07777, mode_t(0644));
    QCOMPARE(directory.st_mode & 07777, mode_t(0755));

    const QJsonObject signedReport = reportAt(fetched + "/signed.json");
    QCOMPARE(signedReport.value(QStringLiteral("exitStatus")).toInt(-1), 0);
    const QJsonObject signature = signedReport.value(QStringLiteral("listSignature")).toObject();
    QVERIFY2(signature.value(QStringLiteral("verified")).toBool(), readAll(fetched + "/signed.json"));
    QCOMPARE(signature.value(QStringLiteral("signer")).toString(),
        QStringLiteral("CN=List signer gost,O=Kavu test"));
    QCOMPARE(toldStatuses(run.output).value("signed", -1), 0);

    const QByteArray forgedList = trees[1].base + "/host/gostsums.txt";
    const QByteArray message = failureMessage(run.output, "forged");
    QVERIFY2(message.startsWith("the check could not be run on forged (exit status 6): ")
            && message.contains(
                "the checksum list '" + forgedList + "' is not verified: '" + forgedList + ".p7s': ")
            && message.contains("nothing was checked"),
        message.constData());
    QVERIFY2(run.output.contains("exit status 6, the list is not verified, nothing was checked"),
        run.output.constData());
    const QJsonObject forgedReport = reportAt(fetched + "/forged.json");
    QCOMPARE(forgedReport.value(QStringLiteral("exitStatus")).toInt(-1), 6);
    QCOMPARE(
        forgedReport.value(QStringLiteral("counts")).toObject().value(QStringLiteral("checked")).toInt(-1),
        0);

    const CliRun summary = runCli({ "summarize", fetched });
    QVERIFY2(summary.exitCode == 6, describe(summary).constData());
    const QList<QList<QByteArray>> cells = tableCells(summary.out);
    QVERIFY2(!cells.isEmpty(), summary.out.constData());
    QCOMPARE(cells.back().front(),
        QByteArray("2 reports: 1 intact, 1 unverified list, 1 host's list not verified"));

    // Again: the copies are in place, so nothing changes on the host.
    const PlayRun again = play(inventory, {}, environment);
    QVERIFY2(
        again.recap.value("signed").value("failed") == 0 && again.recap.value("signed").value("changed") == 0,
        again.output.constData());
}

QTEST_GUILESS_MAIN(FleetAnsibleTest)
#include "tst_fleetansible.moc"
