#include "diag/applog.h"
#include "net/httpsclient.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {
constexpr int kMaxGzipLayers = 4;
constexpr int kInflateStepBytes = 16384;

bool hasGzipMagic(const QByteArray &bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) == 0x1F
           && static_cast<unsigned char>(bytes.at(1)) == 0x8B;
}
} // namespace

bool HttpsClient::Worker::inflateGzip(const QByteArray &input, QByteArray &output, QString &error,
                                       qsizetype maxOutputBytes)
{
    if (input.size() <= 9) {
        error = QStringLiteral("gzip too short");
        return false;
    }
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        error = QStringLiteral("inflateInit2 failed");
        return false;
    }
    QByteArray result;
    auto *next = reinterpret_cast<const Bytef *>(input.constData());
    qsizetype remaining = input.size();
    char step[kInflateStepBytes];
    int rc = Z_OK;
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const auto take = static_cast<uInt>(std::min<qsizetype>(remaining, UINT_MAX));
            stream.next_in = const_cast<Bytef *>(next);
            stream.avail_in = take;
            next += take;
            remaining -= take;
        }
        stream.next_out = reinterpret_cast<Bytef *>(step);
        stream.avail_out = kInflateStepBytes;
        rc = inflate(&stream, Z_NO_FLUSH);
        result.append(step, kInflateStepBytes - stream.avail_out);
        // Anything but steady progress (data or memory errors, no progress,
        // input used up before the stream end) fails the layer, and so does
        // output beyond the limit.
        if (rc != Z_OK || result.size() > maxOutputBytes)
            break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || result.size() > maxOutputBytes) {
        error = QStringLiteral("gzip inflate failed");
        return false;
    }
    output = result;
    return true;
}

void HttpsClient::Worker::gunzipIfNeeded(QByteArray &body, QString &error)
{
    if (!error.isEmpty() || body.isEmpty())
        return;
    QByteArray current = body;
    for (int layer = 1; layer <= kMaxGzipLayers && hasGzipMagic(current); ++layer) {
        QByteArray inflated;
        if (!inflateGzip(current, inflated, error))
            return;
        appLog(QStringLiteral("https gunzip layer=%1 %2 -> %3").arg(layer).arg(current.size()).arg(inflated.size()));
        current = inflated;
    }
    body = current;
}
