// check with a signed list, as a real child process with real keys: a list
// signed by a trusted signer is checked and its signer told in the summary
// line and the JSON report; any other is refused with status 6 and a line
// that names the list, the signature file and why, and no file is checked.
// summarize tells of each host's list whether it was verified, and by whom.
// generate --sign-with signs the list it writes: the signature is accepted by
// check and by openssl cms -verify, and a key that cannot sign writes nothing.

#include "clifixture.h"
#include "signing/trustanchors.h"
#include "support/filedigest.h"
#include "support/fixturefiles.h"
#include "support/jsonreader.h"
#include "support/signingkeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the command-line program as a child process on lists signed with freshly made keys, then
// compares its exit status, its output and the files it leaves. The verdict, anchor and summary
// tests share one list path and the signature files beside it, so each of them writes the list
// first, clears what an earlier test left there and only then signs. The generate tests work in
// directories of their own and borrow just the keys. The _data slots supply the rows, with
// placeholders for paths that the test bodies fill in. Everything rests on initTestCase having
// made the directory and the keys.
class CliSignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void anchorDirectoryForTests();
    void summarizeTellsWhoSignedEachList();
    void generateSignsTheList_data();
    void generateSignsTheList();
    void generateSigningRefused_data();
    void generateSigningRefused();

private:
    // Declared before keys, so it is destroyed after them: the keys live in a subdirectory of this
    // one. Both are pointers so that initTestCase can create them and report a failure.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<SigningKeys> keys;
    // Path of the shared list. A signature lies beside it under the same name plus .p7s (CMS) or
    // .sig (OpenPGP).
    QByteArray list;
    QByteArray missing;
};

void CliSignatureTest::initTestCase()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    keys = std::make_unique<SigningKeys>(tmp->filePath(QStringLiteral("keys")));
    // A failure in initTestCase makes Qt Test skip the remaining tests, so none of them has to
    // check the keys again.
    QVERIFY2(keys->ok() && keys->gostOk(), qPrintable(keys->failure()));
    QVERIFY(QDir().mkpath(tmp->filePath(QStringLiteral("media"))));
    list = QFile::encodeName(tmp->filePath(QStringLiteral("media/gostsums.txt")));
    // A listed file that is not there: a run that checks says NOT FOUND.
    missing = QFile::encodeName(tmp->filePath(QStringLiteral("absent")));
}

// Status 2 means the list was accepted and its one file was then not found; status 6 means the
// list was refused before that. The two can't be confused, because the listed file is absent in
// every row.
void CliSignatureTest::verdicts_data()
{
    QTest::addColumn<QString>("signer"); // gost, rsa, pgp, stranger or none
    QTest::addColumn<bool>("changed"); // a byte of the list changed after signing
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expected"); // in the summary line, or in the refusal

    // The %1/ stays in the text here and is replaced by the keys' directory in verdicts().
    const QString ca = QStringLiteral("--trust=") + QStringLiteral("%1/gostCa.pem");
    QTest::newRow("gost verified") << "gost" << false << QStringList { ca } << 2
                                   << QByteArray("; list signed by CN=List signer gost,O=Kavu test\n");
    QTest::newRow("openpgp verified")
        << "pgp" << false << QStringList { "--trust=%1/pgp.gpg", "--require-signature" } << 2
        << QByteArray("; list signed by List signer pgp <pgp@example.org>\n");
    QTest::newRow("gost list changed")
        << "gost" << true << QStringList { ca } << 6 << QByteArray("bad signature");
    QTest::newRow("signer not trusted")
        << "stranger" << false << QStringList { ca } << 6 << QByteArray("unknown signer");
    QTest::newRow("required, no signature") << "none" << false << QStringList { "--require-signature" } << 6
                                            << QByteArray("no signature beside it");
    QTest::newRow("anchor, no signature")
        << "none" << false << QStringList { ca } << 6 << QByteArray("no signature beside it");
    // A signature does lie beside the list here, but with neither an anchor nor
    // --require-signature the run goes on and only the summary tells that the list was not
    // verified.
    QTest::newRow("no anchor: as before")
        << "stranger" << false << QStringList() << 2 << QByteArray("; list not verified\n");
}

