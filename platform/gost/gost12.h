/* GOST R 34.11-2012 (256-bit) hashing of open files: the C interface of libgost.so.2. */
#ifndef GOST12_H
#define GOST12_H

#ifdef __cplusplus
#include <atomic>
typedef std::atomic<int> gost12_cancel_flag;
extern "C" {
#else
#include <stdatomic.h>
typedef atomic_int gost12_cancel_flag;
#endif

#define GOST12_DIGEST_SIZE 32

/* Returned by gost12_hash_file_cancellable when *cancel became non-zero. */
#define GOST12_CANCELLED (-2)

/* Hashes fd from its current position to end of file, reading bufsize bytes at a
 * time (bufsize <= 0 picks a default). Writes the digest in the byte order the
 * checksum lists carry. Returns 0, or -1 when a read fails (errno is kept).
 * Interrupted reads are retried; short reads are fine. The caller closes fd. */
int gost12_hash_file(int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE]);

/* As gost12_hash_file, but checks *cancel (when not null) before every read and
 * returns GOST12_CANCELLED as soon as it is non-zero; digest is then undefined. */
int gost12_hash_file_cancellable(
    int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE], const gost12_cancel_flag *cancel);

#ifdef __cplusplus
}
#endif

#endif
