/* An extension of this build of libgost.so.2 for its own tests and benchmarks:
 * hashing that stops when a flag is raised. Programs use only gost12.h. */
#ifndef GOST12_CANCELLABLE_H
#define GOST12_CANCELLABLE_H

#include "gost12.h"

#ifdef __cplusplus
#include <atomic>
typedef std::atomic<int> gost12_cancel_flag;
extern "C" {
#else
#include <stdatomic.h>
typedef atomic_int gost12_cancel_flag;
#endif

/* Returned by gost12_hash_file_cancellable when *cancel became non-zero. */
#define GOST12_CANCELLED (-2)

/* As gost12_hash_file, but checks *cancel (when not null) before every read and
 * returns GOST12_CANCELLED as soon as it is non-zero; digest is then undefined. */
int gost12_hash_file_cancellable(
    int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE], const gost12_cancel_flag *cancel);

#ifdef __cplusplus
}
#endif

#endif
