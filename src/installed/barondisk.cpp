// Package files left on the device, for the issue report and its sheet.
#include "installed/installedapps.h"

#include "installed/packagefiles.h"

#include <QDateTime>
#include <QFileInfo>

void InstalledApps::collectBarVersionsFromFs(QMap<QString, QString> *versions,
                                             QMap<QString, QString> *paths) const
{
    const QString varAndroid = varAndroidDir();
    QMap<QString, QDateTime> takenTimes;
    for (const QString &root : packageFileRoots()) {
        if (!QFileInfo(root).isDir())
            continue;
        for (const QString &file : packageFilesIn(root)) {
            const QString path = root + QLatin1Char('/') + file;
            QString id, version;
            if (!readManifest(path, &id, &version) || !looksLikePackageName(id) || version.isEmpty())
                continue;
            const QString key = pkgKey(id);
            const QDateTime modified = QFileInfo(path).lastModified();
            // Of two files in /var/android the newer wins; the second root only fills gaps.
            if (versions->contains(key) && !(root == varAndroid && modified > takenTimes.value(key)))
                continue;
            versions->insert(key, version);
            paths->insert(key, path);
            takenTimes.insert(key, modified);
        }
    }
}

QVariantMap InstalledApps::barOnDisk(const QString &packageId) const
{
    if (packageId.isEmpty())
        return QVariantMap();
    const QString key = pkgKey(packageId);
    const QString token = m_installed.value(key).packageIdToken;
    if (isSafeToken(token)) {
        const QString path = varAndroidDir() + QLatin1Char('/') + token + QStringLiteral(".bar");
        QString id, version;
        if (readManifest(path, &id, &version) && pkgKey(id) == key && !version.isEmpty()) {
            return {{QStringLiteral("version"), version},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("package_id"), id}};
        }
    }
    QMap<QString, QString> versions;
    QMap<QString, QString> paths;
    collectBarVersionsFromFs(&versions, &paths);
    if (!versions.contains(key))
        return QVariantMap();
    return {{QStringLiteral("version"), versions.value(key)},
            {QStringLiteral("path"), paths.value(key)},
            {QStringLiteral("package_id"), packageId}};
}

QString InstalledApps::barVersionOnDisk(const QString &packageId) const
{
    return barOnDisk(packageId).value(QStringLiteral("version")).toString();
}

QVariantMap InstalledApps::barVersionsOnDisk() const
{
    QMap<QString, QString> versions;
    QMap<QString, QString> paths;
    collectBarVersionsFromFs(&versions, &paths);
    QVariantMap result;
    for (auto it = versions.constBegin(); it != versions.constEnd(); ++it)
        result.insert(it.key(), it.value());
    return result;
}
