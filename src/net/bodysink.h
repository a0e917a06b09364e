#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Where a response body goes: the caller's buffer or a download file.
class BodySink
{
public:
    virtual ~BodySink() = default;
    // True only when every byte was taken.
    virtual bool write(const char *data, qint64 size) = 0;
};

class MemorySink : public BodySink
{
public:
    explicit MemorySink(QByteArray &body) : m_body(body) {}
    bool write(const char *data, qint64 size) override;

private:
    QByteArray &m_body;
};

// Writes to a file opened write-only and truncated. The file is closed when
// the sink goes away; discard() also deletes it, so that a failed download
// leaves nothing behind.
class FileSink : public BodySink
{
public:
    explicit FileSink(const QString &path) : m_file(path) {}
    bool open();
    bool write(const char *data, qint64 size) override;
    // Flushes and closes; false when buffered bytes could not be written.
    bool finish();
    void discard();

private:
    QFile m_file;
};
