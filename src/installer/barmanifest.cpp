// The manifest of a package file, read with the device's `unzip`.
#include "installer/installer.h"

#include "installed/installedapps.h"
#include "installed/unzipentry.h"

#include <QFileInfo>

namespace {
// The value of the last "Application-Name:" line; manifest lines are trimmed
// as InstalledApps::parseManifest does.
QString applicationNameIn(const QByteArray &manifest)
{
    static const QByteArray key("Application-Name:");
    QString name;
    // Later matches overwrite earlier ones, so the last line wins, even if it has nothing after
    // the key.
    for (const QByteArray &raw : manifest.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(key))
            name = QString::fromUtf8(line.mid(key.size()).trimmed());
    }
    return name;
}
} // namespace

bool Installer::readBarManifest(const QString &path, QString *packageName, QString *applicationName,
                                QString *version, QString *packageId) const
{
    // Every output given is cleared first, so a false return never leaves values from an earlier
    // call.
    for (QString *out : {packageName, applicationName, version, packageId}) {
        if (out)
            out->clear();
    }
    // A missing file is rejected without starting unzip.
    if (!QFileInfo::exists(path))
        return false;
    QByteArray manifest;
    if (!unzipEntry(path, QStringLiteral("META-INF/MANIFEST.MF"), m_options.manifestUnzipMs, &manifest))
        return false;

    QString name, ver, token;
    // Name, version and token come from InstalledApps::parseManifest, the same parser the
    // installed-apps side uses.
    InstalledApps::parseManifest(manifest, &name, &ver, &token);
    if (packageName)
        *packageName = name;
    if (version)
        *version = ver;
    if (packageId)
        *packageId = token;
    if (applicationName)
        *applicationName = applicationNameIn(manifest);
    // Success needs a non-null packageName holding a value: a caller passing null there gets false
    // even when the manifest was read.
    return packageName && !packageName->isEmpty();
}
