#pragma once

#include <QByteArray>

// Bytes that deflate cannot shrink, the same for the same seed.
QByteArray randomBytes(qint64 size, quint32 seed);
