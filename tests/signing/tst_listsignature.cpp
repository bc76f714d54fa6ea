// The signature check of a checksum list with real keys: CMS signatures by a
// GOST R 34.10-2012 signer under a GOST CA and by RSA signers, OpenPGP ones
// checked by gpgv; then the trust anchors' ownership rules and the load that
// parses only the bytes it verified.

#include "engine/list/listloader.h"
#include "engine/rundata.h"
#include "signing/trustanchors.h"
#include "signing/verifiedlist.h"
#include "support/fixturefiles.h"
#include "support/hangguard.h"
#include "support/signingkeys.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// Two well-formed records, which is why the load tests expect exactly two entries. The text is 152
// bytes long, short enough to be written into an empty pipe in one go without a reader.
const QByteArray listText = "0000000000000000000000000000000000000000000000000000000000000000  /bin/sh\n"
                            "1111111111111111111111111111111111111111111111111111111111111111  /etc/passwd\n";
// Must differ from listText: it serves as the content signed by mistake in the "other" rows, and
// as the text that replaces an already signed list in loadParsesOnlyVerifiedBytes.
const QByteArray otherListText
    = "2222222222222222222222222222222222222222222222222222222222222222  /bin/sh\n";

// Turns file names from the generated key directory into a set of anchors. One call may mix
// certificates and OpenPGP keyrings, as the "both forms" rows do. The files are named one by one
// here; the rules for a whole directory are exercised through trustAnchorsIn instead.
TrustAnchors anchorsFrom(const SigningKeys &keys, const QStringList &names)
{
    std::vector<QByteArray> files;
    for (const QString &name : names)
        files.push_back(QFile::encodeName(keys.path(name)));
    return trustAnchorsFrom(files);
}

// The lists hold raw pointers, and the tests delete what a load has put there. Clearing afterwards
// matters as much as deleting: the same list is passed to a later load and then checked for being
// empty.
void freeRecords(IFIList &records)
{
    for (IFI *record : records)
        delete record;
    records.clear();
}

} // namespace

// The keys are made once and shared by all tests, while the list file is written afresh through
// writeList at the start of each test that uses it. Tests therefore share one list path, and a
// signature left beside it by one test would be seen by the next if writeList did not remove it.
class TestListSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void signatureFilesThatAreNoSignatures_data();
    void signatureFilesThatAreNoSignatures();
    void anchorDirectoryOwnership();
    void testDirectoryOnlyWhereTheSystemHasNone();
    void loadParsesOnlyVerifiedBytes();
    void listFromFifoIsReadOnce();
    void noAnchorLoadsAsBefore();

private:
    void writeList(const QByteArray &text = listText);

    // Declared before the keys, so it is destroyed after them: members go in reverse order, and
    // the key directory lies inside this one.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<SigningKeys> keys;
    QString dir;
    // Signature files are named after this path with a suffix added, such as gostsums.txt.p7s, so
    // the list and its signatures always share a directory.
    QString list;
};

// Qt Test runs this before all other tests and runs none of them if a check here fails, so the
// tests below can use the keys and paths without checking them again.
void TestListSignature::initTestCase()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    keys = std::make_unique<SigningKeys>(tmp->filePath(QStringLiteral("keys")));
    QVERIFY2(keys->ok(), qPrintable(keys->failure()));
    // A missing GOST engine is a failure and not a skip, otherwise a run without it would pass
    // with the GOST rows untested.
    QVERIFY2(keys->gostOk() && gostEngineAvailable(), "the GOST engine (libengine-gost-openssl) is missing");
    dir = tmp->filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(dir));
    list = dir + QStringLiteral("/gostsums.txt");
}

void TestListSignature::writeList(const QByteArray &text)
{
    // The result of unlink is ignored because most of these files usually do not exist. It does
    // not remove a directory, so a test that puts one in a signature's place has to clean up
    // itself.
    for (const QByteArray &file : signatureFilesOf(QFile::encodeName(list)))
        unlink(file.constData());
    QVERIFY(writeFile(list, text));
}

