// The full scan: package files and /apps folders seen directly, then the
// elevated steps, then the registry and the scan log.
#include "installed/installedapps.h"

#include "installed/packagefiles.h"
#include "installed/registryfile.h"
#include "platform/devicepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// Substitutes a placeholder for an empty value so each log line still shows a field; orMark("",
// "?") gives "?", while orMark("1.2", "?") gives "1.2".
QString orMark(const QString &value, const char *mark)
{
    return value.isEmpty() ? QLatin1String(mark) : value;
}

// Lets the screens breathe every fourth item of a long listing.
void breatheAt(int position)
{
    // Positions 3, 7, 11 and so on reach this, so the event loop runs after every fourth entry
    // counted from zero; a listing of three entries never yields.
    if (position % 4 == 3)
        QCoreApplication::processEvents();
}
} // namespace

// Runs the whole scan on the calling thread and rebuilds m_installed from scratch, then emits
// changed once at the end, so listeners only see the finished set.
void InstalledApps::runScan()
{
    // Clearing the notes first keeps the scan log written at the end to this run only.
    m_notes.clear();
    note(QStringLiteral("--- scan start ---"));
    note(QStringLiteral("policy: INSTALLED only if Direct /apps; version from live payload, "
                        "leftover /var/android BAR is fallback only"));
    // Clearing before the direct steps drops a package that left /apps since the last scan, unless
    // keepRecentInstalls puts it back.
    m_installed.clear();

    // Package-file records are read first because scanAppsFolders uses them to split folder names
    // and applyBarMeta uses them to fill gaps; on this path they never make a package installed by
    // themselves.
    const PkgMap barRecords = scanVarAndroidMeta();
    note(QStringLiteral("after direct /var/android meta: %1").arg(barRecords.size()));
    scanAppsFolders(barRecords);
    note(QStringLiteral("after direct /apps: %1").arg(m_installed.size()));
    // applyBarMeta only fills packages that scanAppsFolders already indexed, so it must follow it.
    applyBarMeta(barRecords);
    fillLiveVersionsElevated();

    // Registry and package-file candidates are used only when the direct sources found nothing,
    // and they are indexed only after the sandbox probe confirms them.
    if (m_installed.isEmpty()) {
        note(QStringLiteral("direct sources empty \u2014 fallback registry + elev probe"));
        PkgMap candidates;
        addRegistryCandidates(&candidates);
        addBarCandidates(&candidates);
        confirmLivePackages(candidates);
        note(QStringLiteral("after sandbox confirm: %1 installed").arg(m_installed.size()));
    }

    // Runs after both paths, so a package installed during this session stays listed even when
    // neither /apps nor the probe reports it yet.
    keepRecentInstalls();
    saveRegistry();
    dumpCollectedList();
    emit changed();
}

PkgMap InstalledApps::scanVarAndroidMeta()
{
    PkgMap records;
    const QString root = varAndroidDir();
    // A missing /var/android is logged and yields an empty map, not an error; the scan goes on
    // with /apps.
    if (!QFileInfo(root).isDir()) {
        note(QStringLiteral("direct /var/android: missing"));
    } else {
        const QStringList files = packageFilesIn(root);
        note(QStringLiteral("direct /var/android: %1 .bar (meta only, not installed)").arg(files.size()));
        for (int i = 0; i < files.size(); ++i) {
            const QString &file = files.at(i);
            QString id, version, token;
            // A file whose manifest cannot be unpacked or has no Package-Name is logged and
            // skipped; the loop goes on.
            if (!readManifest(root + QLatin1Char('/') + file, &id, &version, &token)) {
                note(QStringLiteral("var_android FAIL manifest: %1").arg(file));
                continue;
            }
            // Names without a dot, or ones that start like a package-id token, are rejected so a
            // token is never stored as an id.
            if (!looksLikePackageName(id)) {
                note(QStringLiteral("var_android SKIP name=%1 file=%2").arg(id, file));
                continue;
            }
            // Keyed by the lower-cased id, so two files for the same package in different letter
            // case leave only the later one in file-name order.
            records.insert(pkgKey(id), Pkg{id, version, token, QStringLiteral("var_android"), QString()});
            note(QStringLiteral("var_android meta %1 v=%2 token=%3 file=%4")
                     .arg(id, orMark(version, "?"), orMark(token, "(none)"), file));
            // Skipped files continue before this, so the pause only follows entries that were
            // kept, still counted by their index.
            breatheAt(i);
        }
    }
    note(QStringLiteral("direct /var/android: %1 bar metas").arg(records.size()));
    return records;
}

void InstalledApps::scanAppsFolders(const PkgMap &barRecords)
{
    const QString apps = devicePath(QStringLiteral("/apps"));
    int indexed = 0;
    if (!QFileInfo(apps).isDir()) {
        note(QStringLiteral("direct /apps: missing"));
    } else {
        // Only real subfolders, sorted by name, without . and ..
        const QStringList folders = QDir(apps).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        note(QStringLiteral("direct /apps: %1 folders").arg(folders.size()));
        for (int i = 0; i < folders.size(); ++i) {
            const QString &folder = folders.at(i);
            QString id, version, token;
            // payload is true when the folder's own manifest or descriptor gave a result.
            const bool payload = tryReadAppsManifest(folder, &id, &version, &token);
            // When the payload left out the id or the token, splitAppsFolder derives them from the
            // folder name with the package-file records as hints; only the missing fields are
            // taken, so payload values win.
            if (id.isEmpty() || token.isEmpty()) {
                QString splitId, splitToken;
                splitAppsFolder(folder, &splitId, &splitToken, barRecords);
                if (id.isEmpty())
                    id = splitId;
                if (token.isEmpty())
                    token = splitToken;
            }
            // A folder yields a package only when some id was found; the version may still be
            // empty here.
            if (!id.isEmpty()) {
                indexLive(id, version, token, QStringLiteral("apps"), folder);
                ++indexed;
                // via reads "payload" only when the payload read succeeded and a version is
                // present, otherwise "folder".
                note(QStringLiteral("apps %1 v=%2 token=%3 folder=%4 via=%5")
                         .arg(id, orMark(version, "?"), orMark(token, "(none)"), folder,
                              payload && !version.isEmpty() ? QStringLiteral("payload")
                                                            : QStringLiteral("folder")));
            } else {
                note(QStringLiteral("apps SKIP unparsed folder=%1").arg(folder));
            }
            breatheAt(i);
        }
    }
    note(QStringLiteral("direct /apps: indexed %1 packages").arg(indexed));
}