void CliSignatureTest::verdicts()
{
    QFETCH(QString, signer);
    QFETCH(bool, changed);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, expected);

    // The digest is made up: the file is absent, so it is never compared with anything.
    const QByteArray text = QByteArray(64, 'a') + "  " + missing + "\n";
    QVERIFY(writeFile(list, text));
    // For "none" this is only a name; no such file is written.
    const QByteArray signature = list + (signer == "pgp" ? ".sig" : ".p7s");
    // Both kinds are removed, since the rows share one list path: a signature left by the row
    // before would spoil the "none" rows. The results are ignored because either file may be
    // absent.
    unlink((list + ".sig").constData());
    unlink((list + ".p7s").constData());
    if (signer == "pgp")
        QVERIFY2(keys->signOpenPgp(QFile::decodeName(list), QFile::decodeName(signature), signer),
            qPrintable(keys->failure()));
    else if (signer != "none")
        QVERIFY2(keys->signCms(QFile::decodeName(list), QFile::decodeName(signature), signer),
            qPrintable(keys->failure()));
    // The list is rewritten after signing with another digest of the same length. It is still a
    // well-formed list, so only the signature can be the cause of the refusal.
    if (changed)
        QVERIFY(writeFile(list, QByteArray(64, 'b') + "  " + missing + "\n"));

    // The built-in ignore list would drop the temporary directory.
    std::vector<QByteArray> args { "check", "--no-filters", "--list=" + list, "--json=-" };
    // The loop variable is a copy because replace() edits it in place. The slash belongs to the
    // placeholder, as the path for an empty name already ends in one: "--trust=%1/gostCa.pem"
    // becomes --trust=, the directory and gostCa.pem.
    for (QString option : qAsConst(options))
        args.push_back(option.replace(QStringLiteral("%1/"), keys->path(QString())).toLocal8Bit());
    // The JSON report alone on standard output; run again for the lines.
    const CliRun json = runCli(args);
    // Index 3 is --json=-, after check, --no-filters and --list. The row's options follow it, so a
    // new argument put before it would make this erase the wrong one.
    args.erase(args.begin() + 3);
    const CliRun run = runCli(args);
    QCOMPARE(run.exitCode, status);
    QCOMPARE(json.exitCode, status);
    const JsonReading reading = readJsonReport("-", json.out);
    QVERIFY2(reading.ok, reading.problem.constData());
    // Used below: value 0 is the state, 1 the kind of signature and 3 the reason for a refusal.
    // value() gives an empty array for a missing entry, so a short field fails the comparison
    // instead of crashing the test.
    const QByteArrayList signatureFields = reading.field("listSignature");
    if (status == 6) {
        // Nothing checked: no result line, no summary.
        QCOMPARE(run.out, QByteArray());
        // The expected text is looked for here and again in two fields of the JSON report, so both
        // outputs must give the same reason.
        QVERIFY2(run.err.contains("'" + list + "' is not verified") && run.err.contains(expected)
                && run.err.contains("nothing was checked"),
            run.err.constData());
        if (signer != "none")
            QVERIFY2(run.err.contains("'" + signature + "'"), run.err.constData());
        // One newline: the refusal is a single line with no further complaint after it.
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(signatureFields.value(0), QByteArray("unverified"));
        QVERIFY(signatureFields.value(3).contains(expected));
        QVERIFY(reading.field("counts").value(0).contains("checked=0"));
        QVERIFY(reading.field("failure").value(0).contains(expected));
    } else {
        // The result line must come first and the summary last. The expected text ends in a
        // newline, so nothing may follow it.
        QVERIFY2(
            run.out.startsWith(missing + ": NOT FOUND\n") && run.out.endsWith(expected), run.out.constData());
        // The row's own text decides the state: "; list not verified" has no "signed by" in it, so
        // that accepted run must still report "unverified".
        QCOMPARE(
            signatureFields.value(0), QByteArray(expected.contains("signed by") ? "verified" : "unverified"));
        if (expected.contains("signed by"))
            QCOMPARE(signatureFields.value(1), QByteArray(signer == "pgp" ? "openpgp" : "cms"));
    }
}

