/*
 * Builds a zip archive in memory. add writes each entry's local header and data into m_data at
 * once and keeps its name and header offset. finish copies m_data and appends a central directory
 * built from those offsets, then the end-of-directory record. finish is const, so it can be called
 * again, and entries added after it appear in the next result.
 */
#include "zipbuilder.h"

#include "deflate.h"

#include <zlib.h>

namespace {
constexpr quint16 kDosTime = 12 << 11;                     // 12:00:00
constexpr quint16 kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1; // 2024-01-01
constexpr quint16 kUtf8Names = 0x0800;

// Zip fields are little-endian, low byte first.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

void putHeaderCommon(QByteArray &out, quint16 method, quint32 crc, quint32 storedSize, quint32 size,
                     int nameLength)
{
    put16(out, 20); // version needed: 2.0
    put16(out, kUtf8Names);
    put16(out, method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, storedSize);
    put32(out, size);
    put16(out, quint16(nameLength));
    put16(out, 0); // extra field length
}
} // namespace

void ZipBuilder::add(const QString &name, const QByteArray &data, bool compress)
{
    // The offset is taken before the header is appended, so it points at this entry's local
    // header.
    const Entry entry{name.toUtf8(), quint32(m_data.size())};
    const quint32 crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                      uInt(data.size())));
    const QByteArray deflated = compress ? rawDeflate(data) : QByteArray();
    // Deflate is kept only when it produced bytes and is smaller; otherwise the entry is stored
    // (method 0) as is. The CRC and the second size are always those of the original data.
    const bool useDeflate = !deflated.isEmpty() && deflated.size() < data.size();
    const QByteArray &stored = useDeflate ? deflated : data;

    put32(m_data, 0x04034b50);
    putHeaderCommon(m_data, useDeflate ? 8 : 0, crc, quint32(stored.size()), quint32(data.size()),
                    entry.name.size());
    m_data.append(entry.name).append(stored);
    m_entries.append(entry);
}

QByteArray ZipBuilder::finish() const
{
    QByteArray out = m_data;
    QByteArray directory;
    for (const Entry &entry : m_entries) {
        put32(directory, 0x02014b50);
        // The 26 bytes copied below must stay in the local header's field order that
        // putHeaderCommon writes.
        put16(directory, (3 << 8) | 20); // made by: Unix, 2.0
        // The central record repeats the local header's fields after its signature.
        directory.append(m_data.mid(int(entry.offset) + 4, 26));
        put16(directory, 0);                                    // comment length
        put16(directory, 0);                                    // disk number
        put16(directory, 0);                                    // internal attributes
        put32(directory, quint32(0100644) << 16);               // regular file, rw-r--r--
        put32(directory, entry.offset);
        directory.append(entry.name);
    }
    // The directory starts right after the last entry's data.
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The disk fields are zero, and the entry count is given twice: once for this disk and once in
    // total.
    put16(out, quint16(m_entries.size()));
    put16(out, quint16(m_entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
