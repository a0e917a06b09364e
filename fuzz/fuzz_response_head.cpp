// Response heads read from a socket in pieces of any size, then parsed.
#include "net/httpsclient.h"
#include "net/responsehead.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the read size, so heads split at every place.
    const int piece = 1 + data[0] % 64;
    const QByteArray wire(reinterpret_cast<const char *>(data + 1), int(size - 1));
    int offset = 0;
    const ReadFn read = [&](char *buffer, int capacity) {
        const int n = std::min({piece, capacity, int(wire.size() - offset)});
        std::memcpy(buffer, wire.constData() + offset, size_t(n));
        offset += n;
        return n;
    };
    QByteArray head, leftover;
    QString error;
    if (readResponseHead(read, head, leftover, error)) {
        int status = 0;
        HttpHeaders headers;
        HttpsClient::Worker::parseHead(head, status, headers);
    }
    return 0;
}
