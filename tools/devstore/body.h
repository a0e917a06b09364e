#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <mutex>

// The bytes of one response: held in memory, or streamed from a file so that
// large packages never sit in memory whole.
class Body
{
public:
    static std::shared_ptr<Body> fromBytes(const QByteArray &bytes);
    // nullptr when the file cannot be opened.
    static std::shared_ptr<Body> fromFile(const QString &path);

    qint64 size() const { return m_size; }
    // Up to maxBytes from offset; empty at the end or on a read error.
    QByteArray read(qint64 offset, qint64 maxBytes);

private:
    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
    std::mutex m_fileMutex;
    qint64 m_size = 0;
};
