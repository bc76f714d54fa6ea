// The check of one file: existence, opening, hashing and comparison with the
// expected sums.
#include "engine/ifi.h"

#include "engine/filehash.h"
#include "engine/run/checksum.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

void IFI::check(const CancelFlag *cancel)
{
    if (state.load() != StateNotVerified)
        return;
    state.store(StateVerifying);
    if (isCancelled(cancel))
        return;

    if (access(fileName, F_OK) != 0) {
        // Only these say that the file is not there; any other failure (a
        // directory that cannot be searched, a loop of links, an I/O error)
        // leaves that undecided, and the reason is the outcome.
        if (errno == ENOENT || errno == ENOTDIR) {
            state.store(StateNotFound);
        } else {
            error = errno;
            state.store(StateError);
        }
        return;
    }

    const FileDigest digest = hashRegularFile(fileName, cancel);
    if (digest.outcome == HashCancelled)
        return; // abandoned: stays in state 1 and is discarded by the worker
    if (digest.outcome == HashFailed) {
        error = digest.error;
        state.store(StateError);
        return;
    }

    curSum = new char[checksumDigits];
    memcpy(curSum, digest.hex, checksumDigits);
    for (const char *expected : sums) {
        if (checksumMatches(expected, curSum)) {
            state.store(StateIntact);
            return;
        }
    }
    state.store(StateModified);
}
