// Manifests read from package files and from installed folders under /apps.
#include "installed/installedapps.h"
#include "installed/unzipentry.h"
#include "platform/devicepaths.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Reads the whole file; false only when it cannot be opened.
bool readSmallFile(const QString &path, QByteArray *out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *out = file.readAll();
    return true;
}

// "1.2.0" with build "45" becomes "1.2.0.45"; a version already ending in it stays.
QString descriptorVersion(QString versionNumber, const QString &buildId)
{
    // An empty version number or build id leaves the version as it is.
    if (!versionNumber.isEmpty() && !buildId.isEmpty()
        && !versionNumber.endsWith(QLatin1Char('.') + buildId))
        versionNumber += QLatin1Char('.') + buildId;
    return versionNumber;
}
} // namespace

bool InstalledApps::readManifest(const QString &barPath, QString *packageId, QString *version,
                                 QString *token) const
{
    // Checking existence first avoids starting unzip for a file that is gone; the unzip wait comes
    // from m_waits.
    if (!QFileInfo::exists(barPath))
        return false;
    QByteArray text;
    if (!unzipEntry(barPath, QStringLiteral("META-INF/MANIFEST.MF"), m_waits.unzipMs, &text))
        return false;
    return parseManifest(text, packageId, version, token);
}

// Outputs are cleared first, so a failed read leaves them empty. Manifests are tried in order,
// then descriptors; a manifest with a valid name and a version ends the search, while one without
// a version keeps its id and lets a descriptor supply the version.
bool InstalledApps::tryReadAppsManifest(const QString &folder, QString *packageId,
                                        QString *version, QString *token) const
{
    packageId->clear();
    version->clear();
    token->clear();
    const QString base = devicePath(QStringLiteral("/apps/")) + folder;

    for (const char *manifest : {"/META-INF/MANIFEST.MF", "/native/META-INF/MANIFEST.MF",
                                 "/app/native/META-INF/MANIFEST.MF"}) {
        QByteArray text;
        QString id, ver, tok;
        // A location is skipped when the file is unreadable, has no Package-Name, or the name
        // fails looksLikePackageName.
        if (!readSmallFile(base + QLatin1String(manifest), &text)
            || !parseManifest(text, &id, &ver, &tok) || !looksLikePackageName(id))
            continue;
        *packageId = id;
        *version = ver;
        *token = tok;
        if (!ver.isEmpty())
            return true;
        break; // a manifest without a version: the descriptor may still have one
    }

    for (const char *descriptor : {"/native/bar-descriptor.xml", "/bar-descriptor.xml",
                                   "/app/native/bar-descriptor.xml"}) {
        QByteArray xml;
        if (!readSmallFile(base + QLatin1String(descriptor), &xml))
            continue;
        const QString id = xmlTag(xml, QStringLiteral("id"));
        const QString versionNumber = descriptorVersion(xmlTag(xml, QStringLiteral("versionNumber")),
                                                        xmlTag(xml, QStringLiteral("buildId")));
        // A descriptor with neither id nor version is passed over for the next location.
        if (id.isEmpty() && versionNumber.isEmpty())
            continue;
        // Values already taken from a manifest win; the descriptor only fills empty ones.
        const QString candidateId = packageId->isEmpty() ? id : *packageId;
        const QString candidateVersion = version->isEmpty() ? versionNumber : *version;
        if (!looksLikePackageName(candidateId))
            continue;
        *packageId = candidateId;
        *version = candidateVersion;
        // candidateId passed looksLikePackageName, so the id is not empty and this returns true.
        return !version->isEmpty() || !packageId->isEmpty();
    }
    // Reached when no descriptor was used; true only if a manifest gave a valid name but no
    // version.
    return looksLikePackageName(*packageId);
}
