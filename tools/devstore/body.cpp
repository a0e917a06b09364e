/*
 * Wraps response content either as an in-memory copy or as an opened QFile whose size is read at
 * open time. read slices either source by offset, so callers can send a body piece by piece.
 */
#include "body.h"

std::shared_ptr<Body> Body::fromBytes(const QByteArray &bytes)
{
    auto body = std::make_shared<Body>();
    body->m_bytes = bytes;
    body->m_size = bytes.size();
    return body;
}

std::shared_ptr<Body> Body::fromFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    auto body = std::make_shared<Body>();
    body->m_size = file->size();
    body->m_file = std::move(file);
    return body;
}

QByteArray Body::read(qint64 offset, qint64 maxBytes)
{
    // An offset at or past the size gives an empty array, and callers take that as the end.
    if (offset < 0 || offset >= m_size || maxBytes <= 0)
        return QByteArray();
    const qint64 count = qMin(maxBytes, m_size - offset);
    if (!m_file)
        return m_bytes.mid(int(offset), int(count));
    // The mutex keeps each seek paired with its read when several connections share one body.
    std::lock_guard<std::mutex> lock(m_fileMutex);
    if (!m_file->seek(offset))
        return QByteArray();
    return m_file->read(count);
}
