/*
 * Gives BIO, CMS_ContentInfo and X509_STORE pointers a single owner. Each deleter calls OpenSSL's
 * matching free function, so an early return releases the object too; unique_ptr skips the deleter
 * for null.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <memory>

// OpenSSL objects freed when they go out of scope.
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo *cms) const { CMS_ContentInfo_free(cms); }
};
struct StoreFree {
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
using BioHandle = std::unique_ptr<BIO, BioFree>;
using CmsHandle = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using StoreHandle = std::unique_ptr<X509_STORE, StoreFree>;
