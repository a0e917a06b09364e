#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Device signature headers for the store's download endpoints.

// The current UTC time in whole seconds since 1970.
qint64 pinSigUnixNow();

// Empty when pin is empty or timestamp is not above 0; otherwise exactly
// "X-BB-TS: <timestamp>" and "X-BB-MAC: <64 lower-case hex>", an HMAC-SHA256
// with the configured signing key over "v1\n<timestamp>\n<METHOD>\n<path>\n<pin>"
// (path percent-encoded, without query or trailing slashes).
QStringList pinSigHeaders(const QString &pin, const QString &method, const QString &url, qint64 timestamp);
