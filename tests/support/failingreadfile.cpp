/*
 * Serves a read-only FUSE file system with a single file whose reads fail with EIO from a chosen
 * offset on. The constructor mounts it and starts a thread; where it cannot, it leaves the reason
 * in why and starts none. The thread takes one request at a time from the device and writes the
 * reply back to it, until the destructor unmounts and sets stop.
 */
#include "support/failingreadfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint64_t fileNode = 2;
constexpr char fileName[] = "failing";
// The kernel's requests are small here (no writes), but it wants room for its largest.
constexpr size_t requestRoom = (1 << 20) + 4096;

void fillAttributes(fuse_attr *attr, uint64_t node, int64_t size)
{
    memset(attr, 0, sizeof *attr);
    attr->ino = node;
    attr->nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attr->mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attr->size = node == FUSE_ROOT_ID ? 0 : uint64_t(size);
    // Blocks are units of 512 bytes, rounded up: a size of 1000 gives 2.
    attr->blocks = (attr->size + 511) / 512;
    attr->blksize = 4096;
}

} // namespace

FailingReadFile::FailingReadFile(const QByteArray &mountPoint, int64_t size, int64_t goodBytes)
    : mountPoint(mountPoint)
    , size(size)
    , goodBytes(goodBytes)
{
    if (geteuid() != 0) {
        why = "mounting a FUSE file system needs root, and this test is not run by root";
        return;
    }
    device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        why = "the kernel has no FUSE here: /dev/fuse: " + QByteArray(strerror(errno));
        return;
    }
    const QByteArray options
        = "fd=" + QByteArray::number(device) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (mount("kavu-failing", mountPoint.constData(), "fuse.kavu-failing", MS_NOSUID | MS_NODEV | MS_RDONLY,
            options.constData())
        != 0) {
        why = "the kernel refused a FUSE mount: " + QByteArray(strerror(errno));
        ::close(device);
        device = -1;
        return;
    }
    mounted = true;
    // Started only after the mount: a read from a FUSE device not yet tied to a mount fails, and
    // serve() would return at once.
    server = std::thread([this] { serve(); });
}

// The lazy unmount works even while the file is still held open. The device is closed only after
// the join, because the thread polls and reads it until then.
FailingReadFile::~FailingReadFile()
{
    if (mounted)
        umount2(mountPoint.constData(), MNT_DETACH);
    stop.store(true);
    if (server.joinable())
        server.join();
    if (device >= 0)
        ::close(device);
}

void FailingReadFile::serve()
{
    std::vector<char> request(requestRoom);
    while (!stop.load()) {
        pollfd ready { device, POLLIN, 0 };
        // The timeout makes the loop look at stop at least every 100 ms when no request comes.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t got = read(device, request.data(), request.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
            continue; // ENOENT: a request interrupted before it was read
        if (got < ssize_t(sizeof(fuse_in_header)) || !answer(request.data(), size_t(got)))
            return; // unmounted (ENODEV) or the connection is broken
    }
}

// Returns false only when the reply could not be delivered, which ends serve(). A request that is
// refused still counts as answered, since its error code reaches the kernel.
bool FailingReadFile::answer(const char *request, size_t length)
{
    fuse_in_header in;
    memcpy(&in, request, sizeof in);
    const char *body = request + sizeof in;
    const size_t bodyLength = length - sizeof in;

    union {
        fuse_init_out init;
        fuse_entry_out entry;
        fuse_attr_out attr;
        fuse_open_out open;
    } reply;
    memset(&reply, 0, sizeof reply);
    size_t replyLength = 0;
    std::vector<char> data;
    int error = 0;

    switch (in.opcode) {
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true; // no answer is expected
    case FUSE_INIT: {
        fuse_init_in init;
        memset(&init, 0, sizeof init);
        // Copies no more than the kernel sent; fields missing from a shorter request stay zero.
        memcpy(&init, body, std::min(bodyLength, sizeof init));
        reply.init.major = FUSE_KERNEL_VERSION;
        reply.init.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        reply.init.max_readahead = init.max_readahead;
        reply.init.max_write = 4096;
        reply.init.max_background = 4;
        reply.init.congestion_threshold = 3;
        reply.init.time_gran = 1;
        replyLength = sizeof reply.init;
        break;
    }
    case FUSE_LOOKUP:
        if (in.nodeid != FUSE_ROOT_ID || strcmp(body, fileName) != 0) {
            error = ENOENT;
            break;
        }
        reply.entry.nodeid = fileNode;
        reply.entry.entry_valid = 3600;
        reply.entry.attr_valid = 3600;
        fillAttributes(&reply.entry.attr, fileNode, size);
        replyLength = sizeof reply.entry;
        break;
    case FUSE_GETATTR:
        reply.attr.attr_valid = 3600;
        fillAttributes(&reply.attr.attr, in.nodeid, size);
        replyLength = sizeof reply.attr;
        break;
    case FUSE_OPEN:
        // Every read comes here, not from the page cache.
        reply.open.open_flags = FOPEN_DIRECT_IO;
        replyLength = sizeof reply.open;
        break;
    case FUSE_READ: {
        fuse_read_in read;
        memcpy(&read, body, sizeof read);
        const int64_t from = int64_t(read.offset);
        // With size 10000 and goodBytes 6000, a read of 4096 bytes at 4096 ends at 6000 and
        // returns 1904 bytes, and the next one, at 6000, gets EIO. A read at 10000 or beyond
        // returns no bytes, the normal end of file.
        if (from >= goodBytes && from < size) {
            error = EIO;
            break;
        }
        const int64_t end = std::min<int64_t>({ from + int64_t(read.size), goodBytes, size });
        for (int64_t offset = from; offset < end; ++offset)
            data.push_back(byteAt(offset));
        break;
    }
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_OPENDIR:
    case FUSE_RELEASEDIR:
    case FUSE_DESTROY:
        // Opening a directory is answered with an open reply, here all zeros; the other requests
        // of this group need only the header.
        if (in.opcode == FUSE_OPENDIR)
            replyLength = sizeof reply.open;
        break;
    default:
        error = ENOSYS;
        break;
    }

    // The kernel wants the error negated, and matches the reply to its request by the unique
    // number.
    fuse_out_header out { 0, -error, in.unique };
    iovec parts[2] = { { &out, sizeof out }, { nullptr, 0 } };
    if (!error && !data.empty())
        parts[1] = { data.data(), data.size() };
    else if (!error)
        parts[1] = { &reply, replyLength };
    // The length covers header and body, and both go out in one writev because FUSE takes each
    // reply as a single write. On an error the second part stays empty.
    out.len = uint32_t(sizeof out + parts[1].iov_len);
    const ssize_t written = writev(device, parts, 2);
    // ENOENT: the request was interrupted meanwhile and its answer is not wanted.
    return written == ssize_t(out.len) || (written < 0 && errno == ENOENT);
}
