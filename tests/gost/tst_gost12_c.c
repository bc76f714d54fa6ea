/* gost12.h used from C: the reference digest of an empty file and a raised cancel flag. */
#include <gost12_cancellable.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Lowercase because the check compares text with strcmp and the digits are printed with %hhx. */
static const char empty_digest[] = "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb";

int main(void)
{
    int failures = 0;
    unsigned char digest[GOST12_DIGEST_SIZE];
    /* Two hex digits for each digest byte, plus the terminating null. */
    char hex[2 * GOST12_DIGEST_SIZE + 1];
    gost12_cancel_flag flag;
    int i;
    int fd = open("/dev/null", O_RDONLY);

    if (fd < 0) {
        fprintf(stderr, "FAIL: cannot open /dev/null: %s\n", strerror(errno));
        return 1;
    }
    if (gost12_hash_file(fd, 32768, digest) != 0) {
        fprintf(stderr, "FAIL: gost12_hash_file(/dev/null) did not return 0\n");
        ++failures;
    } else {
        /* Each snprintf writes two digits and a null that the next pass overwrites; the last null
           ends the string. */
        for (i = 0; i < GOST12_DIGEST_SIZE; ++i)
            snprintf(hex + 2 * i, 3, "%02hhx", digest[i]);
        if (strcmp(hex, empty_digest) != 0) {
            fprintf(stderr, "FAIL: empty file digest %s, expected %s\n", hex, empty_digest);
            ++failures;
        }
    }

    /* The hash above has already shown that this descriptor gives 0 when nothing cancels it, so
       GOST12_CANCELLED can only come from the flag. */
    atomic_init(&flag, 1);
    if (gost12_hash_file_cancellable(fd, 0, digest, &flag) != GOST12_CANCELLED) {
        fprintf(stderr, "FAIL: a raised flag did not give GOST12_CANCELLED\n");
        ++failures;
    }
    close(fd);
    if (failures == 0)
        printf("PASS: gost12.h from C\n");
    return failures ? 1 : 0;
}
