/*
 * Checks a detached CMS signature of a list against the trusted certificates. The signature is
 * parsed and refused early if it is of the wrong kind, the anchors fill a certificate store, and
 * CMS_verify decides; only then are the signer's name, fingerprint and signing time read.
 * OpenSSL's error queue is shared by all these steps, so it is emptied before them and after
 * loading anchors, which leaves verifyFailure() the errors of the verification. Each refusal
 * returns with a reason and without setting valid.
 */
#include "signing/signaturecheck.h"

// cms.h declares its PEM functions only after pem.h.
#include <openssl/pem.h>

#include "signing/opensslhandles.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace
{

// The mark may stand anywhere, so text before the first PEM block does no harm. Bytes without it
// are read as DER.
bool isPem(const std::string &bytes)
{
    return bytes.find("-----BEGIN ") != std::string::npos;
}

// The BIO reads the caller's bytes in place, so they must outlive it. The size must fit an int:
// OpenSSL takes a negative length as a request to use strlen().
BioHandle memoryBio(const char *data, size_t size)
{
    return BioHandle(BIO_new_mem_buf(data, int(size)));
}

// Every certificate of a PEM file, or the one of a DER file; false when none.
bool addCertificates(X509_STORE *store, const std::string &bytes)
{
    const BioHandle bio = memoryBio(bytes.data(), bytes.size());
    int added = 0;
    if (isPem(bytes)) {
        while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            // The store takes its own reference, so the certificate is freed here whether or not
            // it was added.
            added += X509_STORE_add_cert(store, cert) == 1;
            X509_free(cert);
        }
    } else if (X509 *cert = d2i_X509_bio(bio.get(), nullptr)) {
        added += X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
    }
    // Reading PEM blocks until none is left always queues an error, which verifyFailure() would
    // otherwise meet first.
    ERR_clear_error(); // the end of the PEM certificates
    return added > 0;
}

// Why CMS_verify failed, from the errors it queued.
QByteArray verifyFailure()
{
    // The oldest error that can be put into words sets the reason, and the first non-empty text
    // becomes the detail. The loop still runs to the end, which empties the queue and lets a later
    // error supply the detail. "certificate" and "algorithm" are only marks, turned into full
    // sentences after the loop.
    QByteArray reason, detail;
    const char *data = nullptr;
    int flags = 0;
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        const int library = ERR_GET_LIB(code), why = ERR_GET_REASON(code);
        if ((flags & ERR_TXT_STRING) && data && *data && detail.isEmpty())
            detail = data;
        if (!reason.isEmpty())
            continue;
        if (library == ERR_LIB_CMS
            && (why == CMS_R_VERIFICATION_FAILURE || why == CMS_R_CONTENT_VERIFY_ERROR))
            reason = "bad signature: the list is not the content it signs (changed, or another list's "
                     "signature)";
        else if (library == ERR_LIB_CMS && why == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND)
            reason = "unknown signer: its certificate is neither in the signature nor trusted";
        else if (library == ERR_LIB_CMS && why == CMS_R_CERTIFICATE_VERIFY_ERROR)
            reason = "certificate";
        else if (library == ERR_LIB_EVP || why == ERR_R_UNSUPPORTED)
            reason = "algorithm";
        else if (const char *text = ERR_reason_error_string(code))
            reason = QByteArray("not verified: ") + text;
    }
    if (reason == "certificate") {
        // "Verify error: certificate has expired" becomes "certificate has expired", which the
        // first test below turns into the expiry message with that text in brackets.
        detail.replace("Verify error:", "");
        detail = detail.trimmed();
        if (detail.contains("expired"))
            return "the signer's certificate has expired (" + detail + ")";
        if (detail.contains("not yet valid"))
            return "the signer's certificate is not yet valid";
        // Both spellings of "self-signed" are accepted, as OpenSSL's wording differs between
        // releases.
        if (detail.contains("issuer") || detail.contains("self-signed") || detail.contains("self signed"))
            return "unknown signer: its certificate does not lead to a trusted one (" + detail + ")";
        return "the signer's certificate is not accepted: " + (detail.isEmpty() ? QByteArray("?") : detail);
    }
    if (reason == "algorithm")
        return "an algorithm of the signature is not supported here (for GOST: is libengine-gost-openssl "
               "installed?)";
    return reason.isEmpty() ? QByteArray("not verified") : reason;
}

// The subject on one line, in the order the certificate stores it: without XN_FLAG_DN_REV a name
// stored as C, O, CN reads "C=..,O=..,CN=..", not the reverse. Without ASN1_STRFLGS_ESC_MSB,
// letters beyond ASCII stay as UTF-8 bytes instead of escapes, which fromUtf8() needs.
QString subjectOf(X509 *cert)
{
    const BioHandle out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(
        out.get(), X509_get_subject_name(cert), 0, XN_FLAG_RFC2253 & ~XN_FLAG_DN_REV & ~ASN1_STRFLGS_ESC_MSB);
    char *text = nullptr;
    // The text belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO goes.
    const long length = BIO_get_mem_data(out.get(), &text);
    return QString::fromUtf8(text, int(length));
}

