#pragma once

#include <QByteArray>
#include <QString>

// One member of a zip archive as printed by the device's `unzip -p`; false
// when unzip is missing, fails, or is still running after timeoutMs (it is
// then stopped and its output ignored).
bool unzipEntry(const QString &archivePath, const QString &member, int timeoutMs, QByteArray *out);
