/*
 * Resolves the shared downloads folder through devicePath, creating it on each call, and tests
 * whether a path lies inside it.
 */
#include "installer/downloadsfolder.h"

#include "installer/installer.h"
#include "platform/devicepaths.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

QString Installer::downloadDir()
{
    const QString dir = devicePath(QStringLiteral("/accounts/1000/shared/downloads"));
    QDir().mkpath(dir);
    return dir;
}

bool isInsideDownloadsFolder(const QString &path)
{
    // The added slash keeps a sibling such as "downloads2" from matching.
    return cleanAbsolute(path).startsWith(cleanAbsolute(Installer::downloadDir()) + QLatin1Char('/'));
}
