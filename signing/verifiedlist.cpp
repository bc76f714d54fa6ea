/*
 * Decides whether a checksum list may be used, and loads it. When trust asks for nothing,
 * loadTrustedChecksumList hands the list straight to the ordinary loader; otherwise it reads the
 * whole list into memory, has verifyListBytes check the signature files beside it, and parses that
 * buffer only after a Verified result. Each failed verification is built by refused, so state and
 * reason are set together, and authenticityText turns the outcome into a line for people.
 */
#include "signing/verifiedlist.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

SignatureForm formOf(const QByteArray &file)
{
    return file.endsWith(".p7s") ? SignatureForm::Cms : SignatureForm::OpenPgp;
}

ListAuthenticity refused(const QByteArray &file, const QByteArray &reason)
{
    ListAuthenticity authenticity;
    authenticity.state = ListAuthenticity::Refused;
    authenticity.signatureFile = file;
    if (!file.isEmpty())
        authenticity.form = formOf(file);
    authenticity.reason = reason;
    return authenticity;
}

bool exists(const QByteArray &path)
{
    // Only ENOENT counts as absent. A signature that cannot be examined, say because of EACCES,
    // counts as present, so verifyListBytes tries to read it rather than passing over it.
    return access(path.constData(), F_OK) == 0 || errno != ENOENT;
}

} // namespace

QList<QByteArray> signatureFilesOf(const QByteArray &listPath)
{
    return { listPath + ".p7s", listPath + ".sig", listPath + ".asc" };
}

ListAuthenticity verifyListBytes(
    const QByteArray &listPath, const char *data, size_t size, const TrustAnchors &anchors)
{
    // A refusal covers the whole set of anchors, so no signature is even looked for.
    if (!anchors.refusal.isEmpty())
        return refused(QByteArray(), anchors.refusal);
    ListAuthenticity verified;
    bool found = false;
    for (const QByteArray &file : signatureFilesOf(listPath)) {
        if (!exists(file))
            continue;
        found = true;
        std::string signature;
        const QByteArray unread = readTrustFile(file, &signature);
        if (!unread.isEmpty())
            return refused(file, "cannot be read as a signature: " + unread);
        const SignatureForm form = formOf(file);
        const SignatureCheck check = form == SignatureForm::Cms
            ? checkCmsSignature(data, size, signature, anchors)
            : checkOpenPgpSignature(data, size, signature, anchors);
        if (!check.valid)
            return refused(file, check.reason);
        // With LIST.p7s and LIST.asc both valid, the signer of LIST.p7s is kept; the loop still
        // goes on, because an invalid LIST.asc must refuse the list.
        if (verified.state == ListAuthenticity::Verified)
            continue; // the first one is shown
        verified.state = ListAuthenticity::Verified;
        verified.form = form;
        verified.signatureFile = file;
        verified.signer = check.signer;
        verified.fingerprint = check.fingerprint;
        verified.signingTime = check.signingTime;
    }
    if (!found)
        return refused(QByteArray(), "no signature beside it (" + listPath + ".p7s, .sig or .asc)");
    return verified;
}

int loadTrustedChecksumList(const QByteArray &listPath, int fd, IFIList &records, const ListTrust &trust,
    ListAuthenticity *authenticity, const CancelFlag *cancel, ListLoadDetails *details)
{
    *authenticity = ListAuthenticity();
    if (!trust.mustVerify()) {
        authenticity->reason = "no trust anchor is configured";
        return fd >= 0 ? loadChecksumListFrom(fd, records, cancel, details)
                       : loadChecksumList(listPath.constData(), records, cancel, details);
    }
    std::string bytes;
    int status;
    try {
        status = fd >= 0 ? readChecksumListFrom(fd, bytes, cancel, details)
                         : readChecksumList(listPath.constData(), bytes, cancel, details);
    } catch (const std::bad_alloc &) {
        status = ListOutOfMemory;
    }
    // A failed read keeps its own status, and authenticity stays Unverified with an empty reason.
    if (status != ListLoaded)
        return status;
    // Standard input has been read by now, so a failed read is reported as such and not as a
    // missing signature.
    if (fd >= 0)
        *authenticity = refused(QByteArray(), "a list read from standard input has no signature beside it");
    else
        *authenticity = verifyListBytes(listPath, bytes.data(), bytes.size(), trust.anchors);
    if (authenticity->state != ListAuthenticity::Verified)
        return ListNotAuthentic;
    // The file is not opened again: a list changed on disk after the check cannot slip unchecked
    // records in.
    return parseChecksumList(bytes.data(), bytes.size(), records, cancel, details);
}

QString authenticityText(const ListAuthenticity &authenticity)
{
    switch (authenticity.state) {
    case ListAuthenticity::Verified: {
        QString text = QStringLiteral("List signed by ") + authenticity.signer;
        if (authenticity.signingTime.isValid())
            text += QStringLiteral(", ")
                + authenticity.signingTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        return text;
    }
    case ListAuthenticity::Refused:
        return QStringLiteral("List not verified: ")
            + (authenticity.signatureFile.isEmpty()
                    ? QString()
                    : QString::fromLocal8Bit(authenticity.signatureFile) + QStringLiteral(": "))
            + QString::fromLocal8Bit(authenticity.reason);
    case ListAuthenticity::Unverified:
        // Leads to the return below, which gives for example: List not verified (no trust anchor
        // is configured).
        break;
    }
    return QStringLiteral("List not verified (") + QString::fromLocal8Bit(authenticity.reason)
        + QLatin1Char(')');
}
