#pragma once

#include <QByteArray>
#include <QString>

// Real keys for signed checksum lists, made in a directory of the test's own
// with the openssl command (and Debian's GOST engine) and gpg in a private
// GNUPGHOME:
//   gostCa.pem    a GOST R 34.10-2012 CA, which issued
//   gost          a signer (key usage digitalSignature) and
//   gostExpired   a signer whose certificate expired yesterday;
//   rsa           a self-signed RSA signer (rsa.pem);
//   stranger      a self-signed RSA signer that nobody trusts;
//   pgp.gpg       the keyring of an OpenPGP key "pgp" (Ed25519), and
//   pgpExpired.gpg one of a key "pgpExpired" that expired in 2021.
class SigningKeys
{
public:
    // Makes the keys under dir; ok() tells whether every command succeeded,
    // failure() what did not.
    explicit SigningKeys(const QString &dir);

    bool ok() const { return failure_.isEmpty(); }
    QString failure() const { return failure_; }
    bool gostOk() const { return gost_; }

    QString path(const QString &name) const { return dir_ + QLatin1Char('/') + name; }

    // Signs file with signer (gost, gostExpired, rsa, stranger), writing a
    // detached CMS signature to out, DER or PEM. False on failure.
    bool signCms(const QString &file, const QString &out, const QString &signer, bool pem = false) const;
    // Signs file with the OpenPGP key pgp or pgpExpired, binary or armoured.
    bool signOpenPgp(
        const QString &file, const QString &out, const QString &key, bool armoured = false) const;

    // Makes dir a directory of anchors that systemTrustAnchors() reads where
    // the system has none (signing/trustanchors.h): made, with its marker.
    static bool makeTestAnchorDirectory(const QString &dir);

private:
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray(),
        QByteArray *output = nullptr) const;
    void makeGost();
    void makeRsa(const QString &name);
    void makeOpenPgp();

    QString dir_;
    QString gnupgHome_;
    mutable QString failure_;
    bool gost_ = false;
};
