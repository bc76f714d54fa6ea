/* GOST R 34.11-2012 (256-bit) hashing of open files: the C interface of libgost.so.2. */
#ifndef GOST12_H
#define GOST12_H

#ifdef __cplusplus
extern "C" {
#endif

#define GOST12_DIGEST_SIZE 32

/* Hashes fd from its current position to end of file, reading bufsize bytes at a
 * time (bufsize <= 0 picks a default). Writes the digest in the byte order the
 * checksum lists carry. Returns 0, or -1 when a read fails (errno is kept).
 * Interrupted reads are retried; short reads are fine. The caller closes fd. */
int gost12_hash_file(int fd, int bufsize, unsigned char digest[GOST12_DIGEST_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
