#pragma once

#include "engine/system/cancel.h"
#include "engine/system/rootlinks.h"

#include <cstdint>

// Opening and hashing of a listed file, shared by the check of a record, the
// list loader and the command line's generate.

// A file opened for reading. fd is -1 when the open failed or the file was
// refused; error then holds the reason as an errno value.
struct OpenedFile {
    int fd;
    int error;
    int64_t size; // from fstat, when fd is valid
};

// Which symbolic links on the way to a file are followed.
enum class LinkRule {
    Any, // as open(2) follows them
    RootOwned, // only those owned by root; another gives linkNotOwnedByRootError (rootlinks.h)
};

// Opens path read-only for hashing. Only a regular file is opened and kept: a
// directory gives EISDIR, a FIFO ESPIPE, a socket ENXIO, a character or block
// device EOPNOTSUPP, so that the error text names the reason; such a file is
// refused by its stat() before any open, and what was opened is checked again.
// The open does not block (a FIFO swapped in waits for a writer in a blocking
// open), takes no controlling terminal and is not inherited by commands a run
// starts; a regular file is switched back to blocking reads. The caller
// closes fd.
OpenedFile openRegularFile(const char *path, LinkRule links = LinkRule::Any);

// True for the error numbers openRegularFile gives a file that is not regular.
bool isNotRegularFile(int error);

// 0 or a negative code, as every function here whose failure has kinds.
enum HashResult { Hashed = 0, HashFailed = -1, HashCancelled = -2 };

struct FileDigest {
    HashResult outcome;
    int error; // when Failed: errno of the open, or EIO for a file not read to its end
    int64_t size; // the size of the file opened, when it was opened
    char hex[64]; // lowercase hex digits of the digest, no NUL; when Hashed
};

// The GOST R 34.11-2012 (256-bit) digest of the regular file at path, read
// from its start in 32768-byte reads by the library. The outcome rests on the
// digest the library leaves in its buffer, never on its result or errno: a
// buffer it did not write is Failed with EIO. A raised cancel ends it soon,
// also inside a read that blocks (threadwake.h); the outcome is then Cancelled.
FileDigest hashRegularFile(const char *path, const CancelFlag *cancel);

// The same digest of what the open descriptor fd holds from its position to its
// end, of any kind (standard input: a pipe, a terminal); fd stays open and size
// is 0.
FileDigest hashOpenDescriptor(int fd, const CancelFlag *cancel);
