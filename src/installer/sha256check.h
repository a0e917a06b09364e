#pragma once

#include <QString>

// SHA-256 of a file compared with an expected hex digest (letter case
// ignored); an empty expectation passes. On failure error says why:
// "Cannot open file for checksum" or "SHA-256 mismatch".
bool sha256CheckFile(const QString &path, const QString &expectedHex, QString *error);

