/*
 * Turns a requested listen host into a numeric loopback address and formats addresses for URLs.
 * Host text is parsed with inet_pton as IPv4 first, then as IPv6.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>

QString loopbackBindAddress(const QString &requested)
{
    const QString host = requested.trimmed();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127 ? host : QString();
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) ? host : QString();
    return QString();
}

QString urlHost(const QString &bindAddress)
{
    return bindAddress.contains(QLatin1Char(':')) ? QLatin1Char('[') + bindAddress + QLatin1Char(']')
                                                  : bindAddress;
}
