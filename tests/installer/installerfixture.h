#pragma once

#include "installed/installedwaits.h"
#include "installer/installeroptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class Catalog;
class Installer;
class QSignalSpy;

// The catalog holds exactly these app records (no categories).
void setCatalogApps(Catalog &catalog, const QList<QVariantMap> &apps);
// An app record whose package is fetched from url; more adds or replaces keys.
QVariantMap catalogApp(const QString &id, const QString &name, const QString &url,
                       const QVariantMap &more = QVariantMap());

// Waits short enough that no test sits through the real ones.
InstallerOptions fastOptions();
// Installed-app scans in a device root without elevation programs, quickly.
InstalledWaits shortScanWaits();

// A packaged install script: a temporary assets folder holding barinstall.sh
// with the given body, used as KESTROVA_ASSETS_DIR while the object lives.
class ScriptAssets
{
public:
    explicit ScriptAssets(const QByteArray &scriptBody);
    ~ScriptAssets();
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldAssets;
    bool m_hadAssets;
};

// Scripts for the install stage.
extern const char kScriptSuccess[];          // prints the progress and success lines, exits 0
extern const char kScriptSuccessButExit1[];  // prints the success line, exits 1
extern const char kScriptSilentExit0[];      // prints nothing, exits 0
extern const char kScriptCrash[];            // killed by a signal
// Waits (at most 20 s) until the file named by $KESTROVA_DEVICE_ROOT/release
// exists, records "$0" and its argument in $KESTROVA_DEVICE_ROOT/ran, prints success.
extern const char kScriptWaitsForRelease[];

// The installer's on-screen log, one entry per line.
QStringList logLines(const Installer &installer);
// (ok, message) of every emission recorded by a spy on finished or queueIdle.
QList<QPair<bool, QString>> reports(const QSignalSpy &spy);

QString sha256Hex(const QByteArray &bytes);
// A package file (zip with a manifest) with the given manifest lines.
QByteArray packageBytes(const QByteArray &manifest);
bool writeBytes(const QString &path, const QByteArray &bytes);
