#pragma once

#include "signing/gostengine.h"
#include "signing/trustanchors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>

// The two forms of a detached signature beside a checksum list.
enum class SignatureForm {
    Cms, // LIST.p7s: CMS (PKCS#7) SignedData, DER or PEM
    OpenPgp, // LIST.sig or LIST.asc: OpenPGP, binary or armoured
};

// What checking one signature over some bytes found.
struct SignatureCheck {
    bool valid = false; // made over exactly these bytes by a trusted signer
    QString signer; // certificate subject or OpenPGP user ID
    QByteArray fingerprint; // hexadecimal: SHA-256 of the certificate, or the OpenPGP key's
    QDateTime signingTime; // invalid when the signature carries none
    QByteArray reason; // when not valid: why, in a few words
};

// CMS with OpenSSL (the GOST engine loaded for GOST R 34.10-2012 keys),
// against the anchors' certificates: the chain is checked as OpenSSL checks an
// S/MIME signer (validity dates, key usage), any anchor being trusted as such.
SignatureCheck checkCmsSignature(
    const char *data, size_t size, const std::string &signature, const TrustAnchors &anchors);

// OpenPGP with gpgv (/usr/bin/gpgv), against the anchors' keyrings; expired or
// revoked keys and signatures fail.
SignatureCheck checkOpenPgpSignature(
    const char *data, size_t size, const std::string &signature, const TrustAnchors &anchors);