// Each signature is "SUFFIX SIGNER FORM [CONTENT]": FORM der, pem, binary or
// armoured; CONTENT "other" signs another list, "changed" changes a byte of the
// list afterwards, "truncated" keeps half of the signature, "random" writes
// random bytes instead.
void TestListSignature::verdicts_data()
{
    QTest::addColumn<QStringList>("signatures");
    QTest::addColumn<QStringList>("anchors");
    QTest::addColumn<QString>("expected"); // "verified SIGNER" or a part of the reason
    QTest::addColumn<QString>("file"); // the signature file named, by suffix

    const QStringList gostCa { "gostCa.pem" }, rsa { "rsa.pem" }, pgp { "pgp.gpg" };
    QTest::newRow("gost der") << QStringList { "p7s gost der" } << gostCa << "verified List signer gost"
                              << "p7s";
    QTest::newRow("gost pem") << QStringList { "p7s gost pem" } << gostCa << "verified List signer gost"
                              << "p7s";
    // The anchor is the signer's own certificate instead of the CA that issued it, so it has to be
    // accepted without its issuer among the anchors.
    QTest::newRow("gost signer trusted itself")
        << QStringList { "p7s gost der" } << QStringList { "gost.pem" } << "verified List signer gost"
        << "p7s";
    QTest::newRow("rsa der") << QStringList { "p7s rsa der" } << rsa << "verified List signer rsa"
                             << "p7s";
    QTest::newRow("rsa pem") << QStringList { "p7s rsa pem" } << rsa << "verified List signer rsa"
                             << "p7s";
    QTest::newRow("openpgp binary") << QStringList { "sig pgp binary" } << pgp << "verified List signer pgp"
                                    << "sig";
    QTest::newRow("openpgp armoured")
        << QStringList { "asc pgp armoured" } << pgp << "verified List signer pgp"
        << "asc";
    // Both signatures are good, and the verdict has to name the CMS one: the signer and the file
    // expected here are those of the p7s.
    QTest::newRow("both forms valid")
        << QStringList { "p7s gost der", "asc pgp armoured" } << QStringList { "gostCa.pem", "pgp.gpg" }
        << "verified List signer gost"
        << "p7s";

    // In the "changed" rows the signature file stays intact and the list is altered after signing;
    // in the "other" rows the list stays intact and the signature belongs to different text. Both
    // must end as a bad signature from a known signer, not as an unknown one.
    QTest::newRow("gost list changed") << QStringList { "p7s gost der changed" } << gostCa << "bad signature"
                                       << "p7s";
    QTest::newRow("rsa list changed") << QStringList { "p7s rsa pem changed" } << rsa << "bad signature"
                                      << "p7s";
    QTest::newRow("openpgp list changed")
        << QStringList { "sig pgp binary changed" } << pgp << "bad signature"
        << "sig";
    QTest::newRow("gost other list") << QStringList { "p7s gost der other" } << gostCa << "bad signature"
                                     << "p7s";
    QTest::newRow("openpgp other list") << QStringList { "asc pgp armoured other" } << pgp << "bad signature"
                                        << "asc";

    // The signature is sound and matches the list, but neither anchor vouches for its signer.
    QTest::newRow("cms signer not trusted")
        << QStringList { "p7s stranger der" } << QStringList { "gostCa.pem", "rsa.pem" } << "unknown signer"
        << "p7s";
    // Anchors exist, but only of the other kind, so there is no certificate to check a CMS
    // signature against. That must give "unknown signer", not an unverified list that loads
    // anyway.
    QTest::newRow("cms with only keys") << QStringList { "p7s gost der" } << pgp << "unknown signer"
                                        << "p7s";
    // The keyring holds a different, expired key. The reason has to be about the missing key and
    // must not mention the expiry of a key that did not sign.
    QTest::newRow("openpgp key not trusted")
        << QStringList { "sig pgp binary" } << QStringList { "pgpExpired.gpg" } << "unknown signer"
        << "sig";
    QTest::newRow("openpgp with only certificates")
        << QStringList { "sig pgp binary" } << gostCa << "unknown signer"
        << "sig";

    // The signer is under the trusted CA here, so expiry is the only ground left for refusing.
    QTest::newRow("certificate expired") << QStringList { "p7s gostExpired der" } << gostCa << "has expired"
                                         << "p7s";
    QTest::newRow("openpgp key expired")
        << QStringList { "sig pgpExpired binary" } << QStringList { "pgpExpired.gpg" } << "key has expired"
        << "sig";

    QTest::newRow("cms truncated") << QStringList { "p7s gost der truncated" } << gostCa
                                   << "not a CMS signature"
                                   << "p7s";
    QTest::newRow("cms pem truncated")
        << QStringList { "p7s gost pem truncated" } << gostCa << "not a CMS signature"
        << "p7s";
    QTest::newRow("cms random") << QStringList { "p7s gost der random" } << gostCa << "not a CMS signature"
                                << "p7s";
    QTest::newRow("openpgp truncated")
        << QStringList { "sig pgp binary truncated" } << pgp << "not an OpenPGP signature"
        << "sig";
    QTest::newRow("openpgp random") << QStringList { "asc pgp armoured random" } << pgp
                                    << "not an OpenPGP signature"
                                    << "asc";

    // No signature file is named in the verdict when none was found, hence the empty last column.
    QTest::newRow("no signature") << QStringList() << gostCa << "no signature beside it"
                                  << "";
    // One good signature does not make up for a bad one: in this row and the next the other
    // signature is valid and its anchor is present, yet the list is refused and the verdict names
    // the failing file.
    QTest::newRow("both forms, cms bad") << QStringList { "p7s gost der other", "sig pgp binary" }
                                         << QStringList { "gostCa.pem", "pgp.gpg" } << "bad signature"
                                         << "p7s";
    QTest::newRow("both forms, openpgp bad")
        << QStringList { "p7s gost der", "sig pgp binary random" } << QStringList { "gostCa.pem", "pgp.gpg" }
        << "not an OpenPGP signature"
        << "sig";
}

