#include "deflate.h"

#include <zlib.h>

namespace {
QByteArray deflateWith(const QByteArray &data, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // The bound leaves room for the gzip header and trailer too.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}
} // namespace

QByteArray rawDeflate(const QByteArray &data)
{
    return deflateWith(data, -MAX_WBITS);
}

QByteArray gzipBytes(const QByteArray &data)
{
    return deflateWith(data, MAX_WBITS + 16);
}
