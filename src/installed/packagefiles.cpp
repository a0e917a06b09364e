/*
 * Maps the fixed device folders that hold package files through devicePath, and lists the .bar
 * files in a folder sorted by name.
 */
#include "installed/packagefiles.h"

#include "platform/devicepaths.h"

#include <QDir>

QString varAndroidDir()
{
    return devicePath(QStringLiteral("/var/android"));
}

QStringList packageFileRoots()
{
    return {varAndroidDir(), devicePath(QStringLiteral("/accounts/1000/shared/misc/.installer"))};
}

QStringList packageFilesIn(const QString &folder)
{
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.bar")});
    return dir.entryList(QDir::Files, QDir::Name);
}
