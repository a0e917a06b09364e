/*
 * Builds the inputs the installer tests share: catalog app records loaded through
 * Catalog::applyCatalog, options and scan waits with short timings, a temporary barinstall.sh
 * published through KESTROVA_ASSETS_DIR, and package bytes made by makeBar. It also turns the
 * installer's log text and QSignalSpy recordings into lists tests can compare. ScriptAssets
 * changes a process-wide environment variable while it lives, and its destructor puts back the
 * earlier value or unsets it.
 */
#include "installerfixture.h"

#include "barfixture.h"
#include "catalog/catalog.h"
#include "installer/installer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

const char kScriptSuccess[] = "echo \"Installing package\"\nsleep 0.3\necho \"result::success\"\nexit 0\n";
const char kScriptSuccessButExit1[] = "echo \"result::success\"\nexit 1\n";
const char kScriptSilentExit0[] = "exit 0\n";
const char kScriptCrash[] = "kill -SEGV $$\nsleep 5\n";
// The loop polls every 0.05 s at most 400 times, so it gives up after about 20 s, then prints the
// success line and exits 0 whether or not the release file appeared. Each of "$0" and the
// arguments goes on its own line of ran.
const char kScriptWaitsForRelease[] =
    "printf '%s\\n' \"$0\" \"$@\" >> \"$KESTROVA_DEVICE_ROOT/ran\"\n"
    "i=0\n"
    "while [ ! -e \"$KESTROVA_DEVICE_ROOT/release\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
    "echo result::success\n"
    "exit 0\n";

void setCatalogApps(Catalog &catalog, const QList<QVariantMap> &apps)
{
    QVariantList list;
    for (const QVariantMap &app : apps)
        list.append(app);
    catalog.applyCatalog(QVariantMap{{QStringLiteral("apps"), list}});
}

QVariantMap catalogApp(const QString &id, const QString &name, const QString &url, const QVariantMap &more)
{
    // The package_id is the id without hyphens, e.g. "my-app" gives "com.example.myapp";
    // QString(id) makes a copy, so remove() leaves id untouched.
    QVariantMap app{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("package_id"), QStringLiteral("com.example.") + QString(id).remove(QLatin1Char('-'))},
        {QStringLiteral("version"), QStringLiteral("1.0.0")},
        {QStringLiteral("build_id"), 1},
        {QStringLiteral("filename"), id + QStringLiteral(".bar")},
        {QStringLiteral("download_url"), url},
    };
    // insert replaces an existing key, so more can override any default above, such as version or
    // build_id.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        app.insert(it.key(), it.value());
    return app;
}

InstallerOptions fastOptions()
{
    InstallerOptions options;
    // Only these fields change; the rest keep the InstallerOptions defaults.
    options.localDeferMs = 1;
    options.manifestUnzipMs = 3000;
    return options;
}

InstalledWaits shortScanWaits()
{
    InstalledWaits waits;
    waits.unzipMs = 3000;
    waits.elevStartMs = 200;
    waits.versionRunMs = 500;
    waits.probeRunMs = 500;
    waits.markerPollMs = 10;
    waits.versionMarkerChecks = 3;
    waits.probeMarkerChecks = 3;
    return waits;
}

// The earlier value and whether it was set at all are captured in the initializer list, before
// qputenv overwrites them, so the destructor can tell an empty value from an unset one.
ScriptAssets::ScriptAssets(const QByteArray &scriptBody)
    : m_oldAssets(qgetenv("KESTROVA_ASSETS_DIR"))
    , m_hadAssets(qEnvironmentVariableIsSet("KESTROVA_ASSETS_DIR"))
{
    // The shebang is prepended, so scriptBody only holds shell commands.
    writeBytes(m_dir.filePath(QStringLiteral("barinstall.sh")), QByteArray("#!/bin/sh\n") + scriptBody);
    qputenv("KESTROVA_ASSETS_DIR", m_dir.path().toLocal8Bit());
}

ScriptAssets::~ScriptAssets()
{
    if (m_hadAssets)
        qputenv("KESTROVA_ASSETS_DIR", m_oldAssets);
    else
        qunsetenv("KESTROVA_ASSETS_DIR");
}

QStringList logLines(const Installer &installer)
{
    return installer.logText().split(QLatin1Char('\n'));
}

QList<QPair<bool, QString>> reports(const QSignalSpy &spy)
{
    QList<QPair<bool, QString>> out;
    // Takes the first two arguments of each emission, as a bool and a string.
    for (const QList<QVariant> &args : spy)
        out.append({args.at(0).toBool(), args.at(1).toString()});
    return out;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray packageBytes(const QByteArray &manifest)
{
    // The package is built in a throwaway folder; readAll copies the bytes into memory before dir
    // is removed at return, and an empty array means building or reading failed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.bar"));
    if (!makeBar(path, manifest, {{QStringLiteral("native/app.bin"), QByteArray(4096, 'x')}}))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first; the result is true only when the file opened and every
    // byte was written, and an existing file is truncated.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
