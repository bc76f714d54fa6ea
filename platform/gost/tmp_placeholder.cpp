/*
 * Both functions return -1 at once and leave the output buffer untouched.
 */
#include "gost12.h"
int gost12_hash_file(int, int, unsigned char *) { return -1; }
int gost12_hash_file_cancellable(int, int, unsigned char *, const gost12_cancel_flag *) { return -1; }
