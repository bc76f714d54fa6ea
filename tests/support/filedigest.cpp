/*
 * Hashes a file through a read-only descriptor and gives the digest as lower-case hex; the
 * descriptor is closed before the result is judged, so both outcomes release it.
 */
#include "support/filedigest.h"

#include <gost12.h>

#include <fcntl.h>
#include <unistd.h>

QByteArray digestOf(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    unsigned char digest[GOST12_DIGEST_SIZE];
    const int result = gost12_hash_file(fd, 0, digest);
    ::close(fd);
    if (result != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), GOST12_DIGEST_SIZE).toHex();
}