// Without --trust, the anchors of the system directory or, where it holds
// none, of the tests' directory: a refused directory refuses the list.
void CliSignatureTest::anchorDirectoryForTests()
{
    if (trustAnchorsIn(systemTrustDirectory, 0).configured())
        QSKIP("this machine has trust anchors in /etc/kavu/trusted-lists: the test directory is never read");
    const QByteArray anchors = QFile::encodeName(tmp->filePath(QStringLiteral("anchors")));
    QVERIFY(SigningKeys::makeTestAnchorDirectory(QFile::decodeName(anchors)));
    QVERIFY(QFile::copy(keys->path("gostCa.pem"), QFile::decodeName(anchors) + "/ca.pem"));
    QVERIFY(writeFile(list, QByteArray(64, 'a') + "  " + missing + "\n"));
    // An OpenPGP signature left by verdicts() would otherwise lie beside the new CMS one.
    unlink((list + ".sig").constData());
    QVERIFY(keys->signCms(QFile::decodeName(list), QFile::decodeName(list) + ".p7s", "gost"));
    // Both runs below get this environment and no --trust, so the test directory is what supplies
    // the anchor.
    const std::map<QByteArray, QByteArray> env { { testTrustDirectoryVariable, anchors } };
    CliRun run = runCli({ "check", "--no-filters", "--list=" + list }, env);
    // 2, not 0: the list is verified, but its one file is absent.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.out.endsWith("; list signed by CN=List signer gost,O=Kavu test\n"), run.out.constData());

    // Only the second half needs root; the checks above have already run when the test is skipped
    // here.
    if (geteuid() != 0)
        QSKIP("needs root to give an anchor to another user");
    // The owner of the anchor is all that changes between the two runs. List, signature and
    // certificate stay the same, yet the status goes from 2 to 6.
    QCOMPARE(chown((anchors + "/ca.pem").constData(), 65534, 65534), 0);
    run = runCli({ "check", "--no-filters", "--list=" + list }, env);
    QCOMPARE(run.exitCode, 6);
    QVERIFY2(run.err.contains("not used") && run.err.contains("owned by user 65534"), run.err.constData());
    QCOMPARE(run.out, QByteArray());
}

// Reports of a verified list, an unverified one, a refused one and one of a
// check from before lists were signed: the list column says which, the totals
// count the hosts whose list was not verified, and the refused list's host is
// the worst of the fleet.
void CliSignatureTest::summarizeTellsWhoSignedEachList()
{
    const QByteArray reports = QFile::encodeName(tmp->filePath(QStringLiteral("reports")));
    QVERIFY(QDir().mkpath(QFile::decodeName(reports)));
    // This file exists and matches its digest, so an accepted list gives status 0 and its host
    // counts as intact.
    const QByteArray present = QFile::encodeName(tmp->filePath(QStringLiteral("present")));
    QVERIFY(writeFile(present, "listed\n"));
    QVERIFY(writeFile(list, digestOf(present) + "  " + present + "\n"));
    unlink((list + ".sig").constData());
    QVERIFY(keys->signCms(QFile::decodeName(list), QFile::decodeName(list) + ".p7s", "gost"));
    const QByteArray ca = "--trust=" + QFile::encodeName(keys->path(QStringLiteral("gostCa.pem")));
    // A certificate that did not sign the list, passed as the only anchor to get a refusal.
    const QByteArray stranger = "--trust=" + QFile::encodeName(keys->path(QStringLiteral("rsa.pem")));
    // All hosts check the same signed list; the options alone make the difference. "older" runs
    // just like "unsigned" and is told apart only by the edit of its report below.
    const struct {
        const char *host;
        std::vector<QByteArray> options;
        int status;
    } hosts[] = { { "signed", { ca }, 0 }, { "unsigned", {}, 0 }, { "refused", { stranger }, 6 },
        { "older", {}, 0 } };
    for (const auto &host : hosts) {
        const QByteArray report = reports + '/' + host.host + ".json";
        std::vector<QByteArray> args { "check", "--no-filters", "--list=" + list, "--json=" + report };
        args.insert(args.end(), host.options.begin(), host.options.end());
        const CliRun run = runCli(args);
        QVERIFY2(run.exitCode == host.status, describe(run).constData());
        QJsonObject document = QJsonDocument::fromJson(readAll(report)).object();
        // The reports all come from this machine, so each gets a host name of its own to keep the
        // rows of the summary apart.
        document.insert(QStringLiteral("host"), QString::fromLatin1(host.host));
        // Without this field the report looks like one from before signatures were recorded, which
        // must read "not recorded" and not "not verified".
        if (QByteArray(host.host) == "older")
            document.remove(QStringLiteral("listSignature"));
        QVERIFY(writeFile(report, QJsonDocument(document).toJson()));
    }

    const CliRun summary = runCli({ "summarize", reports });
    // The refused host's 6 outweighs the 0 of the other three.
    QVERIFY2(summary.exitCode == 6, describe(summary).constData());
    QMap<QByteArray, QByteArray> listCells;
    QByteArray totals;
    for (const QByteArray &line : summary.out.split('\n')) {
        // The table ends at the first empty line; the details of single hosts come after it.
        if (line.isEmpty())
            break;
        // The host ends at the first space. The last column starts after the last pair of spaces,
        // so a cell may hold single spaces, as "signed by CN=List signer gost,O=Kavu test" does.
        if (line.startsWith("4 reports: "))
            totals = line;
        else // the host, and the last column
            listCells.insert(line.left(line.indexOf(' ')), line.mid(line.lastIndexOf("  ") + 2));
    }
    QCOMPARE(listCells.value("host"), QByteArray("list"));
    QCOMPARE(listCells.value("signed"), QByteArray("signed by CN=List signer gost,O=Kavu test"));
    QCOMPARE(listCells.value("unsigned"), QByteArray("not verified"));
    QCOMPARE(listCells.value("refused"), QByteArray("not verified"));
    QCOMPARE(listCells.value("older"), QByteArray("not recorded"));
    // The counts overlap. Intact are signed, unsigned and older; the unverified list is that of
    // refused; not verified are unsigned, refused and older, so a list with no record counts as
    // well.
    QCOMPARE(totals, QByteArray("4 reports: 3 intact, 1 unverified list, 3 hosts' lists not verified"));
    QVERIFY2(
        summary.out.contains("\nrefused: unverified list: the checksum list '" + list + "' is not verified"),
        summary.out.constData());
}

