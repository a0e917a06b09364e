#include "gzipzeros.h"

#include <zlib.h>

// Each copy of the compressed mebibyte ends in a full flush, so it stands
// alone; an empty final block and the trailer close the member.
QByteArray gzippedZeros(int mebibytes)
{
    const QByteArray zeros(1024 * 1024, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray block(int(deflateBound(&stream, uLong(zeros.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    stream.avail_in = uInt(zeros.size());
    stream.next_out = reinterpret_cast<Bytef *>(block.data());
    stream.avail_out = uInt(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);

    const uLong crcOfBlock = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));
    uLong crc = 0;
    QByteArray member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    member.reserve(member.size() + qsizetype(mebibytes) * block.size() + 10);
    for (int i = 0; i < mebibytes; ++i) {
        member += block;
        crc = crc32_combine(crc, crcOfBlock, z_off_t(zeros.size()));
    }
    member += QByteArray("\x03\x00", 2); // final, fixed-code block with nothing in it
    const quint32 size = quint32(qint64(mebibytes) * zeros.size());
    for (const quint32 word : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8)
            member += char((word >> shift) & 0xFF);
    return member;
}
