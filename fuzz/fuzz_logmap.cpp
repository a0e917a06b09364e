// Log maps fetched from the server.
#include "issues/logmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LogMap map;
    if (map.applyJson(QByteArray(reinterpret_cast<const char *>(data), int(size)), false))
        map.patternsFor(QStringLiteral("com.example.app"));
    return 0;
}