// The gost signer is trusted through its CA certificate, the rsa signer through its own
// certificate, which serves as both signer and anchor.
void CliSignatureTest::generateSignsTheList_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<bool>("combined"); // one PEM file holds the key and the certificate
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QByteArray>("subject");
    QTest::newRow("gost, key and certificate")
        << "gost" << false << "gostCa.pem" << QByteArray("CN=List signer gost,O=Kavu test");
    QTest::newRow("rsa, one file") << "rsa" << true << "rsa.pem" << QByteArray("CN=List signer rsa");
}

void CliSignatureTest::generateSignsTheList()
{
    QFETCH(QString, signer);
    QFETCH(bool, combined);
    QFETCH(QString, anchor);
    QFETCH(QByteArray, subject);
    const QByteArray dir = QFile::encodeName(tmp->filePath(QStringLiteral("generate-") + signer));
    QVERIFY(QDir().mkpath(QFile::decodeName(dir + "/files")));
    QVERIFY(writeFile(dir + "/files/one", "one\n") && writeFile(dir + "/files/two", "two\n"));
    const QByteArray out = dir + "/gostsums.txt";
    // An old signature lies in the way. Were it left in place, the check and openssl below would
    // both fail on it.
    QVERIFY(writeFile(out + ".p7s", "the signature of an earlier list\n"));
    QByteArray signWith = QFile::encodeName(keys->path(signer + QStringLiteral(".key")));
    const QByteArray certificate = QFile::encodeName(keys->path(signer + QStringLiteral(".pem")));
    // One file is passed without a comma, two are joined by one: KEY or KEY,CERT.
    if (combined) {
        QVERIFY(writeFile(dir + "/signer.pem", readAll(signWith) + readAll(certificate)));
        signWith = dir + "/signer.pem";
    } else {
        signWith += "," + certificate;
    }

    const CliRun generated = runCli({ "generate", "-o", out, "--sign-with=" + signWith, dir + "/files" });
    QVERIFY2(generated.exitCode == 0 && !generated.err.contains("cannot"), describe(generated).constData());
    // One line for each of the two files; the list and its signature lie outside the directory
    // being listed.
    QCOMPARE(readAll(out).count('\n'), 2);

    const QByteArray trust = "--trust=" + QFile::encodeName(keys->path(anchor));
    const CliRun checked = runCli({ "check", "--no-filters", "--list=" + out, trust });
    QVERIFY2(checked.exitCode == 0 && checked.out.endsWith("; list signed by " + subject + "\n"),
        describe(checked).constData());

    // Reads the list and the signature anew at each call, so it can be used again after a change.
    // The signature is detached, hence -content, and -binary keeps openssl from converting line
    // ends before it compares. It also returns false when openssl can't be started or takes over a
    // minute.
    const auto opensslVerifies = [&] {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            { "cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in",
                QFile::decodeName(out + ".p7s"), "-content", QFile::decodeName(out), "-CAfile",
                keys->path(anchor), "-out", "/dev/null" });
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    };
    // This must succeed before the negative check below means anything, since a missing openssl or
    // engine would give false there too.
    QVERIFY(opensslVerifies());
    QByteArray changed = readAll(out);
    // Always a real change: '0' becomes '1' and any other digit becomes '0'. The length stays the
    // same.
    changed[0] = changed[0] == '0' ? '1' : '0';
    QVERIFY(writeFile(out, changed));
    QVERIFY(!opensslVerifies());
}

