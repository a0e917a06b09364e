#include "diag/applog.h"
#include "net/httpsclient.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {
constexpr int kMaxGzipLayers = 4;
constexpr int kInflateStepBytes = 16384;

bool hasGzipMagic(const QByteArray &bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes.at(0)) == 0x1F
           && static_cast<unsigned char>(bytes.at(1)) == 0x8B;
}

using TakeOutput = std::function<void(const char *data, qsizetype size)>;

// Runs one gzip member through zlib and hands each piece of output to take.
// Anything but steady progress (data or memory errors, no progress, input
// used up before the stream end) fails, and so does output beyond the limit,
// which stops the work at once.
bool inflateMember(const QByteArray &input, qsizetype maxOutputBytes, const TakeOutput &take, QString &error)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        error = QStringLiteral("inflateInit2 failed");
        return false;
    }
    auto *next = reinterpret_cast<const Bytef *>(input.constData());
    qsizetype remaining = input.size();
    qsizetype produced = 0;
    char step[kInflateStepBytes];
    int rc = Z_OK;
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const auto portion = static_cast<uInt>(std::min<qsizetype>(remaining, UINT_MAX));
            stream.next_in = const_cast<Bytef *>(next);
            stream.avail_in = portion;
            next += portion;
            remaining -= portion;
        }
        stream.next_out = reinterpret_cast<Bytef *>(step);
        stream.avail_out = kInflateStepBytes;
        rc = inflate(&stream, Z_NO_FLUSH);
        const qsizetype got = kInflateStepBytes - stream.avail_out;
        produced += got;
        if (produced > maxOutputBytes)
            break;
        take(step, got);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END || produced > maxOutputBytes) {
        error = QStringLiteral("gzip inflate failed");
        return false;
    }
    return true;
}
} // namespace

bool HttpsClient::Worker::inflateGzip(const QByteArray &input, QByteArray &output, QString &error,
                                       qsizetype maxOutputBytes)
{
    if (input.size() <= 9) {
        error = QStringLiteral("gzip too short");
        return false;
    }
    // Measured first, then inflated into a buffer of exactly that size: a
    // buffer grown on the way holds both copies while it moves, and near the
    // limit that is twice the limit. The second pass may take no more than
    // the first measured, so it never writes past the buffer.
    qsizetype size = 0;
    if (!inflateMember(input, maxOutputBytes, [&size](const char *, qsizetype n) { size += n; }, error))
        return false;
    QByteArray result(size, Qt::Uninitialized);
    qsizetype at = 0;
    const TakeOutput copy = [&result, &at](const char *data, qsizetype n) {
        std::memcpy(result.data() + at, data, size_t(n));
        at += n;
    };
    if (!inflateMember(input, size, copy, error))
        return false;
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
