#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>

// Makes a detached CMS signature of data, DER, with OpenSSL's CMS_sign as
// "openssl cms -sign -binary" makes it: the key's own digest (GOST R
// 34.11-2012 for a GOST R 34.10-2012 key, through the GOST engine), the
// signer's certificate and the signing time included. keyFile holds the
// private key, PEM or DER; certificateFile the signer's certificate, PEM or
// DER, or is empty when keyFile is a PEM file holding both. Returns an empty
// text, or why nothing was signed.
QByteArray signCmsDetached(const char *data, size_t size, const QByteArray &keyFile,
    const QByteArray &certificateFile, std::string *der);
