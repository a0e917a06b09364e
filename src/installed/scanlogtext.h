#pragma once

#include "installed/installedpkg.h"

#include <QString>
#include <QStringList>

// The text of kestrova-scan.log (without its final line feed): header, the
// raw notes of the scan, and the final list of packages counted as installed.
QString scanLogText(const QString &registryPath, const QString &logPath,
                    const QStringList &notes, const PkgMap &installed);