// The SHA-256 of the whole certificate, 32 bytes given as 64 lower-case hex digits; empty when the
// digest fails.
QByteArray fingerprintOf(X509 *cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_digest(cert, EVP_sha256(), digest, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// The time the first signer states in its signed attributes. The attribute is optional, so an
// invalid QDateTime means that no readable time was given, not that the signature is bad. The
// pointers taken here belong to cms and are not freed.
QDateTime signingTimeOf(CMS_ContentInfo *cms)
{
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return QDateTime();
    CMS_SignerInfo *info = sk_CMS_SignerInfo_value(infos, 0);
    const int at = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
    X509_ATTRIBUTE *attribute = at < 0 ? nullptr : CMS_signed_get_attr(info, at);
    ASN1_TYPE *value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return QDateTime();
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    if (!ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME *>(value->value.asn1_string), &tm))
        return QDateTime();
    // A struct tm counts years from 1900 and months from 0: 124 and 2 stand for March 2024.
    // ASN1_TIME_to_tm gives GMT, hence Qt::UTC.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
        QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

} // namespace

SignatureCheck checkCmsSignature(
    const char *data, size_t size, const std::string &signature, const TrustAnchors &anchors)
{
    SignatureCheck check;
    // Done before parsing and verifying, so that GOST algorithms are known by then. The result is
    // not tested, since signatures with other algorithms need no engine.
    gostEngineAvailable();
    ERR_clear_error();
    if (anchors.certificates.empty()) {
        check.reason = "unknown signer: no certificate is trusted (only OpenPGP keys)";
        return check;
    }
    // Both sizes are passed to OpenSSL as int.
    if (size > size_t(INT_MAX) || signature.size() > size_t(INT_MAX)) {
        check.reason = "the list is too large to be verified";
        return check;
    }
    const BioHandle signatureBio = memoryBio(signature.data(), signature.size());
    const CmsHandle cms(isPem(signature) ? PEM_read_bio_CMS(signatureBio.get(), nullptr, nullptr, nullptr)
                                         : d2i_CMS_bio(signatureBio.get(), nullptr));
    // CMS also covers encrypted and other kinds of content; only signed data goes on.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        check.reason = "not a CMS signature (damaged, truncated or of another kind)";
        return check;
    }
    // The signature has to cover the list passed in, so one that brings its own content is
    // refused.
    if (!CMS_is_detached(cms.get())) {
        check.reason = "not a detached signature: it holds content of its own";
        return check;
    }
    const StoreHandle store(X509_STORE_new());
    for (const TrustFile &file : anchors.certificates) {
        // One anchor file without a usable certificate refuses the check, rather than being passed
        // over.
        if (!addCertificates(store.get(), file.bytes)) {
            check.reason = "trust anchor '" + file.path + "' holds no certificate";
            return check;
        }
    }
    // Each anchor is trusted itself, a signer's certificate as well as a CA's.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    // The content is read through a buffer: given a memory BIO, CMS_verify
    // reads a copy of its own, which OpenSSL 3.0 does not free when the
    // signature names no digest (openssl/openssl#30471), a leak for each
    // such signature.
    const BioHandle content = memoryBio(size ? data : "", size);
    const BioHandle buffered(BIO_new(BIO_f_buffer()));
    if (!buffered) {
        check.reason = "out of memory";
        return check;
    }
    // Reads from buffered now draw on content.
    BIO_push(buffered.get(), content.get());
    // CMS_BINARY keeps the line endings as they are, so the digest covers the exact bytes. No
    // output BIO is given, as only the verdict is wanted.
    const int verified = CMS_verify(cms.get(), nullptr, store.get(), buffered.get(), nullptr, CMS_BINARY);
    BIO_pop(buffered.get()); // each handle frees its own
    if (verified != 1) {
        check.reason = verifyFailure();
        return check;
    }
    // Meaningful only after a successful CMS_verify. The stack is the caller's to free, the
    // certificates in it are not, so sk_X509_free() is used and signer stays valid as long as cms.
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    X509 *signer = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    if (!signer) {
        sk_X509_free(signers);
        check.reason = "no signer in the signature";
        return check;
    }
    check.valid = true;
    check.signer = subjectOf(signer);
    check.fingerprint = fingerprintOf(signer);
    check.signingTime = signingTimeOf(cms.get());
    sk_X509_free(signers);
    ERR_clear_error();
    return check;
}
