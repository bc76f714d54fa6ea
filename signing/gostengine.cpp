// The ENGINE API is deprecated in OpenSSL 3 but is how Debian's GOST engine
// (libengine-gost-openssl) is loaded.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "signing/gostengine.h"

#include <openssl/engine.h>
#include <openssl/err.h>

namespace
{

// Loaded once for the process; kept until it ends.
ENGINE *gostEngine()
{
    static ENGINE *const engine = [] {
        ENGINE *e = ENGINE_by_id("gost");
        if (!e) {
            ERR_clear_error();
            return static_cast<ENGINE *>(nullptr);
        }
        if (!ENGINE_init(e)) {
            ENGINE_free(e);
            ERR_clear_error();
            return static_cast<ENGINE *>(nullptr);
        }
        // Its digests and the GOST R 34.10-2012 keys become known by their
        // identifiers, as openssl -engine gost makes them.
        ENGINE_set_default(
            e, ENGINE_METHOD_DIGESTS | ENGINE_METHOD_PKEY_METHS | ENGINE_METHOD_PKEY_ASN1_METHS);
        ERR_clear_error();
        return e;
    }();
    return engine;
}

} // namespace

bool gostEngineAvailable()
{
    return gostEngine() != nullptr;
}
