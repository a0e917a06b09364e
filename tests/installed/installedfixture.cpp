#include "installedfixture.h"

#include "testdeviceroot.h"

#include <QDebug>
#include <QFile>

const char kRunsStandardInput[] = "exec /bin/sh -s\n";
const char kExitsWithoutRunning[] = "exit 0\n";

InstalledWaits fastWaits()
{
    InstalledWaits waits;
    waits.unzipMs = 5000;
    waits.elevStartMs = 2000;
    waits.versionRunMs = 5000;
    waits.probeRunMs = 5000;
    waits.markerPollMs = 5;
    return waits;
}

bool installElevationProgram(const TestDeviceRoot &root, const QString &devicePath, const QByteArray &body)
{
    if (!root.writeFile(devicePath, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(root.path(devicePath), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                            | QFileDevice::ExeOther);
}

bool writeAppsManifest(const TestDeviceRoot &root, const QString &folder, const QByteArray &manifest,
                       const QString &relativePath)
{
    return root.writeFile(QStringLiteral("/apps/%1/%2").arg(folder, relativePath), manifest);
}

bool containsInOrder(const QStringList &lines, const QStringList &expected)
{
    qsizetype from = 0;
    for (const QString &line : expected) {
        from = lines.indexOf(line, from);
        if (from < 0) {
            qWarning().noquote() << "missing or out of order:" << line;
            return false;
        }
        ++from;
    }
    return true;
}

QByteArray barDescriptor(const QString &id, const QString &versionNumber, const QString &buildId)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application>\n";
    if (!id.isEmpty())
        xml += "  <id>" + id.toUtf8() + "</id>\n";
    if (!versionNumber.isEmpty())
        xml += "  <versionNumber>" + versionNumber.toUtf8() + "</versionNumber>\n";
    if (!buildId.isEmpty())
        xml += "  <buildId>" + buildId.toUtf8() + "</buildId>\n";
    xml += "</application>\n";
    return xml;
}
