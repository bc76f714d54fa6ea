// The C interface: the digest of an open file, read from its current position to its end.
// The C functions are the library's interface: give them default visibility although
// the library is built with hidden symbols.
#pragma GCC visibility push(default)
#include "gost12_cancellable.h"
#pragma GCC visibility pop

#include "gost12.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace
{

constexpr int default_buffer_size = 32768;

int hash_fd(int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE], const gost12_cancel_flag *cancel)
{
    if (bufsize <= 0)
        bufsize = default_buffer_size;
    auto *buffer = static_cast<unsigned char *>(std::malloc(std::size_t(bufsize)));
    if (!buffer) {
        errno = ENOMEM;
        return -1;
    }

    gost12::Hasher hasher;
    int result = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed) != 0) {
            result = GOST12_CANCELLED;
            break;
        }
        ssize_t got = read(fd, buffer, std::size_t(bufsize));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = -1;
            break;
        }
        if (got == 0)
            break;
        hasher.update(buffer, std::size_t(got));
    }

    int saved = errno;
    std::free(buffer);
    errno = saved;
    if (result == 0)
        hasher.final(digest);
    return result;
}

} // namespace

int gost12_hash_file(int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE])
{
    return hash_fd(fd, bufsize, digest, nullptr);
}

int gost12_hash_file_cancellable(
    int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE], const gost12_cancel_flag *cancel)
{
    return hash_fd(fd, bufsize, digest, cancel);
}
