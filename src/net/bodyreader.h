#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class BodySink;

// Reads at most size bytes; a result below 1 means end or failure.
using ReadFn = std::function<int(char *buffer, int size)>;
// Bytes done so far and the expected total (-1 when unknown).
using ProgressFn = std::function<void(qint64 done, qint64 total)>;

// Body by content-length (length >= 0) or until the peer closes (length -1).
// leftover holds the body bytes that arrived with the head; they are all
// kept, even beyond the length. Fails with "truncated body %1/%2" when the
// peer ends early. progress may be empty.
bool readLengthBody(const QByteArray &leftover, qint64 length, const ReadFn &read, BodySink &sink,
                    const ProgressFn &progress, QString &error);

// Chunked transfer coding: chunk extensions are ignored, trailers are not
// read. Chunk data is passed on as it arrives, so a declared size never has
// to fit in memory. Fails with "bad chunk size" or "truncated chunked body".
bool readChunkedBody(const QByteArray &leftover, const ReadFn &read, BodySink &sink, QString &error);

// readChunkedBody over bytes held in memory (the whole wire body).
bool decodeChunked(const QByteArray &wire, QByteArray &body, QString &error);
