/*
 * Writes a ZIP archive straight to disk. Each entry is compressed in memory, and its local header
 * and data are written at once. The entry's header fields are kept so that finish() can append the
 * central directory and the end record, which point back at those offsets. m_offset counts every
 * byte written and supplies both each entry's local header offset and the start of the directory.
 * Entries must be added before finish(); after it, the file is closed and further entries are
 * refused.
 */
#include "issues/zipwriter.h"

#include <QDateTime>
#include <QtEndian>

#include <zlib.h>

namespace {
constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralRecordSignature = 0x02014B50;
constexpr quint32 kEndRecordSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
// Made on Unix, version 2.0: unzip then keeps UTF-8 names as they are (for an
// MS-DOS origin it runs them through a code-page conversion and garbles
// them) and honours the file mode held in the external attributes.
constexpr quint16 kMadeByUnix = (3 << 8) | kVersion;
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint32 kRegularFile0644 = 0x81A40000;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;

// ZIP fields are little-endian whatever the host byte order, so each value goes through
// qToLittleEndian.
void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint16 dosDate(const QDate &date)
{
    // DOS dates count years from 1980; an earlier year is clamped to 0, which reads back as 1980.
    const int year = date.year() < 1980 ? 0 : date.year() - 1980;
    return quint16((year << 9) | (date.month() << 5) | date.day());
}

quint16 dosTime(const QTime &time)
{
    // DOS time keeps seconds in halves: 13:45:31 packs as (13 << 11) | (45 << 5) | 15 = 28079, so
    // odd seconds round down.
    return quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

// The run of fields the local header and the central record have in common,
// from "version needed to extract" to the extra field length.
void putSharedFields(QByteArray &out, const ZipWriter::Entry &e)
{
    // Version needed to extract is 2.0, the level that covers deflate.
    put16(out, kVersion);
    // General-purpose bit 11 tells readers the name is UTF-8, which matches e.name from toUtf8.
    put16(out, kUtf8NameFlag);
    put16(out, e.method);
    put16(out, e.time);
    put16(out, e.date);
    put32(out, e.crc32);
    put32(out, e.compressedSize);
    put32(out, e.uncompressedSize);
    // The name length is its UTF-8 byte count, not its character count.
    put16(out, quint16(e.name.size()));
    put16(out, 0); // extra field length
}

QByteArray localHeader(const ZipWriter::Entry &e)
{
    QByteArray h;
    // 30 bytes is the fixed part of a local header: a 4-byte signature plus the 26 bytes of shared
    // fields.
    h.reserve(30 + e.name.size());
    put32(h, kLocalHeaderSignature);
    putSharedFields(h, e);
    h.append(e.name);
    return h;
}

void appendCentralRecord(QByteArray &out, const ZipWriter::Entry &e)
{
    put32(out, kCentralRecordSignature);
    // Unlike the local header, the central record puts the made-by version before the shared
    // fields.
    put16(out, kMadeByUnix);
    putSharedFields(out, e);
    put16(out, 0); // comment length
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, kRegularFile0644);
    // Points back to where this entry's local header begins, taken from m_offset before that
    // header was written.
    put32(out, e.localHeaderOffset);
    out.append(e.name);
}
} // namespace

// A failed open leaves the writer closed; every add and finish then returns false, and errorText
// names the path.
ZipWriter::ZipWriter(const QString &path)
    : m_file(path)
{
    // Unbuffered, so that a full device shows up at the write that hit it
    // instead of being lost in a final flush.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        m_error = QStringLiteral("cannot create %1").arg(path);
}

ZipWriter::~ZipWriter()
{
    // An unfinished archive is closed as it stands, without a central directory or end record.
    if (m_file.isOpen())
        m_file.close();
}

bool ZipWriter::writeRaw(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return false;
    // A partial write counts as failure; m_offset advances only after a complete write.
    const qint64 written = m_file.write(bytes);
    if (written != bytes.size()) {
        m_error = QStringLiteral("short write (device full?)");
        return false;
    }
    m_offset += written;
    return true;
}

