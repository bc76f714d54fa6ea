/*
 * Builds a signed checksum list in a temporary directory and measures what its signature adds to a
 * check. The steps depend on one another: the command line generates the list, the code cuts or
 * pads it to the wanted length, and only then does openssl sign it, because the signature covers
 * the exact bytes. The signature is then timed alone in this process, and whole checks are timed
 * as child processes. A step whose failure is detected ends the benchmark with status 1.
 */
#include "signedlist.h"

#include "signing/verifiedlist.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs program; false (and what it said) unless it exits with one of okStatuses.
bool run(const QString &program, const QStringList &arguments, std::vector<int> okStatuses = { 0 })
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // With -1 the wait has no time limit, since generating or checking a long list can take
    // minutes. It also returns false when the program could not be started.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || std::find(okStatuses.begin(), okStatuses.end(), process.exitCode()) == okStatuses.end()) {
        fprintf(stderr, "%s %s: failed (exit %d)\n", qPrintable(program),
            qPrintable(arguments.join(QLatin1Char(' '))), process.exitCode());
        return false;
    }
    return true;
}

// Takes a copy, so sorting leaves the caller's order alone. The values must not be empty. An even
// count gives the upper of the two middle values: for 2.0 and 2.4 the index is 2 / 2 = 1, hence
// 2.4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int benchSignedList(int argc, char **argv)
{
    int lines = 150000;
    QString dir = QStringLiteral("/usr");
    QString jobs = QStringLiteral("--jobs=3");
    for (int i = 0; i < argc; ++i) {
        // The options are read from index 0, so argv must hold only what follows the mode's name.
        // A leading digit means the line count, so a directory named 2024 has to be given as
        // ./2024.
        if (strncmp(argv[i], "--jobs=", 7) == 0)
            jobs = QString::fromLocal8Bit(argv[i]);
        else if (argv[i][0] >= '0' && argv[i][0] <= '9')
            lines = atoi(argv[i]);
        else
            dir = QFile::decodeName(argv[i]);
    }
    QTemporaryDir tmp;
    const QString cli = QStringLiteral(KAVU_CLI_PATH);
    const QString list = tmp.filePath(QStringLiteral("gostsums.txt"));
    printf("signed-list: %d entries from %s, %s\n", lines, qPrintable(dir), qPrintable(jobs));
    // Puts the heading out before the long generate step, even when stdout is a pipe or a file.
    fflush(stdout);
    const auto generated = Clock::now();
    if (!run(cli, { QStringLiteral("generate"), jobs, QStringLiteral("--output=") + list, dir }, { 0, 2 }))
        return 1;
    printf("  generate: %.1f s\n", secondsSince(generated));

    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QList<QByteArray> entries = file.readAll().split('\n');
    file.close();
    // The newline at the end of the list leaves an empty last piece after the split, which would
    // otherwise count as an entry.
    entries.removeAll(QByteArray());
    // With 150000 lines wanted, 120000 generated entries are all kept and 30000 absent ones added;
    // 200000 are cut to 150000 and none is added.
    const int real = std::min(lines, int(entries.size()));
    entries = entries.mid(0, real);
    for (int i = real; i < lines; ++i)
        entries.append(
            QByteArray(64, 'a') + "  " + QFile::encodeName(tmp.path()) + "/absent/" + QByteArray::number(i));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(entries.join('\n') + '\n');
    file.close();
    printf("  list: %d files, %d absent, %lld bytes\n", real, lines - real, qint64(QFileInfo(list).size()));

    const QString key = tmp.filePath(QStringLiteral("signer.key"));
    const QString certificate = tmp.filePath(QStringLiteral("signer.pem"));
    const QString openssl = QStringLiteral("openssl");
    // Each command needs the file written by the one before, and || stops at the first failure.
    // The certificate is self-signed, so it can serve as its own trust anchor below. The -binary
    // option keeps openssl from converting line endings, so the signature matches the raw bytes of
    // the list.
    if (!run(openssl,
            { "genpkey", "-engine", "gost", "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A", "-out",
                key })
        || !run(openssl,
            { "req", "-engine", "gost", "-new", "-x509", "-key", key, "-md_gost12_256", "-subj",
                "/CN=Bench signer", "-days", "2", "-addext", "keyUsage=critical,digitalSignature", "-out",
                certificate })
        || !run(openssl,
            { "cms", "-engine", "gost", "-sign", "-binary", "-md", "md_gost12_256", "-in", list, "-signer",
                certificate, "-inkey", key, "-outform", "DER", "-out", list + ".p7s" }))
        return 1;

    // The verification alone, over the bytes as the loader read them.
    const TrustAnchors anchors = trustAnchorsFrom({ QFile::encodeName(certificate) });
    // Read before the clock starts, so the timings leave out loading the list.
    QFile bytesFile(list);
    bytesFile.open(QIODevice::ReadOnly);
    const QByteArray bytes = bytesFile.readAll();
    std::vector<double> verifying;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        const ListAuthenticity verdict
            = verifyListBytes(QFile::encodeName(list), bytes.constData(), size_t(bytes.size()), anchors);
        verifying.push_back(secondsSince(start));
        // A rejected signature may take a different path through the verifier, so its time would
        // not be comparable.
        if (verdict.state != ListAuthenticity::Verified) {
            fprintf(stderr, "not verified: %s\n", verdict.reason.constData());
            return 1;
        }
    }
    const double verifySeconds = median(verifying);

    // Whole checks, signed and not, in turn; the first of each warms the cache.
    const QStringList check { QStringLiteral("check"), QStringLiteral("--no-filters"),
        QStringLiteral("--status"), jobs, QStringLiteral("--list=") + list };
    std::vector<double> signedRuns, plainRuns;
    for (int round = 0; round < 3; ++round) {
        for (const bool withSignature : { true, false }) {
            const QStringList arguments = withSignature
                ? check + QStringList { QStringLiteral("--trust=") + certificate, "--require-signature" }
                : check;
            const auto start = Clock::now();
            // Statuses 1 and 2 also count as completed checks, as the list may name absent files.
            if (!run(cli, arguments, { 0, 1, 2 }))
                return 1;
            // Round 0 is dropped, which leaves two times of each kind.
            if (round > 0)
                (withSignature ? signedRuns : plainRuns).push_back(secondsSince(start));
        }
    }
    const double signedSeconds = median(signedRuns);
    const double plainSeconds = median(plainRuns);
    printf("  verification of the signature alone (median of 5): %.4f s\n", verifySeconds);
    printf("  whole check, signed list (median of %zu): %.2f s\n", signedRuns.size(), signedSeconds);
    printf("  whole check, unsigned list (median of %zu): %.2f s\n", plainRuns.size(), plainSeconds);
    // For example, 0.01 s of verification in a signed check of 2 s gives 0.500 %.
    printf("  verification / whole signed check: %.3f %%\n", 100.0 * verifySeconds / signedSeconds);
    // Both sides include starting the process; 1.050 means that the signed check took 5 % longer.
    printf("  signed / unsigned check: %.3f\n", signedSeconds / plainSeconds);
    return 0;
}
