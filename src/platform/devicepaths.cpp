/*
 * Maps device-absolute paths onto an optional root taken from the environment, and locates the
 * app's home and asset directories. Each location can be overridden by its own environment
 * variable.
 */
#include "platform/devicepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString envPath(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // "/data//" becomes "/data", while "/" or "///" becomes empty, so a root of "/" adds no
    // prefix.
    return path == QLatin1String("/") ? QString() : path;
}
} // namespace

QString deviceRoot()
{
    return withoutTrailingSlashes(envPath("KESTROVA_DEVICE_ROOT"));
}

QString devicePath(const QString &absolutePath)
{
    // Relative paths are returned unchanged, with no root added.
    if (!absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    return deviceRoot() + absolutePath;
}

QString appHomePath()
{
    const QString home = withoutTrailingSlashes(envPath("KESTROVA_HOME"));
    if (!home.isEmpty())
        return home;
    return devicePath(QStringLiteral(
        "/accounts/1000/appdata/com.fernquarry.kestrova.testDev_kestrova/data"));
}

QString assetsDir()
{
    const QString fromEnv = withoutTrailingSlashes(envPath("KESTROVA_ASSETS_DIR"));
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Without a QCoreApplication, the executable's path is read from /proc/self/exe and its last
    // segment is dropped.
    const QString exeDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    const QString beside = exeDir + QStringLiteral("/assets");
    if (QFileInfo(beside).isDir())
        return beside;
    // When no assets folder sits next to the executable, falls back to share/kestrova/assets one
    // level above its directory, with ".." resolved.
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/kestrova/assets"));
}

QString assetPath(const QString &relativePath)
{
    return assetsDir() + QLatin1Char('/') + relativePath;
}
