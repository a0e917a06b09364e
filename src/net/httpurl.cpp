/*
 * Splits an http or https URL into host, port, path and scheme, and writes the outputs only after
 * every check has passed.
 */
#include "net/httpsclient.h"
#include "net/numbertext.h"

#include <climits>

bool HttpsClient::Worker::splitHttpUrl(const QString &url, QString &host, int &port, QString &path, bool &isHttps,
                                       QString &error)
{
    const QByteArray bytes = url.trimmed().toUtf8();
    qsizetype authorityStart;
    bool https;
    if (bytes.startsWith("https://") || bytes.startsWith("HTTPS://")) {
        https = true;
        authorityStart = 8;
    } else if (bytes.startsWith("http://") || bytes.startsWith("HTTP://")) {
        https = false;
        authorityStart = 7;
    } else {
        error = QStringLiteral("Only http:// and https:// URLs are supported");
        return false;
    }

    qsizetype delimiter = bytes.size();
    for (qsizetype i = authorityStart; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // The authority ends at the first '/', '?' or '#', or at the end of the string.
        if (c == '/' || c == '?' || c == '#') {
            delimiter = i;
            break;
        }
    }
    QByteArray authority = bytes.mid(authorityStart, delimiter - authorityStart);
    const qsizetype at = authority.lastIndexOf('@');
    // Userinfo up to the last '@' is dropped.
    if (at >= 0)
        authority.remove(0, at + 1);

    QByteArray rest;
    if (delimiter == bytes.size())
        rest = "/";
    else if (bytes.at(delimiter) == '?')
        rest = '/' + bytes.mid(delimiter);
    else
        rest = bytes.mid(delimiter);
    const qsizetype fragment = rest.indexOf('#');
    if (fragment >= 0)
        rest.truncate(fragment);
    if (rest.isEmpty())
        rest = "/";

    QByteArray hostBytes = authority;
    int portNumber = https ? 443 : 80;
    const qsizetype colon = authority.lastIndexOf(':');
    qint64 parsedPort = 0;
    // A port is taken only when the text after the last colon is strict decimal in 1..INT_MAX;
    // "h:99x" stays the whole host with the default port, and "[::1]:8080" gives host "[::1]" and
    // port 8080.
    if (colon >= 1 && parseDecimal64(authority.mid(colon + 1), parsedPort) && parsedPort > 0
        && parsedPort <= INT_MAX) {
        portNumber = int(parsedPort);
        hostBytes = authority.left(colon);
    }
    if (hostBytes.isEmpty()) {
        error = QStringLiteral("Missing host in URL");
        return false;
    }
    host = QString::fromUtf8(hostBytes);
    port = portNumber;
    path = QString::fromUtf8(rest);
    isHttps = https;
    return true;
}
