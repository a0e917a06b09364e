/*
 * Separates an HTTP response head from the bytes that follow it, then parses the head into a
 * status code and lower-cased header names. readResponseHead pulls chunks through the caller's
 * read function. Its head output, without the final blank line, is what parseHead expects.
 */
#include "net/responsehead.h"

#include "net/httpsclient.h"
#include "net/numbertext.h"

#include <algorithm>
#include <climits>

namespace {
constexpr int kHeadReadSize = 16384;
constexpr qsizetype kMaxHeadBytes = 262144;
} // namespace

bool readResponseHead(const ReadFn &read, QByteArray &head, QByteArray &leftover, QString &error)
{
    QByteArray buffer;
    char chunk[kHeadReadSize];
    for (;;) {
        const int n = read(chunk, kHeadReadSize);
        if (n < 1) {
            error = QStringLiteral("Connection closed before headers");
            return false;
        }
        // Starting the search three bytes back finds a terminator split across reads, as when one
        // chunk ends "\r\n\r" and the next begins "\n".
        const qsizetype searchFrom = std::max<qsizetype>(0, buffer.size() - 3);
        buffer.append(chunk, n);
        const qsizetype end = buffer.indexOf("\r\n\r\n", searchFrom);
        if (end >= 0) {
            head = buffer.left(end);
            leftover = buffer.mid(end + 4);
            return true;
        }
        // The limit is checked after the search, so a head completed by the read that crosses
        // 262144 bytes is still accepted.
        if (buffer.size() > kMaxHeadBytes) {
            error = QStringLiteral("Response headers too large");
            return false;
        }
    }
}

void HttpsClient::Worker::parseHead(const QByteArray &head, int &status, HttpHeaders &headers)
{
    status = 0;
    headers.clear();
    const QList<QByteArray> lines = head.split('\n');
    // For "HTTP/1.1 200 OK" the second space-separated part is "200"; a missing or non-numeric
    // code leaves status at 0.
    const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
    qint64 code = 0;
    if (statusParts.size() >= 2 && parseDecimal64(statusParts.at(1), code) && code <= INT_MAX)
        status = int(code);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting on '\n' and trimming strips the '\r' of each CRLF; lines with no colon, or
        // with a colon first, are skipped.
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 1)
            continue;
        const QString name = QString::fromUtf8(line.left(colon)).trimmed().toLower();
        headers.insert(name, QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
}