void TestListSignature::verdicts()
{
    QFETCH(QStringList, signatures);
    QFETCH(QStringList, anchors);
    QFETCH(QString, expected);
    QFETCH(QString, file);

    writeList();
    const QString other = tmp->filePath(QStringLiteral("other.txt"));
    QVERIFY(writeFile(other, otherListText));
    bool changeList = false;
    for (const QString &signature : qAsConst(signatures)) {
        // "p7s gost der other" splits into suffix, signer, form and content.
        const QStringList form = signature.split(QLatin1Char(' '));
        const QString out = list + QLatin1Char('.') + form[0];
        // Most rows have only three words; value() then gives an empty string, where form[3] would
        // be out of range.
        const QString content = form.value(3);
        const QString signedFile = content == "other" ? other : list;
        const bool done = form[0] == "p7s"
            ? keys->signCms(signedFile, out, form[1], form[2] == "pem")
            : keys->signOpenPgp(signedFile, out, form[1], form[2] == "armoured");
        QVERIFY2(done, qPrintable(keys->failure()));
        if (content == "truncated") {
            const QByteArray whole = readAll(out);
            QVERIFY(writeFile(out, whole.left(whole.size() / 2)));
        } else if (content == "random") {
            // The noise replaces a signature that was really made, so the signer and form in a
            // "random" row only decide how the file was first created.
            QByteArray noise(600, '\0');
            for (char &c : noise)
                c = char(QRandomGenerator::global()->generate());
            QVERIFY(writeFile(out, noise));
        }
        // Only noted here and carried out after the loop: changing the list at once would let a
        // later signature of the same row cover the changed text.
        changeList |= content == "changed";
    }
    if (changeList) {
        QByteArray changed = listText;
        // Index 10 lies within the first checksum, so a '0' becomes a '7'. The list keeps its
        // length and stays well formed, and only the signature can tell the difference.
        changed[10] = '7';
        QVERIFY(writeFile(list, changed));
    }

    // Read back from the disk, so that the check gets the list as it is after a possible change.
    const QByteArray bytes = readAll(list);
    const ListAuthenticity verdict = verifyListBytes(
        QFile::encodeName(list), bytes.constData(), size_t(bytes.size()), anchorsFrom(*keys, anchors));
    if (expected.startsWith(QLatin1String("verified "))) {
        QCOMPARE(int(verdict.state), int(ListAuthenticity::Verified));
        // mid(9) drops the nine characters of "verified ", leaving for instance "List signer gost"
        // to be found in the signer's name.
        QVERIFY2(verdict.signer.contains(expected.mid(9)), qPrintable(verdict.signer));
        QVERIFY(!verdict.fingerprint.isEmpty());
        QVERIFY(verdict.signingTime.isValid());
        QVERIFY2(authenticityText(verdict).startsWith(QLatin1String("List signed by ")),
            qPrintable(authenticityText(verdict)));
    } else {
        QCOMPARE(int(verdict.state), int(ListAuthenticity::Refused));
        QVERIFY2(verdict.reason.contains(expected.toUtf8()), verdict.reason.constData());
        // A refused verdict must not carry a name that could be shown as the signer, not even when
        // the signer is known but expired.
        QVERIFY(verdict.signer.isEmpty());
    }
    // With "p7s" the expected path is the list's own path plus ".p7s"; an empty column means the
    // verdict must name no file.
    QCOMPARE(QString::fromLocal8Bit(verdict.signatureFile), file.isEmpty() ? QString() : list + '.' + file);
}

