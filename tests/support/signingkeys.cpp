/*
 * Makes throwaway keys and certificates by running openssl and gpg as child processes, then signs
 * files with them. The constructor prepares the gpg home and the extension file before it makes
 * the GOST, RSA and OpenPGP keys; later signing calls find the results by name. Commands go
 * through run(), which keeps the text of the latest failure in failure_. As ok() reads that field,
 * a signing call that fails after construction turns ok() false too.
 */
#include "support/signingkeys.h"

#include "signing/trustanchors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

SigningKeys::SigningKeys(const QString &dir)
    : dir_(dir)
    , gnupgHome_(dir + QStringLiteral("/gnupg"))
{
    QDir().mkpath(gnupgHome_);
    // gpg warns about a home directory that others can access, so only the owner gets rights.
    QFile::setPermissions(
        gnupgHome_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Has to be complete before makeGost(), where openssl x509 reads it as signer.ext; closing it
    // flushes the buffered text.
    QFile extensions(path(QStringLiteral("signer.ext")));
    extensions.open(QIODevice::WriteOnly);
    extensions.write("keyUsage=critical,digitalSignature\n");
    extensions.close();
    makeGost();
    makeRsa(QStringLiteral("rsa"));
    makeRsa(QStringLiteral("stranger"));
    makeOpenPgp();
}

// Runs one command with dir_ as its working directory, so relative names in arguments, such as
// gostCa.pem, resolve there. output, when given, receives standard output even if the command
// failed.
bool SigningKeys::run(
    const QString &program, const QStringList &arguments, const QByteArray &input, QByteArray *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), gnupgHome_);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir_);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        failure_ = program + QStringLiteral(" cannot be started");
        return false;
    }
    process.write(input);
    // Lets a command that reads standard input see its end instead of waiting for more.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // failure_ is mutable so that the const signing methods can record here as well; a later
    // success does not clear it.
    failure_ = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

void SigningKeys::makeGost()
{
    const QString engine = QStringLiteral("gost");
    const auto key = [&](const QString &name) {
        return run(QStringLiteral("openssl"),
            { "genpkey", "-engine", engine, "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A", "-out",
                name + ".key" });
    };
    // Makes a key, a request for it and a certificate signed by the CA, stopping at the first
    // command that fails. With days "-1" the end date lies a day before now and the serial is 2;
    // with "30" the serial is 1, so the CA's two certificates differ in serial.
    const auto issue = [&](const QString &name, const QString &days) {
        return key(name)
            && run(QStringLiteral("openssl"),
                { "req", "-engine", engine, "-new", "-key", name + ".key", "-md_gost12_256", "-subj",
                    "/CN=List signer " + name + "/O=Kavu test", "-out", name + ".csr" })
            && run(QStringLiteral("openssl"),
                { "x509", "-engine", engine, "-req", "-in", name + ".csr", "-CA", "gostCa.pem", "-CAkey",
                    "gostCa.key", "-set_serial", days == "-1" ? "2" : "1", "-days", days, "-md_gost12_256",
                    "-extfile", "signer.ext", "-out", name + ".pem" });
    };
    // The CA comes first because issue() reads gostCa.pem and gostCa.key. gost_ becomes true only
    // when the whole chain succeeded.
    gost_ = key(QStringLiteral("gostCa"))
        && run(QStringLiteral("openssl"),
            { "req", "-engine", engine, "-new", "-x509", "-key", "gostCa.key", "-md_gost12_256", "-subj",
                "/CN=Kavu test GOST CA", "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign", "-out", "gostCa.pem" })
        && issue(QStringLiteral("gost"), QStringLiteral("30")) && issue(QStringLiteral("gostExpired"), "-1");
}

// One command makes both the key and its self-signed certificate; -nodes leaves the key
// unencrypted, so signing asks for no passphrase. A failure is reported through failure_ alone.
void SigningKeys::makeRsa(const QString &name)
{
    run(QStringLiteral("openssl"),
        { "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-subj",
            "/CN=List signer " + name, "-days", "30", "-addext", "keyUsage=critical,digitalSignature", "-out",
            name + ".pem" });
}

void SigningKeys::makeOpenPgp()
{
    // Loopback mode takes the passphrase from the command line, so gpg opens no prompt that would
    // block the test.
    const QStringList batch { "--batch", "--pinentry-mode", "loopback", "--passphrase", "" };
    // The second key is made with the clock set to 1 January 2020 and a lifetime of one year, so
    // it has expired by the real date. The exports need the keys to exist already, hence the
    // order.
    run(QStringLiteral("gpg"),
        batch
            + QStringList { "--quick-gen-key", "List signer pgp <pgp@example.org>", "ed25519", "sign", "0" })
        && run(QStringLiteral("gpg"),
            batch
                + QStringList { "--faked-system-time", "20200101T000000", "--quick-gen-key",
                    "List signer pgpExpired <old@example.org>", "ed25519", "sign", "1y" })
        && run(QStringLiteral("gpg"), { "--batch", "--export", "--output", "pgp.gpg", "pgp@example.org" })
        && run(QStringLiteral("gpg"),
            { "--batch", "--export", "--output", "pgpExpired.gpg", "old@example.org" });
}

bool SigningKeys::signCms(const QString &file, const QString &out, const QString &signer, bool pem) const
{
    // -binary keeps openssl from converting line endings, so the signature covers the exact bytes
    // of file.
    QStringList arguments { "cms", "-sign", "-binary", "-in", file, "-signer", path(signer + ".pem"),
        "-inkey", path(signer + ".key"), "-outform", pem ? "PEM" : "DER", "-out", out };
    // The prefix matches both gost and gostExpired, whose keys need the engine and the GOST
    // digest.
    if (signer.startsWith(QLatin1String("gost")))
        arguments << "-engine"
                  << "gost"
                  << "-md"
                  << "md_gost12_256";
    return run(QStringLiteral("openssl"), arguments);
}

bool SigningKeys::signOpenPgp(
    const QString &file, const QString &out, const QString &key, bool armoured) const
{
    // --yes lets gpg replace an existing out without asking, which it could not do in batch mode.
    QStringList arguments { "--batch", "--yes", "--local-user",
        key == "pgp" ? "pgp@example.org" : "old@example.org", "--output", out };
    // gpg does not sign with an expired key, so the clock is set to 1 June 2020, inside the key's
    // year.
    if (key == "pgpExpired")
        arguments << "--faked-system-time"
                  << "20200601T000000";
    if (armoured)
        arguments << "--armor";
    arguments << "--detach-sign" << file;
    return run(QStringLiteral("gpg"), arguments);
}

bool SigningKeys::makeTestAnchorDirectory(const QString &dir)
{
    // This only stores the name; the marker is opened after mkpath has made the directory, and
    // opening it for writing creates it.
    QFile marker(dir + QLatin1Char('/') + QLatin1String(testTrustDirectoryMarker));
    return QDir().mkpath(dir) && marker.open(QIODevice::WriteOnly);
}
