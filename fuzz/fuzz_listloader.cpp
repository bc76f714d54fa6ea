// libFuzzer entry: every input is a checksum list.
#include "fuzz/listcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkChecksumListInput(data, size);
    return 0;
}