void TestListSignature::signatureFilesThatAreNoSignatures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("huge") << "huge";
    QTest::newRow("directory") << "directory";
}

// Refused without being read: none of them may keep the check waiting or fill
// its memory.
void TestListSignature::signatureFilesThatAreNoSignatures()
{
    QFETCH(QString, kind);
    // Opening a FIFO without a writer can block and /dev/zero never ends, so a check that did read
    // them would not return by itself.
    HangGuard guard(60);
    writeList();
    const QByteArray signature = QFile::encodeName(list) + ".p7s";
    // Each kind takes the place of the .p7s file. The huge one is a sparse file just one byte over
    // maxTrustFileSize, which tests the limit itself without filling the disk.
    if (kind == "fifo")
        QCOMPARE(mkfifo(signature.constData(), 0600), 0);
    else if (kind == "device")
        QCOMPARE(symlink("/dev/zero", signature.constData()), 0);
    else if (kind == "huge")
        QVERIFY(makeSparseFile(signature, off_t(maxTrustFileSize) + 1));
    else
        QCOMPARE(mkdir(signature.constData(), 0700), 0);
    const QByteArray bytes = readAll(list);
    const ListAuthenticity verdict = verifyListBytes(QFile::encodeName(list), bytes.constData(),
        size_t(bytes.size()), anchorsFrom(*keys, { "gostCa.pem" }));
    // Cleaned up before the comparisons, because a failing one leaves the function at once. unlink
    // handles the FIFO, the link and the file, rmdir the directory; the call that does not fit
    // simply fails.
    unlink(signature.constData());
    rmdir(signature.constData());
    QCOMPARE(int(verdict.state), int(ListAuthenticity::Refused));
    QCOMPARE(verdict.signatureFile, signature);
    const QByteArray expected = kind == "huge" ? "larger than" : "not a regular file";
    QVERIFY2(verdict.reason.contains(expected), verdict.reason.constData());
}

// The system directory's rule: root's files in root's directories, for every
// user; one file of another user refuses the whole directory, and a refused
// directory still counts as configured (nothing is then checked).
void TestListSignature::anchorDirectoryOwnership()
{
    if (geteuid() != 0)
        QSKIP("needs root: only root can make files owned by root and by another user");
    const QString anchors = tmp->filePath(QStringLiteral("anchors"));
    QVERIFY(QDir().mkpath(anchors));
    QVERIFY(QFile::copy(keys->path("gostCa.pem"), anchors + "/ca.pem"));
    QVERIFY(QFile::copy(keys->path("pgp.gpg"), anchors + "/pgp.gpg"));
    QVERIFY(writeFile(anchors + "/README", "not an anchor: ignored"));
    // Another user's file that is not an anchor must not refuse the directory, so this one stays
    // in place through all the cases below.
    QCOMPARE(chown(QFile::encodeName(anchors + "/README").constData(), 65534, 65534), 0);
    const QByteArray anchorsPath = QFile::encodeName(anchors);

    // The second argument is the user id that has to own the files, here root.
    TrustAnchors found = trustAnchorsIn(anchorsPath, 0);
    QVERIFY2(found.refusal.isEmpty(), found.refusal.constData());
    QCOMPARE(found.certificates.size(), size_t(1));
    QCOMPARE(found.keyrings.size(), size_t(1));

    QCOMPARE(chown(QFile::encodeName(anchors + "/pgp.gpg").constData(), 65534, 65534), 0);
    found = trustAnchorsIn(anchorsPath, 0);
    // Refused is not the same as absent: the directory counts as configured although it yields no
    // certificate and no keyring.
    QVERIFY(found.configured());
    QVERIFY(found.certificates.empty() && found.keyrings.empty());
    QVERIFY2(found.refusal.contains("pgp.gpg") && found.refusal.contains("owned by user 65534"),
        found.refusal.constData());
    // Given back to root so that the next refusal can only come from the link.
    QCOMPARE(chown(QFile::encodeName(anchors + "/pgp.gpg").constData(), 0, 0), 0);

    // A link of another user on the way, and a directory of another user.
    QVERIFY(QFile::link(keys->path("rsa.pem"), anchors + "/rsa.pem"));
    // lchown changes the link itself; chown would follow it and give away the rsa.pem in the
    // shared key directory.
    QCOMPARE(lchown(QFile::encodeName(anchors + "/rsa.pem").constData(), 65534, 65534), 0);
    found = trustAnchorsIn(anchorsPath, 0);
    QVERIFY2(found.refusal.contains("rsa.pem"), found.refusal.constData());
    QVERIFY(QFile::remove(anchors + "/rsa.pem"));
    // All anchor files belong to root again by now, so the owner of the directory is the only
    // thing wrong.
    QCOMPARE(chown(anchorsPath.constData(), 65534, 65534), 0);
    found = trustAnchorsIn(anchorsPath, 0);
    QVERIFY2(found.configured() && found.refusal.contains("owned by user 65534"), found.refusal.constData());

    // The verdict of a list under refused anchors names the refusal.
    writeList();
    // The signer's CA is among the files of that directory, so the signature would have an anchor
    // if the directory were accepted. The refusal of the anchors is what decides the verdict.
    QVERIFY(keys->signCms(list, list + ".p7s", "gost"));
    const QByteArray bytes = readAll(list);
    const ListAuthenticity verdict
        = verifyListBytes(QFile::encodeName(list), bytes.constData(), size_t(bytes.size()), found);
    QCOMPARE(int(verdict.state), int(ListAuthenticity::Refused));
    QVERIFY(verdict.reason.contains("not used"));
}