void InstalledApps::applyBarMeta(const PkgMap &barRecords)
{
    int applied = 0;
    int leftover = 0;
    for (auto it = barRecords.constBegin(); it != barRecords.constEnd(); ++it) {
        const Pkg &bar = it.value();
        const auto live = m_installed.constFind(it.key());
        // A package file with no matching live record is only logged and counted; it never makes
        // the package installed.
        if (live == m_installed.constEnd()) {
            note(QStringLiteral("leftover BAR (not installed) %1 v=%2").arg(bar.packageId, orMark(bar.version, "?")));
            ++leftover;
            continue;
        }
        const QString haveVersion = live->version;
        const QString haveToken = live->packageIdToken;
        // A live record that already has both version and token is left alone; the package file
        // never overrides payload data.
        if (!haveVersion.isEmpty() && !haveToken.isEmpty())
            continue;
        // Only the missing fields come from the package file and the others go as empty strings; a
        // live record with a version but no token passes only the file's token.
        indexLive(bar.packageId, haveVersion.isEmpty() ? bar.version : QString(),
                  haveToken.isEmpty() ? bar.packageIdToken : QString(), QStringLiteral("apps"), QString());
        note(QStringLiteral("bar meta fill %1 v=%2 token=%3")
                 .arg(bar.packageId, orMark(haveVersion.isEmpty() ? bar.version : haveVersion, "?"),
                      orMark(haveToken.isEmpty() ? bar.packageIdToken : haveToken, "(none)")));
        ++applied;
    }
    note(QStringLiteral("bar meta: applied=%1 leftover=%2").arg(applied).arg(leftover));
}

void InstalledApps::addRegistryCandidates(PkgMap *candidates)
{
    const QString path = registryPath();
    QList<RegistryEntry> entries;
    // Either failure adds no candidate and returns, so the fallback continues with the package
    // files alone.
    switch (readRegistryFile(path, &entries)) {
    case RegistryRead::Unreadable:
        note(QStringLiteral("registry: missing/unreadable %1").arg(path));
        return;
    case RegistryRead::ParseError:
        note(QStringLiteral("registry: parse error"));
        return;
    case RegistryRead::Ok:
        break;
    }
    int loaded = 0;
    for (const RegistryEntry &entry : entries) {
        const Pkg &pkg = entry.pkg;
        // The id may be the member name, so an entry whose id has no dot or starts like a token is
        // skipped.
        if (!looksLikePackageName(pkg.packageId)) {
            note(QStringLiteral("registry SKIP key=%1 pkg=%2").arg(entry.memberName, pkg.packageId));
            continue;
        }
        mergeCandidate(candidates, pkg.packageId, pkg.version, pkg.packageIdToken, QStringLiteral("registry"));
        note(QStringLiteral("candidate registry %1 v=%2 token=%3")
                 .arg(pkg.packageId, orMark(pkg.version, "?"), orMark(pkg.packageIdToken, "(none)")));
        ++loaded;
    }
    note(QStringLiteral("registry: loaded %1 candidate entries").arg(loaded));
}

void InstalledApps::addBarCandidates(PkgMap *candidates)
{
    // Roots are read in packageFileRoots order; a missing root is logged and skipped.
    for (const QString &root : packageFileRoots()) {
        if (!QFileInfo(root).isDir()) {
            note(QStringLiteral("bar root MISSING: %1").arg(root));
            continue;
        }
        const QStringList files = packageFilesIn(root);
        note(QStringLiteral("bar root %1: %2 .bar files (candidates only)").arg(root, QString::number(files.size())));
        for (const QString &file : files) {
            QString id, version, token;
            if (!readManifest(root + QLatin1Char('/') + file, &id, &version, &token)) {
                note(QStringLiteral("bar FAIL manifest: %1").arg(file));
            } else if (looksLikePackageName(id)) {
                mergeCandidate(candidates, id, version, token, QStringLiteral("bar"));
                note(QStringLiteral("candidate bar %1 v=%2 token=%3 file=%4")
                         .arg(id, version, orMark(token, "(none)"), file));
            } else {
                note(QStringLiteral("bar SKIP non-package name=%1 file=%2").arg(id, file));
            }
        }
    }
}

void InstalledApps::keepRecentInstalls()
{
    // Entries already in m_installed are skipped and the rest are indexed with source "registry";
    // confirmLivePackages removes an entry from m_recentInstalls when the probe rules it dead.
    for (auto it = m_recentInstalls.constBegin(); it != m_recentInstalls.constEnd(); ++it) {
        if (m_installed.contains(it.key()))
            continue;
        const Pkg &pkg = it.value();
        indexLive(pkg.packageId, pkg.version, pkg.packageIdToken, QStringLiteral("registry"), QString());
        note(QStringLiteral("KEEP session-install %1 (sandbox not listed yet)").arg(pkg.packageId));
    }
}
