#pragma once

#include "net/bodyreader.h"

#include <QByteArray>
#include <QString>

// Reads until the blank line (CR LF CR LF) that ends a response head. head
// gets the bytes before it, leftover the body bytes read past it. Fails with
// "Connection closed before headers" or, past 256 KiB without a blank line,
// "Response headers too large".
bool readResponseHead(const ReadFn &read, QByteArray &head, QByteArray &leftover, QString &error);
