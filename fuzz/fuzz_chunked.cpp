// Chunked transfer framing from a hostile server.
#include "net/bodyreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray body;
    QString error;
    decodeChunked(QByteArray(reinterpret_cast<const char *>(data), int(size)), body, error);
    return 0;
}
