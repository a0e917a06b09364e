#pragma once

#include <QFileInfo>
#include <QVariantMap>

// The map the report sheet shows for a log file or an attachment:
// name, path, bytes and sizeLabel.
QVariantMap fileEntryMap(const QFileInfo &info);
