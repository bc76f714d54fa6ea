// libFuzzer entry: every input is the result lists of an XML report.
#include "fuzz/reportcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkXmlReportInput(data, size);
    return 0;
}