// Nothing is written where the list cannot be signed: the list and the
// signature there stay as they were.
void CliSignatureTest::generateSigningRefused_data()
{
    // %o stands for the list to write. The first row leaves out -o, so the list would go to
    // standard output.
    QTest::addColumn<QByteArrayList>("options"); // %k: the keys' directory
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("standard output") << QByteArrayList { "--sign-with=%k/gost.key,%k/gost.pem" }
                                     << QByteArray("give '--output FILE'");
    QTest::newRow("no certificate after the comma")
        << QByteArrayList { "-o", "%o", "--sign-with=%k/gost.key," } << QByteArray("needs KEY or KEY,CERT");
    QTest::newRow("key not there") << QByteArrayList { "-o", "%o", "--sign-with=%k/absent.key,%k/gost.pem" }
                                   << QByteArray("cannot sign the list: cannot read the key '");
    // With no comma the one file has to hold the certificate too, and gost.key does not.
    QTest::newRow("key without certificate") << QByteArrayList { "-o", "%o", "--sign-with=%k/gost.key" }
                                             << QByteArray("holds no certificate that can be read");
    QTest::newRow("certificate of another key") << QByteArrayList { "-o", "%o",
        "--sign-with=%k/gost.key,%k/rsa.pem" } << QByteArray("is not the one of the certificate in '");
    QTest::newRow("certificate is no key")
        << QByteArrayList { "-o", "%o", "--sign-with=%k/gost.pem,%k/gost.pem" }
        << QByteArray("holds no private key that can be read");
}

// The rows share one directory, so the list and the signature are written afresh each time. Plain
// text will do for both, as they are only compared byte for byte afterwards.
void CliSignatureTest::generateSigningRefused()
{
    QFETCH(QByteArrayList, options);
    QFETCH(QByteArray, complaint);
    const QByteArray dir = QFile::encodeName(tmp->filePath(QStringLiteral("refused")));
    QVERIFY(QDir().mkpath(QFile::decodeName(dir + "/files")));
    QVERIFY(writeFile(dir + "/files/one", "one\n"));
    const QByteArray out = dir + "/gostsums.txt";
    QVERIFY(writeFile(out, "the earlier list\n") && writeFile(out + ".p7s", "its signature\n"));
    std::vector<QByteArray> args { "generate" };
    // The rows write "%k/gost.key" with a slash of their own, so the one that ends the directory
    // path is chopped off.
    for (QByteArray option : options)
        args.push_back(
            option.replace("%k", QFile::encodeName(keys->path(QString())).chopped(1)).replace("%o", out));
    args.push_back(dir + "/files");
    const CliRun run = runCli(args);
    // Empty output matters most for the row without -o: the unsigned list must not be printed
    // either.
    QVERIFY2(
        run.exitCode == 3 && run.out.isEmpty() && run.err.contains(complaint), describe(run).constData());
    QCOMPARE(readAll(out), QByteArray("the earlier list\n"));
    QCOMPARE(readAll(out + ".p7s"), QByteArray("its signature\n"));
}

// Makes a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(CliSignatureTest)
#include "tst_clisignature.moc"
