/* A libgost.so.2 with nothing but the one call the programs may take from the
 * platform's closed library, written as such a library may be: over
 * libgcrypt's Stribog-256, retrying interrupted reads, with no way to be
 * cancelled. The programs run against it show that they need no more. */
#include <errno.h>
#include <gcrypt.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
        return -1;
    }
    int result = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer, (size_t)bufsize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = -1;
            break;
        }
        if (got == 0)
            break;
        gcry_md_write(md, buffer, (size_t)got);
    }
    const int saved = errno;
    if (result == 0) {
        /* libgcrypt's bytes are in the order the checksum lists carry. */
        memcpy(digest, gcry_md_read(md, GCRY_MD_STRIBOG256), 32);
    }
    gcry_md_close(md);
    free(buffer);
    errno = saved;
    return result;
}
