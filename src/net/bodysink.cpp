/*
 * Implements the two sinks: MemorySink appends to the caller's buffer and never fails, FileSink
 * counts a write as failed unless every byte went to the file, and finish also checks the flush
 * and the file's error state.
 */
#include "net/bodysink.h"

bool MemorySink::write(const char *data, qint64 size)
{
    m_body.append(data, size);
    return true;
}

bool FileSink::open()
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool FileSink::write(const char *data, qint64 size)
{
    return m_file.write(data, size) == size;
}

bool FileSink::finish()
{
    const bool flushed = m_file.flush();
    m_file.close();
    return flushed && m_file.error() == QFileDevice::NoError;
}

void FileSink::discard()
{
    m_file.close();
    m_file.remove();
}
