// Gzip layers removed from response bodies; output capped so a bomb ends early.
#include "net/httpsclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray output;
    QString error;
    HttpsClient::Worker::inflateGzip(input, output, error, 4 << 20);
    return 0;
}