QByteArray ZipWriter::deflateRaw(const QByteArray &bytes, bool *ok)
{
    *ok = false;
    z_stream zs = {};
    // Negative window bits: a bare deflate stream without zlib or gzip wrapper.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound gives the largest output possible for this input, so a single Z_FINISH call has
    // room to finish; the extra 64 bytes are slack.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(bytes.size())) + 64), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // total_out is the number of bytes produced and is used to cut the buffer down to size.
    const uLong produced = zs.total_out;
    deflateEnd(&zs);
    // Anything but Z_STREAM_END means the stream did not complete; ok stays false, and the caller
    // then stores the data.
    if (rc != Z_STREAM_END)
        return QByteArray();
    out.truncate(qsizetype(produced));
    *ok = true;
    return out;
}

bool ZipWriter::writeEntry(const QString &name, const QByteArray &data)
{
    if (!m_file.isOpen() || m_finished)
        return false;

    Entry e;
    e.name = name.toUtf8();
    // The CRC is always taken over the uncompressed data, whichever method is chosen.
    e.crc32 = quint32(::crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    e.uncompressedSize = quint32(data.size());
    // The header will start at the current end of the file, so m_offset is this entry's offset.
    e.localHeaderOffset = quint32(m_offset);
    const QDateTime now = QDateTime::currentDateTime();
    e.time = dosTime(now.time());
    e.date = dosDate(now.date());

    bool deflated = false;
    const QByteArray compressed = deflateRaw(data, &deflated);
    // Storing is chosen when deflate failed or saved nothing; for example, a 100-byte input that
    // deflates to 105 bytes is stored as its 100 bytes.
    const bool store = !deflated || compressed.size() >= data.size();
    e.method = store ? kStored : kDeflated;
    const QByteArray &payload = store ? data : compressed;
    e.compressedSize = quint32(payload.size());

    if (!writeRaw(localHeader(e)) || !writeRaw(payload))
        return false;
    // The entry is kept for the central directory only after its header and data were fully
    // written.
    m_entries.append(e);
    return true;
}

bool ZipWriter::addData(const QString &name, const QByteArray &bytes)
{
    return writeEntry(name, bytes);
}

bool ZipWriter::addFileTail(const QString &name, const QString &path, qint64 maxBytes)
{
    QFile source(path);
    if (!source.exists() || !source.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = source.size();
    QByteArray data;
    // For example, a 1000-byte file with maxBytes 256 seeks to 744, and the entry gets the line
    // "=== truncated: last 256 of 1000 bytes ===" followed by those 256 bytes, so it is longer
    // than maxBytes by that line.
    if (maxBytes > 0 && size > maxBytes) {
        if (!source.seek(size - maxBytes))
            return false;
        const QByteArray tail = source.read(maxBytes);
        data = QStringLiteral("=== truncated: last %1 of %2 bytes ===\n")
                   .arg(tail.size())
                   .arg(size)
                   .toUtf8();
        data += tail;
    } else {
        data = source.readAll();
    }
    // A read error on the source fails the call before anything is written, so the archive is left
    // as it was.
    const bool readFailed = source.error() != QFileDevice::NoError;
    source.close();
    if (readFailed)
        return false;
    return writeEntry(name, data);
}

bool ZipWriter::finish()
{
    if (!m_file.isOpen())
        return false;
    // The directory begins where the last entry's data ended.
    const quint32 directoryOffset = quint32(m_offset);

    QByteArray directory;
    for (const Entry &e : qAsConst(m_entries))
        appendCentralRecord(directory, e);
    if (!writeRaw(directory))
        return false;

    QByteArray end;
    put32(end, kEndRecordSignature);
    put16(end, 0); // this disk
    put16(end, 0); // disk where the central directory starts
    // Entries on this disk and entries in total are the same count, since the archive is a single
    // disk.
    put16(end, quint16(m_entries.size()));
    put16(end, quint16(m_entries.size()));
    put32(end, quint32(directory.size()));
    put32(end, directoryOffset);
    put16(end, 0); // comment length
    if (!writeRaw(end))
        return false;

    // Closing the file and setting m_finished makes writeEntry refuse any further entry.
    m_file.close();
    m_finished = true;
    return true;
}
