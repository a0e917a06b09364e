#pragma once

#include <QByteArray>
#include <QString>

// The version text to announce when the published store document names a
// build newer than this program's; empty otherwise (also for bad JSON).
QString newerClientVersion(const QByteArray &document);
