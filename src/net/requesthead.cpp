/*
 * Builds the bytes of an HTTP/1.1 request head for a client that sends one request per connection.
 * The request line, Host and "Connection: close" come first. The caller's header lines follow
 * after filtering, then defaults for whatever the caller left out, and finally Content-Length and
 * the blank line.
 */
#include "net/requesthead.h"

#include "diag/applog.h"
#include "platform/programversion.h"

namespace {
// Control bytes in a path would end the request line early and let a URL
// from outside add header lines; they go out percent-encoded instead.
QByteArray withControlBytesEncoded(const QByteArray &path)
{
    QByteArray out;
    out.reserve(path.size());
    // Each byte below 0x20, and 0x7F, becomes a percent escape: a newline (10) gives number(10,
    // 16) = "a", which is padded to "0a" and upper-cased to "%0A".
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}
} // namespace

QByteArray defaultUserAgent()
{
    return QByteArray("FernquarryKestrova/") + kProgramVersion + '.' + QByteArray::number(kProgramBuild)
           + " (BB10)";
}

QByteArray buildRequestHead(const QString &method, const QString &host, const QString &path,
                            const QStringList &headerLines, qint64 bodyLength)
{
    QByteArray head;
    head += method.toUtf8() + ' ' + withControlBytesEncoded(path.toUtf8()) + " HTTP/1.1\r\n";
    head += "Host: " + host.toUtf8() + "\r\n";
    head += "Connection: close\r\n";

    bool hasUserAgent = false;
    bool hasAccept = false;
    bool hasContentType = false;
    for (const QString &entry : headerLines) {
        // Trimming comes before the checks, so a line of only spaces is skipped and a leading
        // space cannot hide a name from the prefix tests below.
        const QByteArray line = entry.trimmed().toUtf8();
        if (line.isEmpty())
            continue;
        if (line.contains('\r') || line.contains('\n')) {
            // A value taken from outside must not smuggle in lines of its own.
            appLog(QStringLiteral("WARN: https header line with a line break dropped"));
            continue;
        }
        const QByteArray lower = line.toLower();
        // This function writes these three lines itself, so a caller's copy would give a duplicate
        // or conflicting line.
        if (lower.startsWith("host:") || lower.startsWith("content-length:") || lower.startsWith("connection:"))
            continue;
        hasUserAgent = hasUserAgent || lower.startsWith("user-agent:");
        hasAccept = hasAccept || lower.startsWith("accept:");
        hasContentType = hasContentType || lower.startsWith("content-type:");
        head += line + "\r\n";
    }
    if (!hasUserAgent)
        head += "User-Agent: " + defaultUserAgent() + "\r\n";
    if (!hasAccept)
        head += "Accept: */*\r\n";
    if (bodyLength >= 1 && !hasContentType)
        head += "Content-Type: application/octet-stream\r\n";
    // Only a GET or HEAD with an empty body goes without the length; a POST with bodyLength 0
    // still sends "Content-Length: 0". Method names are compared case-sensitively.
    if (!(bodyLength == 0 && (method == QLatin1String("GET") || method == QLatin1String("HEAD"))))
        head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    head += "\r\n";
    return head;
}
