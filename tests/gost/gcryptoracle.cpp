/*
 * Hashes a buffer in one libgcrypt call, after a std::call_once block that initialises the library
 * exactly once even when threads arrive together.
 */
#include "gcryptoracle.h"

#include <gcrypt.h>
#include <mutex>

QByteArray gcryptStribog256(const void *data, std::size_t size)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
    QByteArray digest(int(gcry_md_get_algo_dlen(GCRY_MD_STRIBOG256)), '\0');
    gcry_md_hash_buffer(GCRY_MD_STRIBOG256, digest.data(), data, size);
    return digest;
}
