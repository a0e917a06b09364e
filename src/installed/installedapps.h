#pragma once

#include "installed/installedpkg.h"
#include "installed/installedwaits.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Package ids starting with these are never probed with elevated rights.
bool skipElevFolder(const QString &name);
// Value of the first <tag> element found by plain text search, trimmed; empty when absent.
QString xmlTag(const QByteArray &xml, const QString &tag);
// Deletes a folder with everything in it; symbolic links are removed, never followed.
void removeTree(const QString &path);

// Knows which packages are installed and at which version: /apps folders,
// package files left on the device, its registry file and elevated probes.
// A package counts as installed only when seen live. Main thread only.
class InstalledApps : public QObject
{
    Q_OBJECT

public:
    using Pkg = InstalledPkg;

    explicit InstalledApps(QObject *parent = nullptr);

    // Text rules for package ids, tokens and folder names.
    static bool tokenLooksLikePackageId(const QString &text);
    static bool looksLikePackageName(const QString &text);
    static bool isSafeToken(const QString &text);
    static bool folderMatchesToken(const QString &folder, const QString &token);
    static int buildIdFromVersion(const QString &version, int fallback);

    // Manifest text: true when a package id was found.
    static bool parseManifest(const QByteArray &text, QString *packageId, QString *version,
                              QString *token = nullptr);
    // The manifest of a package file, read with `unzip -p` within the unzip wait.
    bool readManifest(const QString &barPath, QString *packageId, QString *version,
                      QString *token = nullptr) const;
    // Package id, version and token of an installed folder (name relative to /apps).
    bool tryReadAppsManifest(const QString &folder, QString *packageId, QString *version,
                             QString *token) const;
    // Package id and token of an /apps folder name, helped by the package-file
    // records of the scan in progress and the installed set.
    void splitAppsFolder(const QString &folder, QString *packageId, QString *token,
                         const PkgMap &barRecords) const;

    Q_INVOKABLE QString compareToCatalog(const QString &packageId, const QString &catalogVersion,
                                         int catalogBuildId) const;
    Q_INVOKABLE QString storeAction(const QString &packageId, const QString &catalogVersion,
                                    int catalogBuildId) const;

    Q_INVOKABLE void markInstalled(const QString &packageId, const QString &version = QString(),
                                   const QString &packageIdToken = QString());
    Q_INVOKABLE void markRemoved(const QString &packageId);
    Q_INVOKABLE bool isInstalled(const QString &packageId) const;
    Q_INVOKABLE QString installedVersion(const QString &packageId) const;
    Q_INVOKABLE QVariantMap barOnDisk(const QString &packageId) const;
    Q_INVOKABLE QString barVersionOnDisk(const QString &packageId) const;
    Q_INVOKABLE QVariantMap barVersionsOnDisk() const;
    Q_INVOKABLE QString lastScanLog() const { return m_lastScanLog; }
    Q_INVOKABLE int installedCount() const { return m_installed.size(); }

    // Files of the service.
    static QString kestrovaDir();
    static QString registryPath();
    static QString scanLogPath();

    // Elevation programs, in the order they are tried (under the device root).
    QStringList qexecCandidates() const;
    // This application's own sandbox folder name under /appdata/, or empty.
    QString selfSandboxFolder() const;

    // Read-only views for callers and tests.
    const PkgMap &installedSet() const { return m_installed; }
    const PkgMap &recentInstalls() const { return m_recentInstalls; }
    QStringList scanNotes() const { return m_notes; }
    QString elevationProgramUsed() const { return m_elevUsed; }
    bool scanning() const { return m_scanning; }

    InstalledWaits waits() const { return m_waits; }
    void setWaits(const InstalledWaits &waits) { m_waits = waits; }

    // Scan steps with elevated rights; public so they can be driven one by one.
    void fillLiveVersionsElevated();
    void confirmLivePackages(const PkgMap &candidates);
    bool probeSandboxesViaSharedFile(const QStringList &tokens, QMap<QString, bool> *live,
                                     QStringList *names = nullptr);

public slots:
    // Provisional installed set from the registry file; no notes, no save, no signal.
    void bootstrap();
    // Full scan. Called while a scan is paused (it lets events run), the call is
    // remembered and one more scan runs as soon as the current one has ended.
    void refresh();
    // Two rescans, 4 s and 10 s from now (independent timers, nothing merged).
    void refreshSoon();

signals:
    void changed();

private:
    void runScan();
    void note(const QString &text);
    void indexLive(const QString &packageId, const QString &version, const QString &token,
                   const QString &source, const QString &folder);
    static void mergeCandidate(PkgMap *map, const QString &packageId, const QString &version,
                               const QString &token, const QString &source);

    PkgMap scanVarAndroidMeta();
    void scanAppsFolders(const PkgMap &barRecords);
    void applyBarMeta(const PkgMap &barRecords);
    void addRegistryCandidates(PkgMap *candidates);
    void addBarCandidates(PkgMap *candidates);
    void keepRecentInstalls();
    void saveRegistry() const;
    void dumpCollectedList();
    void collectBarVersionsFromFs(QMap<QString, QString> *versions,
                                  QMap<QString, QString> *paths) const;

    PkgMap m_installed;
    QMap<QString, QString> m_folderVersions;
    PkgMap m_recentInstalls;
    QString m_lastScanLog;
    QStringList m_notes;
    QString m_elevUsed;
    InstalledWaits m_waits;
    bool m_scanning = false;
    bool m_rescanPending = false;
};
