/* A libgost.so.2 with nothing but the one call the programs may take from the
 * platform's closed library, written as such a library may be: over
 * libgcrypt's Stribog-256, retrying interrupted reads, with no way to be
 * cancelled. The programs run against it show that they need no more.
 *
 * Its result and errno are no part of the call's promise, so the build sets
 * them: MINIMAL_GOST_SUCCESS and MINIMAL_GOST_FAILURE are the results (0 and
 * -1 unless defined), and MINIMAL_GOST_LEFT_ERRNO, when defined, is the errno
 * left behind whatever happened. */
#include <errno.h>
#include <gcrypt.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef MINIMAL_GOST_SUCCESS
#define MINIMAL_GOST_SUCCESS 0
#endif
#ifndef MINIMAL_GOST_FAILURE
#define MINIMAL_GOST_FAILURE (-1)
#endif

static pthread_once_t initialised = PTHREAD_ONCE_INIT;

static void initialise(void)
{
    gcry_check_version(NULL);
}

__attribute__((visibility("default"))) int gost12_hash_file(int fd, int bufsize, unsigned char *digest)
{
    pthread_once(&initialised, initialise);
    if (bufsize <= 0)
        bufsize = 32768;
    unsigned char *buffer = malloc((size_t)bufsize);
    gcry_md_hd_t md;
    if (!buffer || gcry_md_open(&md, GCRY_MD_STRIBOG256, 0) != 0) {
        free(buffer);
        errno = ENOMEM;
        return MINIMAL_GOST_FAILURE;
    }
    int failed = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, (size_t)bufsize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = 1;
            break;
        }
        if (got == 0)
            break;
        gcry_md_write(md, buffer, (size_t)got);
    }
    const int saved = errno;
    if (!failed) {
        /* libgcrypt's bytes are in the order the checksum lists carry. */
        memcpy(digest, gcry_md_read(md, GCRY_MD_STRIBOG256), 32);
    }
    gcry_md_close(md);
    free(buffer);
    errno = saved;
#ifdef MINIMAL_GOST_LEFT_ERRNO
    errno = MINIMAL_GOST_LEFT_ERRNO;
#endif
    return failed ? MINIMAL_GOST_FAILURE : MINIMAL_GOST_SUCCESS;
}
