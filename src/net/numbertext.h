#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Strict number reading for wire fields: digits only (no sign, no spaces),
// at least one digit, and the value must fit in a signed 64-bit number.
bool parseDecimal64(QByteArrayView text, qint64 &value);
bool parseHex64(QByteArrayView text, qint64 &value);
