// Result files written by the elevated probe scripts.
#include "installed/proberesult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    parseProbeResult(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
