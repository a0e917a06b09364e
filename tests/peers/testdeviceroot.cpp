/*
 * Points the device-root environment variable at a fresh temporary directory for the life of one
 * object and restores the earlier environment afterwards. Helpers map absolute device paths under
 * that root, read and write files there, and pull messages out of the log.
 */
#include "testdeviceroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

TestDeviceRoot::TestDeviceRoot()
    : m_oldRoot(qgetenv("KESTROVA_DEVICE_ROOT"))
    , m_oldHome(qgetenv("KESTROVA_HOME"))
    , m_hadRoot(qEnvironmentVariableIsSet("KESTROVA_DEVICE_ROOT"))
    , m_hadHome(qEnvironmentVariableIsSet("KESTROVA_HOME"))
{
    qputenv("KESTROVA_DEVICE_ROOT", m_dir.path().toLocal8Bit());
    // Clearing the home variable makes the home path follow the root; the destructor restores it
    // only if it was set beforehand.
    qunsetenv("KESTROVA_HOME");
}

TestDeviceRoot::~TestDeviceRoot()
{
    if (m_hadRoot)
        qputenv("KESTROVA_DEVICE_ROOT", m_oldRoot);
    else
        qunsetenv("KESTROVA_DEVICE_ROOT");
    if (m_hadHome)
        qputenv("KESTROVA_HOME", m_oldHome);
}

QString TestDeviceRoot::home() const
{
    return path(QStringLiteral("/accounts/1000/appdata/com.fernquarry.kestrova.testDev_kestrova/data"));
}

QString TestDeviceRoot::path(const QString &absoluteDevicePath) const
{
    // Plain concatenation: with root /tmp/abc, path("/apps") gives /tmp/abc/apps, so the argument
    // is expected to begin with a slash.
    return m_dir.path() + absoluteDevicePath;
}

bool TestDeviceRoot::writeFile(const QString &absoluteDevicePath, const QByteArray &bytes) const
{
    const QString full = path(absoluteDevicePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray TestDeviceRoot::readFile(const QString &absoluteDevicePath) const
{
    QFile f(path(absoluteDevicePath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TestDeviceRoot::appLogMessages() const
{
    QStringList messages;
    const QByteArray log = readFile(QStringLiteral("/accounts/1000/shared/misc/Fernquarry/kestrova.log"));
    for (const QByteArray &line : log.split('\n')) {
        // Lines of 20 characters or fewer hold no message and are skipped.
        if (line.size() > 20) // "yyyy-MM-dd hh:mm:ss " comes first
            messages << QString::fromUtf8(line.mid(20));
    }
    return messages;
}

int countStartingWith(const QStringList &lines, const QString &prefix)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
}
