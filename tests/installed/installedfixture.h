#pragma once

#include "installed/installedwaits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TestDeviceRoot;

// Waits short enough that no test sits through a real elevation timeout.
InstalledWaits fastWaits();

// An elevation program under the device root ("/bin/__apps", ...) made of a shell body.
bool installElevationProgram(const TestDeviceRoot &root, const QString &devicePath, const QByteArray &body);
// Runs what it reads on standard input, like a working elevation program.
extern const char kRunsStandardInput[];
// Exits at once without reading anything.
extern const char kExitsWithoutRunning[];

// An installed folder /apps/<folder> with a manifest at <relative path>.
bool writeAppsManifest(const TestDeviceRoot &root, const QString &folder, const QByteArray &manifest,
                       const QString &relativePath = QStringLiteral("META-INF/MANIFEST.MF"));
// Whether every expected line occurs in lines, in this order (others may lie between).
bool containsInOrder(const QStringList &lines, const QStringList &expected);

// The whole text of a bar-descriptor.xml.
QByteArray barDescriptor(const QString &id, const QString &versionNumber, const QString &buildId);
