#include "reports/reportfile.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{

// Keeps the temporary name within NAME_MAX for any target name.
constexpr size_t maxBaseInName = 200;

std::string randomSuffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter { 0 };
    unsigned char bytes[8] = {};
    // Should the entropy pool not be ready, the counter still varies the name; O_EXCL
    // keeps it unique either way.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes))
        bytes[0] ^= (unsigned char)counter.fetch_add(1);
    std::string suffix;
    for (unsigned char byte : bytes)
        suffix += alphabet[byte % (sizeof alphabet - 1)];
    return suffix;
}

// "dir/.name.XXXXXXXX" next to "dir/name"; a relative target gives a relative name.
std::string temporaryNameFor(const std::string &target)
{
    size_t slash = target.rfind('/');
    size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, baseStart) + "." + target.substr(baseStart, maxBaseInName) + "." + randomSuffix();
}

} // namespace

ReportFile::ReportFile(const CancelFlag *cancel)
    : cancel(cancel)
    , stream(nullptr)
    , failure(0)
    , cancelled(false)
{
}

ReportFile::~ReportFile()
{
    discard();
}

bool ReportFile::open(const char *path)
{
    if (!path || !*path) {
        fail(ENOENT);
        return false;
    }
    target = path;
    if (target.back() == '/') {
        fail(EISDIR);
        return false;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        // 0666 lets the umask and a default ACL of the directory decide, as for any new file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        fail(errno);
        temporary.clear();
        return false;
    }
    stream = fdopen(fd, "w");
    if (!stream) {
        fail(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool ReportFile::next()
{
    if (failure || cancelled)
        return false;
    if (isCancelled(cancel)) {
        cancelled = true;
        return false;
    }
    return true;
}

void ReportFile::write(const char *bytes, size_t size)
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (fwrite(bytes, 1, size, stream) != size)
        fail(errno);
}

void ReportFile::print(const char *format, ...)
{
    if (!stream || failure || cancelled)
        return;
    va_list args;
    va_start(args, format);
    errno = 0;
    int written = vfprintf(stream, format, args);
    va_end(args);
    if (written < 0)
        fail(errno);
}

void ReportFile::writePart(int (*part)(FILE *))
{
    if (!stream || failure || cancelled)
        return;
    errno = 0;
    if (part(stream) < 0)
        fail(errno);
}

int ReportFile::finish()
{
    if (stream && !failure && !cancelled && isCancelled(cancel))
        cancelled = true;
    if (stream && !failure && !cancelled) {
        errno = 0;
        if (fflush(stream) != 0 || ferror(stream))
            fail(errno);
        // A file system without sync support (EINVAL) still holds the data after close.
        else if (fsync(fileno(stream)) != 0 && errno != EINVAL)
            fail(errno);
        FILE *closing = stream;
        stream = nullptr;
        if (fclose(closing) != 0)
            fail(errno);
        if (!failure && rename(temporary.c_str(), target.c_str()) != 0)
            fail(errno);
        if (!failure)
            temporary.clear();
    }
    discard();
    if (cancelled) {
        errno = ECANCELED;
        return -2;
    }
    if (failure) {
        errno = failure;
        return -1;
    }
    return 0;
}

void ReportFile::fail(int error)
{
    if (!failure)
        failure = error ? error : EIO;
}

void ReportFile::discard()
{
    int saved = errno;
    if (stream) {
        fclose(stream);
        stream = nullptr;
    }
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        temporary.clear();
    }
    errno = saved;
}
