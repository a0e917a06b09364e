// The registry when the device refuses writes: a full disk while it is
// rewritten, and a folder that cannot be written at all.
#include "barfixture.h"
#include "filesizelimit.h"
#include "installed/installedapps.h"
#include "installedfixture.h"
#include "testdeviceroot.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

namespace {
const char kRegistry[] = "/accounts/1000/shared/misc/Kestrova/installed.json";

// A registry of count packages, com.example.app0 ... (about 80 bytes each).
QByteArray registryOf(int count)
{
    QByteArray json = "{";
    for (int i = 0; i < count; ++i) {
        json += (i ? ",\n" : "\n") + QByteArray("\"com.example.app") + QByteArray::number(i)
                + "\": {\"version\": \"1.0.0." + QByteArray::number(i) + "\", \"package_id_token\": \"gYABg"
                + QByteArray::number(i) + "\"}";
    }
    return json + "\n}\n";
}
} // namespace

class TestInstalledFaults : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsTheRegistryWhole();
    void unwritableFolderScanAnswersFromMemory();
};

// The registry is rewritten on every install: a write cut short by a full
// disk must leave the previous registry as it was, not a truncated one.
void TestInstalledFaults::fullDiskKeepsTheRegistryWhole()
{
    TestDeviceRoot root;
    const QByteArray before = registryOf(60);
    QVERIFY(root.writeFile(kRegistry, before));
    InstalledApps apps;
    apps.bootstrap();
    QCOMPARE(apps.installedCount(), 60);
    {
        FileSizeLimit full(1024);
        apps.markInstalled("com.example.new", "2.0.0.1");
    }
    QVERIFY(apps.isInstalled("com.example.new"));
    QCOMPARE(root.readFile(kRegistry), before);
    QVERIFY(QDir(root.path("/accounts/1000/shared/misc/Kestrova")).entryList({"installed.json?*"}).isEmpty());

    // The next install, with room again, writes everything known.
    apps.markInstalled("com.example.later");
    InstalledApps next;
    next.bootstrap();
    QCOMPARE(next.installedCount(), 62);
    QVERIFY(next.isInstalled("com.example.new"));
}

// Root ignores permission bits, so as root a folder stands where the registry
// file should be: every write to it fails as in a read-only folder.
void TestInstalledFaults::unwritableFolderScanAnswersFromMemory()
{
    TestDeviceRoot root;
    QVERIFY(writeAppsManifest(root, "com.example.seen.gYABgS", barManifest("com.example.seen", "1.0.0.1")));
    InstalledApps apps;
    apps.setWaits(fastWaits());
    apps.markInstalled("com.example.justinstalled", "3.0.0.1");
    const QString registry = root.path(kRegistry);
    const QString folder = QFileInfo(registry).absolutePath();
    const QByteArray saved = root.readFile(kRegistry);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        QVERIFY(QFile::remove(registry));
        QVERIFY(QDir().mkpath(registry));
    } else {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }

    apps.refresh();
    QVERIFY(!apps.scanning());
    QVERIFY(apps.isInstalled("com.example.seen"));
    QVERIFY(apps.isInstalled("com.example.justinstalled"));
    QCOMPARE(apps.installedVersion("com.example.justinstalled"), QString("3.0.0.1"));
    apps.markInstalled("com.example.another");
    QVERIFY(apps.isInstalled("com.example.another"));

    if (asRoot) {
        QVERIFY(QFileInfo(registry).isDir());
    } else {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(root.readFile(kRegistry), saved);
    }
}

QTEST_MAIN(TestInstalledFaults)
#include "tst_installed_faults.moc"
