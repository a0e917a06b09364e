#pragma once

#include <QStringList>
#include <QVariantList>

// The non-empty regular files of the shared log folder whose names match one
// of the patterns (wildcards * and ?, any letter case), newest first, as file
// entry maps.
QVariantList logFilesMatching(const QStringList &patterns);


// "3 files, 412 KB": how many files and what the bundle would take of them
// (each file's last 256 KiB); empty for no files.
QString logSizeLabel(const QVariantList &files);
