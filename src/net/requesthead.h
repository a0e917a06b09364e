#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The request head, blank line included: request line, Host (never the
// port), "Connection: close", the caller's lines (Host, Content-Length and
// Connection dropped; User-Agent, Accept and Content-Type replace the
// defaults), the default lines, and Content-Length (left out for a GET or
// HEAD without body).
QByteArray buildRequestHead(const QString &method, const QString &host, const QString &path,
                            const QStringList &headerLines, qint64 bodyLength);

// "FernquarryKestrova/<version>.<build> (BB10)"
QByteArray defaultUserAgent();
