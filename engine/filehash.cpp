#include "engine/filehash.h"

#include "engine/system/textescape.h"
#include "engine/system/threadwake.h"

#include <gost12.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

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
    for (int i = 0; i < GOST12_DIGEST_SIZE; ++i) {
        out[2 * i] = hexDigits[digest[i] >> 4];
        out[2 * i + 1] = hexDigits[digest[i] & 0x0f];
    }
}

constexpr int readSize = 32768;

// The library's one promise is the digest in the buffer after the call; its
// result and errno are no part of it. So the buffer starts as this marker: a
// file whose digest it is cannot be found (that would invert the hash), and a
// buffer that still holds it was not written, which happens only when the file
// could not be read to its end. A library that writes something else after a
// failed read leaves the verdict to that digest: the file is then modified.
constexpr unsigned char unwrittenDigest[GOST12_DIGEST_SIZE]
    = { 'k', 'a', 'v', 'u', ' ', 'd', 'i', 'g', 'e', 's', 't', ' ', 'n', 'o', 't', ' ', 'w', 'r', 'i', 't',
          't', 'e', 'n', ' ', 'b', 'y', ' ', 'l', 'i', 'b', '.', '\0' };

} // namespace

OpenedFile openRegularFile(const char *path, LinkRule links)
{
    // Opening is an effect of its own on what is not a regular file (a FIFO's
    // blocked writer is released, a tape rewinds): refuse such a file unopened.
    struct stat seen;
    if (stat(path, &seen) == 0 && refusalFor(seen.st_mode) != 0)
        return { -1, refusalFor(seen.st_mode), 0 };
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int error = 0;
    int fd;
    if (links == LinkRule::RootOwned)
        fd = openThroughRootLinks(path, flags, &error);
    else if ((fd = open(path, flags)) < 0)
        error = errno;
    if (fd < 0)
        return { -1, error, 0 };
    // Checked again on what was opened: the path may have changed since.
    struct stat st;
    int refusal = fstat(fd, &st) != 0 ? errno : refusalFor(st.st_mode);
    if (refusal == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    if (refusal != 0) {
        close(fd);
        return { -1, refusal, 0 };
    }
    return { fd, 0, int64_t(st.st_size) };
}

bool isNotRegularFile(int error)
{
    return error == EISDIR || error == ESPIPE || error == ENXIO || error == EOPNOTSUPP;
}

namespace
{

// The digest of what fd holds from where it stands to its end, with wakeable
// attached to it meanwhile; size is left to the caller.
FileDigest hashOpen(int fd, WakeableIo *wakeable, const CancelFlag *cancel)
{
    FileDigest result {};
    unsigned char digest[GOST12_DIGEST_SIZE];
    memcpy(digest, unwrittenDigest, sizeof digest);
    wakeable->attach(fd);
    gost12_hash_file(fd, readSize, digest);
    const bool diverted = wakeable->detach();
    const bool written = memcmp(digest, unwrittenDigest, sizeof digest) != 0;
    if (diverted || (!written && isCancelled(cancel))) {
        result.outcome = HashCancelled;
    } else if (!written) {
        result.outcome = HashFailed;
        result.error = EIO;
    } else {
        result.outcome = Hashed;
        writeHex(digest, result.hex);
    }
    return result;
}

} // namespace

FileDigest hashRegularFile(const char *path, const CancelFlag *cancel)
{
    FileDigest result {};
    // A read that blocks is ended by a wake once cancel is raised; one inside
    // a library that retries it reads end of file from the diverted descriptor.
    WakeableIo wakeable(cancel);
    const OpenedFile file = openRegularFile(path);
    if (file.fd < 0 && file.error == EINTR && isCancelled(cancel)) {
        result.outcome = HashCancelled;
        return result;
    }
    if (file.fd < 0) {
        result.outcome = HashFailed;
        result.error = file.error;
        return result;
    }
    result = hashOpen(file.fd, &wakeable, cancel);
    result.size = file.size;
    close(file.fd);
    return result;
}

FileDigest hashOpenDescriptor(int fd, const CancelFlag *cancel)
{
    WakeableIo wakeable(cancel);
    return hashOpen(fd, &wakeable, cancel);
}