void TestListSignature::testDirectoryOnlyWhereTheSystemHasNone()
{
    // The test needs a system directory without anchors, since the test directory is only looked
    // at in that case.
    if (trustAnchorsIn(systemTrustDirectory, 0).configured())
        QSKIP("this machine has trust anchors in /etc/kavu/trusted-lists: the test directory is never read");
    const QString anchors = tmp->filePath(QStringLiteral("testanchors"));
    QVERIFY(QDir().mkpath(anchors));
    QVERIFY(QFile::copy(keys->path("rsa.pem"), anchors + "/rsa.pem"));
    QVERIFY(!systemTrustAnchors().configured());
    qputenv(testTrustDirectoryVariable, QFile::encodeName(anchors));
    // Certificates in a directory not made for the tests are never anchors.
    QVERIFY(!systemTrustAnchors().configured());
    // Nothing else changes between the check above and the next one: it is this call that makes
    // the same certificate count.
    QVERIFY(SigningKeys::makeTestAnchorDirectory(anchors));
    const TrustAnchors found = systemTrustAnchors();
    // The variable belongs to the whole process, so it is removed before the result is checked; a
    // failure there would otherwise leave it set for the tests that follow.
    qunsetenv(testTrustDirectoryVariable);
    QVERIFY2(found.refusal.isEmpty(), found.refusal.constData());
    QCOMPARE(found.certificates.size(), size_t(1));
}

