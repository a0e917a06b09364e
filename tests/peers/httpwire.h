#pragma once

#include <QByteArray>
#include <QList>

// Byte-level HTTP pieces for scripted peers.

// "HTTP/1.1 <status> <reason>\r\n", the given lines, then the blank line.
QByteArray httpHead(int status, const QList<QByteArray> &headerLines = {});
// httpHead with a Content-Length line for body, then body.
QByteArray httpResponse(int status, const QByteArray &body, const QList<QByteArray> &headerLines = {});
// Chunked framing of the pieces, ending with the zero-size chunk.
QByteArray chunkedBody(const QList<QByteArray> &pieces);
// The answer to a request for resource: 206 with Content-Range for a
// "Range: bytes=a-b" or "bytes=a-" header (b is clipped to the end), else 200
// with everything.
QByteArray rangeResponse(const QByteArray &request, const QByteArray &resource);
// One gzip member holding bytes.
QByteArray gzipped(const QByteArray &bytes);

// Request inspection: the request line ("GET /x HTTP/1.1"), a header's value
// (name case-insensitive, last occurrence, "" when absent), and the bytes
// after the blank line.
QByteArray requestLine(const QByteArray &request);
QByteArray headerValue(const QByteArray &request, const QByteArray &name);
QByteArray requestBody(const QByteArray &request);
