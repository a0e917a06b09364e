/*
 * Builds raw HTTP/1.1 response bytes and picks apart raw request bytes for scripted peers.
 * httpResponse extends httpHead with a Content-Length line, and rangeResponse reads the Range
 * header through headerValue and answers through httpResponse. The request helpers work on the
 * head up to the first blank line, splitting on LF and trimming each line so CRLF endings parse.
 */
#include "httpwire.h"

#include <zlib.h>

#include <algorithm>

namespace {
// Any status not listed gets the phrase "Status", so the status line stays well formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray headOf(const QByteArray &request)
{
    // Without a blank line the whole request counts as head.
    const qsizetype end = request.indexOf("\r\n\r\n");
    return end < 0 ? request : request.left(end);
}
} // namespace

QByteArray httpHead(int status, const QList<QByteArray> &headerLines)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const QByteArray &line : headerLines)
        head += line + "\r\n";
    return head + "\r\n";
}

QByteArray httpResponse(int status, const QByteArray &body, const QList<QByteArray> &headerLines)
{
    // Content-Length goes after the caller's lines and counts the body bytes exactly.
    return httpHead(status, QList<QByteArray>(headerLines) << "Content-Length: " + QByteArray::number(body.size()))
           + body;
}

QByteArray chunkedBody(const QList<QByteArray> &pieces)
{
    QByteArray wire;
    for (const QByteArray &piece : pieces)
        wire += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    return wire + "0\r\n\r\n";
}

QByteArray rangeResponse(const QByteArray &request, const QByteArray &resource)
{
    const QByteArray range = headerValue(request, "Range");
    if (!range.startsWith("bytes="))
        return httpResponse(200, resource);
    // For "bytes=100-" on a 1000-byte resource, from is 100 and the empty end becomes 999. The
    // answer then carries 900 bytes with "Content-Range: bytes 100-999/1000".
    const QList<QByteArray> bounds = range.mid(6).split('-');
    const qint64 from = bounds.value(0).toLongLong();
    const QByteArray last = bounds.value(1);
    const qint64 to = std::min<qint64>(last.isEmpty() ? resource.size() - 1 : last.toLongLong(), resource.size() - 1);
    return httpResponse(206, resource.mid(from, to - from + 1),
                        {"Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                         + QByteArray::number(resource.size())});
}

QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream{};
    // Window bits 15 + 16 make zlib write the gzip header and trailer. The buffer from
    // deflateBound plus slack lets one Z_FINISH call finish the member.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray requestLine(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n"));
}

QByteArray headerValue(const QByteArray &request, const QByteArray &name)
{
    QByteArray value;
    const QList<QByteArray> lines = headOf(request).split('\n');
    const QByteArray wanted = name.toLower() + ':';
    // Index 0 is the request line, so the scan starts at 1. Every match overwrites value, so the
    // last occurrence wins.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.toLower().startsWith(wanted))
            value = line.mid(wanted.size()).trimmed();
    }
    return value;
}

QByteArray requestBody(const QByteArray &request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : request.mid(end + 4);
}
