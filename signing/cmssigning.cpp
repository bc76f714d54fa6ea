/*
 * Signs a list with a private key and its certificate and hands back the detached CMS signature as
 * DER. Key and certificate are read through readTrustFile(), parsed as PEM or DER and checked to
 * be a pair before CMS_sign runs. Each failure returns its text at once, and *der is assigned only
 * after the last step succeeded. The parsers leave their errors in OpenSSL's queue for
 * whyNotRead() to pick up, so nothing may clear it in between.
 */
#include "signing/cmssigning.h"

#include "signing/gostengine.h"
#include "signing/trustanchors.h"

// cms.h declares its PEM functions only after pem.h.
#include <openssl/pem.h>

#include "signing/opensslhandles.h"

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace
{

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificateHandle = std::unique_ptr<X509, CertificateFree>;

bool isPem(const std::string &bytes)
{
    return bytes.find("-----BEGIN ") != std::string::npos;
}

// Reads the string in place: it must outlive the BIO and stay unchanged meanwhile.
BioHandle memoryBio(const std::string &bytes)
{
    return BioHandle(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
}

// A key's bytes, wiped when they go out of scope.
struct WipedBytes {
    std::string bytes;
    // OPENSSL_cleanse is used because a plain memset before the memory is released may be
    // optimized away. &bytes[0] is valid for an empty string too.
    ~WipedBytes() { OPENSSL_cleanse(&bytes[0], bytes.size()); }
};

// The first queued OpenSSL error, in words; the queue is emptied.
QByteArray openSslError()
{
    // Only looked at here, since the queue is emptied below. With nothing queued the code is 0, no
    // text is found, and the last line supplies one.
    const unsigned long code = ERR_peek_error();
    QByteArray text;
    if (ERR_GET_LIB(code) == ERR_LIB_EVP || ERR_GET_REASON(code) == ERR_R_UNSUPPORTED)
        text = "an algorithm is not supported here (for GOST: is libengine-gost-openssl installed?)";
    else if (const char *reason = ERR_reason_error_string(code))
        text = reason;
    ERR_clear_error();
    return text.isEmpty() ? QByteArray("OpenSSL gave no reason") : text;
}

// After a file was not read as a key or a certificate: OpenSSL's reason
// where a PEM file holds the block sought (or the file is DER), otherwise
// nothing, the file holding none.
QByteArray whyNotRead(const std::string &bytes, const char *pemMark)
{
    // A PEM file with only a certificate, asked for "PRIVATE KEY-----", gives an empty text, so
    // the message ends at "holds no private key that can be read". The mark has no "BEGIN", so it
    // also matches "BEGIN EC PRIVATE KEY" and "BEGIN ENCRYPTED PRIVATE KEY".
    if (isPem(bytes) && bytes.find(pemMark) == std::string::npos) {
        ERR_clear_error();
        return QByteArray();
    }
    return ": " + openSslError();
}

// Null when no key could be read, with the errors left queued for whyNotRead().
KeyHandle readKey(const std::string &bytes)
{
    const BioHandle bio = memoryBio(bytes);
    // An encrypted PEM key asks for its pass phrase on the terminal, as openssl does.
    return KeyHandle(isPem(bytes) ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                  : d2i_PrivateKey_bio(bio.get(), nullptr));
}

// PEM blocks of other kinds are skipped, so the certificate may follow a key in the same file. The
// first certificate found is the one used.
CertificateHandle readCertificate(const std::string &bytes)
{
    const BioHandle bio = memoryBio(bytes);
    return CertificateHandle(isPem(bytes) ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                          : d2i_X509_bio(bio.get(), nullptr));
}

} // namespace

QByteArray signCmsDetached(const char *data, size_t size, const QByteArray &keyFile,
    const QByteArray &certificateFile, std::string *der)
{
    gostEngineAvailable();
    ERR_clear_error();
    // The size is passed to BIO_new_mem_buf as an int.
    if (size > size_t(INT_MAX))
        return "the list is too large to be signed";
    WipedBytes keyBytes;
    QByteArray refusal = readTrustFile(keyFile, &keyBytes.bytes);
    if (!refusal.isEmpty())
        return "cannot read the key '" + keyFile + "': " + refusal;
    const QByteArray certificateName = certificateFile.isEmpty() ? keyFile : certificateFile;
    WipedBytes certificateBytes; // the key's file may hold both
    // This copy contains the private key as well, which is why the certificate's bytes are also
    // held in WipedBytes.
    if (certificateFile.isEmpty())
        certificateBytes.bytes = keyBytes.bytes;
    else if (!(refusal = readTrustFile(certificateFile, &certificateBytes.bytes)).isEmpty())
        return "cannot read the certificate '" + certificateFile + "': " + refusal;

    const KeyHandle key = readKey(keyBytes.bytes);
    if (!key)
        return "'" + keyFile + "' holds no private key that can be read"
            + whyNotRead(keyBytes.bytes, "PRIVATE KEY-----");
    const CertificateHandle certificate = readCertificate(certificateBytes.bytes);
    if (!certificate)
        return "'" + certificateName + "' holds no certificate that can be read"
            + whyNotRead(certificateBytes.bytes, "-----BEGIN CERTIFICATE-----");
    // A signature made with a mismatched key could not be verified with the certificate it
    // carries.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        return "the key in '" + keyFile + "' is not the one of the certificate in '" + certificateName + "'";
    }

    const BioHandle content(BIO_new_mem_buf(data, int(size)));
    // CMS_BINARY signs the bytes without converting line endings, matching the flag used when
    // verifying. CMS_DETACHED leaves the list out of the result. The null argument means that no
    // certificates beyond the signer's are added.
    const CmsHandle cms(
        CMS_sign(certificate.get(), key.get(), nullptr, content.get(), CMS_BINARY | CMS_DETACHED));
    if (!cms)
        return "signing failed: " + openSslError();
    const BioHandle out(BIO_new(BIO_s_mem()));
    if (!out || i2d_CMS_bio(out.get(), cms.get()) != 1)
        return "signing failed: " + openSslError();
    char *bytes = nullptr;
    const long length = BIO_get_mem_data(out.get(), &bytes);
    // The bytes belong to out and may contain zeros, so they are copied by length before out is
    // freed.
    der->assign(bytes, size_t(length));
    return QByteArray();
}
