#pragma once

#include <QByteArray>

#include <string>
#include <vector>

// The keys a checksum list's signature must lead to: X.509 certificates of
// signers or of the CAs that issue them (*.pem, *.crt: PEM or DER) and OpenPGP
// keyrings (*.gpg, as gpg --export writes them).

// The system's directory of trust anchors.
extern const char systemTrustDirectory[];
// Tests name a directory of their own in this environment variable. It is read
// only when the system directory holds no anchor, so it can make a check
// stricter (a signature becomes required) but never lets it trust less; and
// only when it holds a file of this name beside the anchors, so that a
// directory its owner did not make for the purpose (a root run with a user's
// environment pointed at /etc/ssl/certs) never lends its certificates to a
// "signed by" verdict. Ignored in a process whose privileges were raised.
extern const char testTrustDirectoryVariable[];
extern const char testTrustDirectoryMarker[];

// Largest anchor or signature file read; real ones are a few kilobytes.
constexpr size_t maxTrustFileSize = 1 << 20;

struct TrustFile {
    QByteArray path;
    std::string bytes;
};

struct TrustAnchors {
    QByteArray source; // the directory, or "--trust" for files given by the user
    std::vector<TrustFile> certificates;
    std::vector<TrustFile> keyrings;
    // Why anchors were found but not used (then none of them is): one line.
    QByteArray refusal;

    // Anchors are configured: a list must then carry a valid signature.
    bool configured() const { return !certificates.empty() || !keyrings.empty() || !refusal.isEmpty(); }
};

// The anchors of the system directory, when it and every anchor file in it are
// owned by root and reached through root's directories and links only (the
// rule of the window's settings store for root), whoever runs the program.
// Failing that, the refusal says why. Without any anchor there, those of the
// test directory (see above), held, its marker too, to the rule for the
// process's own user.
TrustAnchors systemTrustAnchors();

// The anchors of one directory, held to the settings store's rule for euid.
TrustAnchors trustAnchorsIn(const QByteArray &directory, unsigned euid);

// The files the user named (--trust): *.gpg are keyrings, anything else holds
// certificates. Each must be a regular file; as root only root's links are
// followed to it.
TrustAnchors trustAnchorsFrom(const std::vector<QByteArray> &files);

// Reads a regular file of at most maxTrustFileSize bytes; as root only through
// links owned by root. Returns an empty text, or why the file was not read.
QByteArray readTrustFile(const QByteArray &path, std::string *bytes, bool ownedByRoot = false);
