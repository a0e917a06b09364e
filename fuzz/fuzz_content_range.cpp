// Content-Range values of ranged answers.
#include "net/httpsclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qint64 start = 0, end = 0, total = 0;
    HttpsClient::Worker::parseContentRange(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)), start,
                                           end, total);
    return 0;
}
