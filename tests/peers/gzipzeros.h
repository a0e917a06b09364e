#pragma once

#include <QByteArray>

// A valid gzip member holding mebibytes * 1 MiB of zero bytes (at most 4095),
// built from one compressed mebibyte repeated: about a kilobyte on the wire
// per mebibyte inflated, made in moments however large it claims to be.
QByteArray gzippedZeros(int mebibytes);
