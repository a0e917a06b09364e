#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Writes a plain ZIP archive entry by entry: whole-in-memory entries, raw
// deflate or stored, UTF-8 names, 32-bit sizes and offsets, no directories,
// data descriptors or comments. finish() writes the central directory.
class ZipWriter
{
public:
    struct Entry
    {
        QByteArray name; // UTF-8
        quint32 crc32 = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 localHeaderOffset = 0;
        quint16 method = 0; // 0 stored, 8 deflated
        quint16 time = 0;   // DOS time
        quint16 date = 0;   // DOS date
    };

    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    QString errorText() const { return m_error; }
    // Bytes written to the archive file so far.
    qint64 bytesWritten() const { return m_offset; }

    bool addData(const QString &name, const QByteArray &bytes);
    // The whole file, or with maxBytes > 0 only its last maxBytes behind a
    // "=== truncated: ... ===" line. Fails without an error text when the
    // file cannot be read.
    bool addFileTail(const QString &name, const QString &path, qint64 maxBytes);
    bool finish();

private:
    bool writeRaw(const QByteArray &bytes);
    static QByteArray deflateRaw(const QByteArray &bytes, bool *ok);
    bool writeEntry(const QString &name, const QByteArray &data);

    QFile m_file;
    QList<Entry> m_entries;
    qint64 m_offset = 0;
    bool m_finished = false;
    QString m_error;
};
