#pragma once

#include "engine/system/cancel.h"
#include "engine/list/listloader.h"
#include "signing/signaturecheck.h"
#include "signing/trustanchors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A checksum list whose detached signature, beside it, is checked over the
// bytes read before any of them is parsed: LIST.p7s (CMS), LIST.sig and
// LIST.asc (OpenPGP).

// What a run trusts a list by.
struct ListTrust {
    TrustAnchors anchors;
    bool required = false; // check --require-signature

    // A list must then carry a valid signature, or nothing is checked.
    bool mustVerify() const { return required || anchors.configured(); }
};

// What is known of the loaded list's authenticity.
struct ListAuthenticity {
    enum State {
        Unverified, // nothing required it: the list was used as it stands
        Verified,
        Refused, // required and not given: no record was made
    };
    State state = Unverified;
    SignatureForm form = SignatureForm::Cms;
    QByteArray signatureFile; // the file that verified, or the one refused (may be empty)
    QString signer;
    QByteArray fingerprint;
    QDateTime signingTime;
    QByteArray reason; // Unverified: why not checked; Refused: why

    static const char *formName(SignatureForm form) { return form == SignatureForm::Cms ? "cms" : "openpgp"; }
};

// The signature files that may stand beside listPath, in the order checked.
QList<QByteArray> signatureFilesOf(const QByteArray &listPath);

// Checks the signatures beside listPath over [data, data + size). Every one
// present must be valid by a trusted signer, and one must be present. The
// signature files are held to the list's own rules (regular files; as root,
// only root's links are followed to them) and to a size no signature exceeds.
ListAuthenticity verifyListBytes(
    const QByteArray &listPath, const char *data, size_t size, const TrustAnchors &anchors);

// Loads the list at listPath (or from fd, when fd >= 0: standard input, which
// has no signature beside it) as loadChecksumList does. When trust requires a
// signature, the list is read whole once, its signature checked over those
// bytes and, only when it holds, those bytes parsed; otherwise the list is
// ListNotAuthentic and nothing is appended. *authenticity says which.
int loadTrustedChecksumList(const QByteArray &listPath, int fd, IFIList &records, const ListTrust &trust,
    ListAuthenticity *authenticity, const CancelFlag *cancel = nullptr, ListLoadDetails *details = nullptr);

// "List signed by SUBJECT, DATE" and its kin, for people: one line.
QString authenticityText(const ListAuthenticity &authenticity);
