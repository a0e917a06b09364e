// The packaged install script, copied into the service folder before every
// install; the copy is what runs.
#include "installer/installer.h"

#include "installed/installedapps.h"
#include "platform/devicepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kScriptName = QStringLiteral("barinstall.sh");

// The first candidate that exists wins; an empty result means the script was found in none of the
// places.
QString findPackagedScript()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString currentDir = QDir::currentPath();
    // The asset path is tried first, then the application folder, then two places below the
    // working folder.
    const QStringList candidates{
        assetPath(kScriptName),
        appDir + QStringLiteral("/app/native/assets/") + kScriptName,
        currentDir + QStringLiteral("/app/native/assets/") + kScriptName,
        currentDir + QStringLiteral("/assets/") + kScriptName,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// Copied by hand: the framework's file copy syncs the copy to disk, which
// stalls the screens while a package just downloaded is still being written out.
bool copyScript(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read packaged barinstall.sh");
        return false;
    }
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Cannot write barinstall.sh to shared/misc");
        return false;
    }
    const QByteArray bytes = in.readAll();
    // A write shorter than the bytes read counts as a failure.
    if (out.write(bytes) != bytes.size()) {
        *error = QStringLiteral("Cannot write barinstall.sh to shared/misc");
        return false;
    }
    return true;
}
} // namespace

bool Installer::ensureBarinstallScript(QString *script, QString *error) const
{
    const QString packaged = findPackagedScript();
    if (packaged.isEmpty()) {
        *error = QStringLiteral("barinstall.sh missing from package");
        return false;
    }
    // The old copy is removed first, so a failed copy leaves no earlier script behind.
    const QString copy = InstalledApps::kestrovaDir() + QLatin1Char('/') + kScriptName;
    QFile::remove(copy);
    if (!copyScript(packaged, copy, error))
        return false;
    // Sets the equivalent of mode 0755: the owner may write, and everyone may read and run the
    // script.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    *script = copy;
    return true;
}
