#pragma once

#include <QByteArray>

// zlib deflate in one go; empty on failure.
QByteArray rawDeflate(const QByteArray &data); // no framing, as zip entries hold it
QByteArray gzipBytes(const QByteArray &data);  // one gzip member
