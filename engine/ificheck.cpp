// The check of one file: existence, opening, hashing and comparison with the
// expected sums.
#include "engine/ifi.h"

#include <gost12.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Hashing needs a file whose reading ends. A directory, a FIFO (its open and its
// reads may wait for a writer forever), a socket or a device (/dev/zero never
// ends) is refused with an error number whose text names the reason.
int refusalFor(mode_t mode)
{
    if (S_ISREG(mode))
        return 0;
    if (S_ISDIR(mode))
        return EISDIR; // "Is a directory"
    if (S_ISFIFO(mode))
        return ESPIPE; // "Illegal seek": the error of a pipe or FIFO asked for file access
    if (S_ISSOCK(mode))
        return ENXIO; // "No such device or address": what open() itself says of a socket
    return EOPNOTSUPP; // character and block devices: "Operation not supported"
}

void writeHex(const unsigned char digest[GOST12_DIGEST_SIZE], char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < GOST12_DIGEST_SIZE; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 0x0f];
    }
}

// An expected sum matches when its first 64 characters equal the computed ones;
// a shorter sum ends at its NUL and never matches.
bool sumMatches(const char *expected, const char *computed)
{
    for (int i = 0; i < 64; ++i) {
        if (expected[i] != computed[i])
            return false;
    }
    return true;
}

} // namespace

void IFI::check(const CancelFlag *cancel)
{
    if (state.load() != StateNotVerified)
        return;
    state.store(StateVerifying);
    if (isCancelled(cancel))
        return;

    if (access(fileName, F_OK) != 0) {
        state.store(StateNotFound);
        return;
    }

    // Non-blocking, so that a FIFO cannot hold the worker in open(); no
    // controlling terminal; not inherited by the commands a run starts.
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        state.store(StateError);
        return;
    }

    struct stat st;
    int refusal = fstat(fd, &st) != 0 ? errno : refusalFor(st.st_mode);
    // A regular file is read in blocking mode like any other.
    if (refusal == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    if (refusal != 0) {
        close(fd);
        error = refusal;
        state.store(StateError);
        return;
    }

    unsigned char digest[GOST12_DIGEST_SIZE];
    errno = 0;
    const int hashed = gost12_hash_file_cancellable(fd, 32768, digest, cancel);
    const int hashError = errno;
    close(fd);
    if (hashed == GOST12_CANCELLED)
        return; // abandoned: stays in state 1 and is discarded by the worker
    if (hashed != 0) {
        error = hashError != 0 ? hashError : EIO;
        state.store(StateError);
        return;
    }

    curSum = new char[64];
    writeHex(digest, curSum);
    for (const char *expected : sums) {
        if (sumMatches(expected, curSum)) {
            state.store(StateIntact);
            return;
        }
    }
    state.store(StateModified);
}
