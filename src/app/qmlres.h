#pragma once

#include <QString>
#include <QUrl>

// The screens exist twice: compiled in (qrc:///) and as files of the
// package's assets (asset:///, the assets folder next to the executable).
namespace qmlres {
QString qrcUrlFor(const QString &url);
QString assetUrlFor(const QString &url);
// Writes which source produced the scene to the debug output (0 qrc, 1 assets).
void noteScene(int source);
// The loadable URL for a qrc:/// or asset:/// text.
QUrl loadableUrl(const QString &url);
} // namespace qmlres
