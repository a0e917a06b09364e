// The installed set, its registry file, and the queries the screens ask.
#include "installed/installedapps.h"

#include "diag/applog.h"
#include "installed/registryfile.h"
#include "installed/scanlogtext.h"
#include "platform/devicepaths.h"
#include "platform/wholefilewrite.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

InstalledApps::InstalledApps(QObject *parent)
    : QObject(parent)
{
}

QString InstalledApps::kestrovaDir()
{
    const QString dir = devicePath(QStringLiteral("/accounts/1000/shared/misc/Kestrova"));
    QDir().mkpath(dir);
    const QString noMedia = dir + QStringLiteral("/.nomedia");
    if (!QFile::exists(noMedia)) {
        QFile marker(noMedia);
        marker.open(QIODevice::WriteOnly);
    }
    return dir;
}

QString InstalledApps::registryPath()
{
    return kestrovaDir() + QStringLiteral("/installed.json");
}

QString InstalledApps::scanLogPath()
{
    return fernquarryLogDir() + QStringLiteral("/kestrova-scan.log");
}

void InstalledApps::note(const QString &text)
{
    m_notes << text;
    qDebug().noquote() << "InstalledApps:" << text;
}

void InstalledApps::indexLive(const QString &packageId, const QString &version,
                              const QString &token, const QString &source, const QString &folder)
{
    if (!looksLikePackageName(packageId))
        return;
    auto it = m_installed.find(pkgKey(packageId));
    if (it == m_installed.end()) {
        m_installed.insert(pkgKey(packageId), Pkg{packageId, version, token, source, folder});
    } else {
        if (!version.isEmpty())
            it->version = version;
        if (!token.isEmpty())
            it->packageIdToken = token;
        if (!folder.isEmpty())
            it->folder = folder;
        it->source = source;
    }
    if (!folder.isEmpty() && !version.isEmpty())
        m_folderVersions.insert(folder, version);
}

void InstalledApps::mergeCandidate(PkgMap *map, const QString &packageId, const QString &version,
                                   const QString &token, const QString &source)
{
    if (!map || !looksLikePackageName(packageId))
        return;
    auto it = map->find(pkgKey(packageId));
    if (it == map->end()) {
        map->insert(pkgKey(packageId), Pkg{packageId, version, token, source, QString()});
        return;
    }
    // A package file's metadata beats what the registry remembered.
    const bool fromBar = source == QLatin1String("bar");
    if (!version.isEmpty() && (it->version.isEmpty() || fromBar))
        it->version = version;
    if (!token.isEmpty() && (it->packageIdToken.isEmpty() || fromBar))
        it->packageIdToken = token;
    it->source = source;
}

void InstalledApps::bootstrap()
{
    m_installed.clear();
    QList<RegistryEntry> entries;
    if (readRegistryFile(registryPath(), &entries) != RegistryRead::Ok)
        return;
    for (const RegistryEntry &entry : entries) {
        indexLive(entry.pkg.packageId, entry.pkg.version, entry.pkg.packageIdToken,
                  QStringLiteral("registry"), QString());
    }
    qDebug() << "InstalledApps: provisional registry entries" << m_installed.size();
}

void InstalledApps::refresh()
{
    if (m_scanning) {
        // Called from an event processed inside a scan's pause: the scan in
        // progress cannot see what prompted this call, so one more follows it.
        m_rescanPending = true;
        return;
    }
    m_scanning = true;
    runScan();
    m_scanning = false;
    if (m_rescanPending) {
        m_rescanPending = false;
        QTimer::singleShot(0, this, &InstalledApps::refresh);
    }
}

void InstalledApps::refreshSoon()
{
    QTimer::singleShot(m_waits.rescanSoonFirstMs, this, &InstalledApps::refresh);
    QTimer::singleShot(m_waits.rescanSoonSecondMs, this, &InstalledApps::refresh);
}

void InstalledApps::saveRegistry() const
{
    // A full disk or a refused write leaves the previous registry whole;
    // memory keeps the current state.
    QString error;
    if (!writeWholeFile(registryPath(), registryJson(m_installed), &error))
        qWarning() << "InstalledApps: registry not saved:" << error;
}

void InstalledApps::dumpCollectedList()
{
    const QString logPath = scanLogPath();
    m_lastScanLog = scanLogText(registryPath(), logPath, m_notes, m_installed);
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "InstalledApps: failed to write" << logPath;
        return;
    }
    file.write(m_lastScanLog.toUtf8() + '\n');
    qDebug() << "InstalledApps: scan done live=" << m_installed.size() << "log=" << logPath;
}

void InstalledApps::markInstalled(const QString &packageId, const QString &version,
                                  const QString &packageIdToken)
{
    if (!looksLikePackageName(packageId))
        return;
    indexLive(packageId, version, packageIdToken, QStringLiteral("registry"), QString());
    m_recentInstalls.insert(pkgKey(packageId),
                            Pkg{packageId, version, packageIdToken, QStringLiteral("registry"), QString()});
    saveRegistry();
    qDebug() << "InstalledApps: markInstalled" << packageId << version << packageIdToken;
    emit changed();
}

void InstalledApps::markRemoved(const QString &packageId)
{
    if (m_installed.remove(pkgKey(packageId)) == 0)
        return;
    saveRegistry();
    emit changed();
}

bool InstalledApps::isInstalled(const QString &packageId) const
{
    return !packageId.isEmpty() && m_installed.contains(pkgKey(packageId));
}

QString InstalledApps::installedVersion(const QString &packageId) const
{
    return m_installed.value(pkgKey(packageId)).version;
}