// A list refused loads nothing; a verified one loads what the plain loader
// loads of the same bytes.
void TestListSignature::loadParsesOnlyVerifiedBytes()
{
    writeList();
    QVERIFY(keys->signCms(list, list + ".p7s", "gost"));
    ListTrust trust;
    trust.anchors = anchorsFrom(*keys, { "gostCa.pem" });
    IFIList records, plain;
    ListAuthenticity verdict;
    QCOMPARE(loadTrustedChecksumList(QFile::encodeName(list), -1, records, trust, &verdict), int(ListLoaded));
    QCOMPARE(int(verdict.state), int(ListAuthenticity::Verified));
    // Loads the same file without any trust settings, as the reference for what the verified load
    // should have produced.
    QCOMPARE(loadChecksumList(QFile::encodeName(list).constData(), plain), int(ListLoaded));
    // Has to come before the loop, which moves both iterators but tests only the first for its
    // end.
    QCOMPARE(records.size(), plain.size());
    QCOMPARE(records.size(), size_t(2));
    for (auto a = records.begin(), b = plain.begin(); a != records.end(); ++a, ++b) {
        QCOMPARE(QByteArray((*a)->fileName), QByteArray((*b)->fileName));
        QCOMPARE((*a)->sums.size(), (*b)->sums.size());
    }
    // Emptied here so that the checks for empty records below speak about the refused loads and
    // not about this one.
    freeRecords(records);
    freeRecords(plain);

    // Written directly and not through writeList, which would delete the signature. The old
    // signature must stay beside the new text for the load to refuse it.
    QVERIFY(writeFile(list, otherListText));
    QCOMPARE(loadTrustedChecksumList(QFile::encodeName(list), -1, records, trust, &verdict),
        int(ListNotAuthentic));
    QCOMPARE(int(verdict.state), int(ListAuthenticity::Refused));
    QVERIFY(records.empty());

    // Standard input has nothing beside it.
    int pipeFds[2];
    QCOMPARE(pipe(pipeFds), 0);
    QCOMPARE(write(pipeFds[1], listText.constData(), size_t(listText.size())), ssize_t(listText.size()));
    // The reader sees the end of the input only once the writing end is closed.
    close(pipeFds[1]);
    QCOMPARE(loadTrustedChecksumList("-", pipeFds[0], records, trust, &verdict), int(ListNotAuthentic));
    close(pipeFds[0]);
    QVERIFY(verdict.reason.contains("standard input"));
    QVERIFY(records.empty());
}

// A FIFO gives its bytes once: a second read of the list would find nothing
// and fail the signature, or parse nothing.
void TestListSignature::listFromFifoIsReadOnce()
{
    HangGuard guard(60);
    writeList();
    // The signature is made over a regular file with the same bytes, because signing the FIFO
    // itself would wait for a writer and use up its content. It is then stored under the FIFO's
    // name with ".sig" added, where the check looks for it.
    const QString signedCopy = tmp->filePath(QStringLiteral("signed.txt"));
    QVERIFY(writeFile(signedCopy, listText));
    const QString fifo = dir + QStringLiteral("/fifo.txt");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(keys->signOpenPgp(signedCopy, fifo + ".sig", "pgp"));
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
    // thread of its own while this one loads the list. It writes the text once and closes, and a
    // second read could get nothing more from it.
    std::thread writer([&] {
        const int fd = open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd >= 0) {
            (void)!write(fd, listText.constData(), size_t(listText.size()));
            close(fd);
        }
    });
    ListTrust trust;
    trust.required = true;
    trust.anchors = anchorsFrom(*keys, { "pgp.gpg" });
    IFIList records;
    ListAuthenticity verdict;
    ListLoadDetails details;
    // Reading a list from a pipe has to be asked for through the load details.
    details.pipesToo = true;
    const int loaded
        = loadTrustedChecksumList(QFile::encodeName(fifo), -1, records, trust, &verdict, nullptr, &details);
    // Joined before any check: a failing one returns at once, and destroying a thread that is
    // still joinable ends the whole program.
    writer.join();
    QCOMPARE(loaded, int(ListLoaded));
    QVERIFY2(verdict.state == ListAuthenticity::Verified, verdict.reason.constData());
    QCOMPARE(records.size(), size_t(2));
    freeRecords(records);
}

void TestListSignature::noAnchorLoadsAsBefore()
{
    writeList();
    ListTrust trust; // no anchor, nothing required: a signature, good or bad, is not looked at
    // Without anchors this file would have to be read to be found invalid; the load succeeding as
    // "not verified" shows that it plays no part.
    QVERIFY(writeFile(list + ".p7s", "garbage"));
    IFIList records;
    ListAuthenticity verdict;
    QCOMPARE(loadTrustedChecksumList(QFile::encodeName(list), -1, records, trust, &verdict), int(ListLoaded));
    QCOMPARE(int(verdict.state), int(ListAuthenticity::Unverified));
    QCOMPARE(records.size(), size_t(2));
    QVERIFY(authenticityText(verdict).startsWith(QLatin1String("List not verified")));
    // Freed before the second load, so that the last check proves that a refused load adds no
    // records.
    freeRecords(records);

    trust.required = true; // --require-signature without an anchor: nobody is trusted
    QCOMPARE(loadTrustedChecksumList(QFile::encodeName(list), -1, records, trust, &verdict),
        int(ListNotAuthentic));
    QVERIFY(records.empty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestListSignature)
#include "tst_listsignature.moc"
