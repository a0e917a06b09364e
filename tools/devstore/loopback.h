#pragma once

#include <QString>

// The store listens on loopback only. Returns the numeric address to bind
// ("localhost" becomes 127.0.0.1), or an empty text when the address is not a
// loopback address (127.0.0.0/8 or ::1); host names other than localhost are
// refused because they could resolve anywhere.
QString loopbackBindAddress(const QString &requested);

// The address as it appears in a URL ("[::1]" for IPv6).
QString urlHost(const QString &bindAddress);
