// Reading what lies on the device: package files through the real unzip,
// installed folders, package files left behind, the registry, tree removal.
#include "installed/installedapps.h"

#include "barfixture.h"
#include "installedfixture.h"
#include "testdeviceroot.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

using MemberFiles = QMap<QString, QByteArray>;

class TestInstalledFiles : public QObject
{
    Q_OBJECT

private slots:
    void packageFileManifests();
    void hungUnzipIsStopped();
    void installedFolders_data();
    void installedFolders();
    void packageFilesOnDisk();
    void packageFileByToken();
    void registryAtStartUp();
    void registryUnreadableOrBroken_data();
    void registryUnreadableOrBroken();
    void markRemovedOfUnknownPackage();
    void removeTreeNeverFollowsLinks();
};

void TestInstalledFiles::packageFileManifests()
{
    TestDeviceRoot root;
    InstalledApps apps;
    const QString good = root.path("/var/android/good.bar");
    QVERIFY(makeBar(good, "Package-Name: com.example.a\r\nPackage-Id: gYABgA1\r\nPackage-Version: 1.0\r\n"
                          "Application-Version: 1.0.0.7\r\n",
                    {{"native/bar-descriptor.xml", barDescriptor("com.example.other", "9.9.9", "99")}}));
    QString id, version, token;
    QVERIFY(apps.readManifest(good, &id, &version, &token));
    QCOMPARE(id, QString("com.example.a"));
    QCOMPARE(version, QString("1.0.0.7"));
    QCOMPARE(token, QString("gYABgA1"));

    const QString noName = root.path("/var/android/noname.bar");
    QVERIFY(makeBar(noName, "Application-Version: 1.0\n"));
    QVERIFY(!apps.readManifest(noName, &id, &version));

    const QString noManifest = root.path("/var/android/nomanifest.bar");
    QVERIFY(makeBar(noManifest, "x"));
    QProcess zipDelete;
    zipDelete.start("zip", {"-q", "-d", noManifest, "META-INF/MANIFEST.MF"});
    QVERIFY(zipDelete.waitForFinished());
    QVERIFY(!apps.readManifest(noManifest, &id, &version));

    QVERIFY(root.writeFile("/var/android/notzip.bar", "Package-Name: com.example.fake\n"));
    QVERIFY(!apps.readManifest(root.path("/var/android/notzip.bar"), &id, &version));
    QVERIFY(!apps.readManifest(root.path("/var/android/missing.bar"), &id, &version));
}

void TestInstalledFiles::hungUnzipIsStopped()
{
    TestDeviceRoot root;
    QVERIFY(makeBar(root.path("/var/android/a.bar"), barManifest("com.example.a", "1.0.0.1")));
    // An unzip that never ends stands first in PATH.
    QVERIFY(root.writeFile("/fakebin/unzip", "#!/bin/sh\nexec sleep 30\n"));
    QFile::setPermissions(root.path("/fakebin/unzip"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", root.path("/fakebin").toLocal8Bit() + ":" + oldPath);
    InstalledApps apps;
    InstalledWaits waits = fastWaits();
    waits.unzipMs = 300;
    apps.setWaits(waits);
    QString id, version;
    const bool read = apps.readManifest(root.path("/var/android/a.bar"), &id, &version);
    qputenv("PATH", oldPath);
    QVERIFY(!read);
    QVERIFY(apps.readManifest(root.path("/var/android/a.bar"), &id, &version));
}

void TestInstalledFiles::installedFolders_data()
{
    QTest::addColumn<MemberFiles>("files");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("token");

    const QByteArray full = barManifest("com.example.a", "1.0.0.3", "gYABgA");
    const QByteArray noVersion = barManifest("com.example.a", "", "gYABgA");
    QTest::newRow("top manifest") << MemberFiles{{"META-INF/MANIFEST.MF", full}} << true << "com.example.a" << "1.0.0.3"
                                  << "gYABgA";
    QTest::newRow("native manifest") << MemberFiles{{"native/META-INF/MANIFEST.MF", full}} << true << "com.example.a"
                                     << "1.0.0.3" << "gYABgA";
    QTest::newRow("app/native manifest") << MemberFiles{{"app/native/META-INF/MANIFEST.MF", full}} << true
                                         << "com.example.a" << "1.0.0.3" << "gYABgA";
    QTest::newRow("manifest with a token-like name skipped")
        << MemberFiles{{"META-INF/MANIFEST.MF", barManifest("testDevX", "1.0")},
                 {"native/META-INF/MANIFEST.MF", full}}
        << true << "com.example.a" << "1.0.0.3" << "gYABgA";
    QTest::newRow("version from descriptor")
        << MemberFiles{{"META-INF/MANIFEST.MF", noVersion},
                 {"native/META-INF/MANIFEST.MF", barManifest("com.example.b", "7.7.7.7")},
                 {"native/bar-descriptor.xml", barDescriptor("com.example.zzz", "2.0.1", "12")}}
        << true << "com.example.a" << "2.0.1.12" << "gYABgA";
    QTest::newRow("descriptor build already in version")
        << MemberFiles{{"bar-descriptor.xml", barDescriptor("com.example.c", "2.0.1.12", "12")}} << true
        << "com.example.c" << "2.0.1.12" << "";
    QTest::newRow("descriptor without build")
        << MemberFiles{{"app/native/bar-descriptor.xml", barDescriptor("com.example.c", "3.0", "")}} << true
        << "com.example.c" << "3.0" << "";
    QTest::newRow("descriptor with id only")
        << MemberFiles{{"bar-descriptor.xml", barDescriptor("com.example.c", "", "")}} << true << "com.example.c" << ""
        << "";
    QTest::newRow("empty descriptor skipped")
        << MemberFiles{{"native/bar-descriptor.xml", "<application/>"},
                 {"bar-descriptor.xml", barDescriptor("com.example.d", "4.0", "1")}}
        << true << "com.example.d" << "4.0.1" << "";
    QTest::newRow("descriptor with token id skipped")
        << MemberFiles{{"native/bar-descriptor.xml", barDescriptor("testDevZ", "4.0", "1")},
                 {"bar-descriptor.xml", barDescriptor("com.example.e", "5.0", "2")}}
        << true << "com.example.e" << "5.0.2" << "";
    QTest::newRow("manifest without version and no descriptor") << MemberFiles{{"META-INF/MANIFEST.MF", noVersion}}
                                                                << true << "com.example.a" << "" << "gYABgA";
    QTest::newRow("nothing readable") << MemberFiles{{"readme.txt", "x"}} << false << "" << "" << "";
}

void TestInstalledFiles::installedFolders()
{
    QFETCH(MemberFiles, files);
    TestDeviceRoot root;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        QVERIFY(writeAppsManifest(root, "folder.gYABgX", it.value(), it.key()));
    InstalledApps apps;
    QString id = "stale", version = "stale", token = "stale";
    QTEST(apps.tryReadAppsManifest("folder.gYABgX", &id, &version, &token), "found");
    QTEST(id, "id");
    QTEST(version, "version");
    QTEST(token, "token");
}

void TestInstalledFiles::packageFilesOnDisk()
{
    TestDeviceRoot root;
    const QString older = root.path("/var/android/a-old.bar");
    const QString newer = root.path("/var/android/z-new.bar");
    QVERIFY(makeBar(newer, barManifest("com.example.A", "2.0.0.2")));
    QVERIFY(makeBar(older, barManifest("com.example.a", "1.0.0.1")));
    for (const auto &[path, secondsAgo] : {std::pair{older, 3600}, std::pair{newer, 60}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    QVERIFY(makeBar(root.path("/accounts/1000/shared/misc/.installer/a.bar"), barManifest("com.example.a", "3.0.0.3")));
    QVERIFY(makeBar(root.path("/accounts/1000/shared/misc/.installer/b.BAR"), barManifest("com.example.b", "5.0.0.5")));
    QVERIFY(makeBar(root.path("/var/android/noversion.bar"), barManifest("com.example.c", "")));
    QVERIFY(makeBar(root.path("/var/android/token.bar"), barManifest("testDevX", "1.0")));
    QVERIFY(makeBar(root.path("/var/android/notabar.zip"), barManifest("com.example.d", "1.0")));
    QVERIFY(QDir().mkpath(root.path("/var/android/folder.bar")));

    InstalledApps apps;
    const QVariantMap expected{{"com.example.a", "2.0.0.2"}, {"com.example.b", "5.0.0.5"}};
    QCOMPARE(apps.barVersionsOnDisk(), expected);
    QCOMPARE(apps.barOnDisk("COM.Example.a"),
             QVariantMap({{"version", "2.0.0.2"}, {"path", newer}, {"package_id", "COM.Example.a"}}));
    QCOMPARE(apps.barVersionOnDisk("com.example.b"), QString("5.0.0.5"));
    QVERIFY(apps.barOnDisk("com.example.c").isEmpty());
    QVERIFY(apps.barOnDisk("").isEmpty());

    // With the older file touched last, it wins.
    QFile f(older);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(apps.barVersionOnDisk("com.example.a"), QString("1.0.0.1"));
}

void TestInstalledFiles::packageFileByToken()
{
    TestDeviceRoot root;
    InstalledApps apps;
    apps.markInstalled("com.example.t", "1.0.0.1", "gYABgTok");
    QVERIFY(makeBar(root.path("/var/android/gYABgTok.bar"), barManifest("Com.Example.T", "4.0.0.4")));
    QVERIFY(makeBar(root.path("/var/android/other.bar"), barManifest("com.example.t", "9.0.0.9")));
    QCOMPARE(apps.barOnDisk("com.example.t"),
             QVariantMap({{"version", "4.0.0.4"},
                          {"path", root.path("/var/android/gYABgTok.bar")},
                          {"package_id", "Com.Example.T"}}));

    // The token's file naming another package falls back to the scan of all files.
    QVERIFY(makeBar(root.path("/var/android/gYABgTok.bar"), barManifest("com.example.other", "4.0.0.4")));
    QCOMPARE(apps.barOnDisk("com.example.t").value("version").toString(), QString("9.0.0.9"));
}

void TestInstalledFiles::registryAtStartUp()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile("/accounts/1000/shared/misc/Kestrova/installed.json", R"({
        "com.example.named": {"version": "1.0.0.1", "package_id_token": "gYABgN"},
        "Member.Name": {"package_id": "Com.Example.Real", "version": "2.0.0.2"},
        "testDevXYZ": {"version": "3.0"},
        "com.example.badid": {"package_id": "testDevABC"},
        "com.example.notanobject": 5
    })"));
    InstalledApps apps;
    QSignalSpy changed(&apps, &InstalledApps::changed);
    apps.bootstrap();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(apps.installedCount(), 3);
    QCOMPARE(apps.installedVersion("COM.EXAMPLE.NAMED"), QString("1.0.0.1"));
    QCOMPARE(apps.installedSet().value("com.example.named").packageIdToken, QString("gYABgN"));
    QCOMPARE(apps.installedSet().value("com.example.real").packageId, QString("Com.Example.Real"));
    QCOMPARE(apps.installedSet().value("com.example.real").source, QString("registry"));
    QVERIFY(apps.isInstalled("com.example.notanobject"));
    QVERIFY(!apps.isInstalled("testDevXYZ"));
    QVERIFY(apps.lastScanLog().isEmpty());
    QVERIFY(QFile::exists(root.path("/accounts/1000/shared/misc/Kestrova/.nomedia")));

    // markInstalled rewrites the registry; a new process reads it back.
    apps.markInstalled("com.example.new");
    QCOMPARE(changed.count(), 1);
    InstalledApps next;
    next.bootstrap();
    QCOMPARE(next.installedCount(), 4);
    QVERIFY(next.isInstalled("com.example.new"));
    QCOMPARE(next.installedVersion("com.example.new"), QString());
}

void TestInstalledFiles::registryUnreadableOrBroken_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{ not json");
    QTest::newRow("array") << QByteArray("[{\"package_id\": \"com.example.a\"}]");
}

void TestInstalledFiles::registryUnreadableOrBroken()
{
    QFETCH(QByteArray, content);
    TestDeviceRoot root;
    InstalledApps apps;
    apps.markInstalled("com.example.before"); // the set is not empty before the load
    const QString registry = root.path("/accounts/1000/shared/misc/Kestrova/installed.json");
    QFile::remove(registry);
    if (!content.isEmpty())
        QVERIFY(root.writeFile("/accounts/1000/shared/misc/Kestrova/installed.json", content));
    apps.bootstrap();
    QCOMPARE(apps.installedCount(), 0);
}

void TestInstalledFiles::markRemovedOfUnknownPackage()
{
    TestDeviceRoot root;
    InstalledApps apps;
    apps.markInstalled("com.example.kept", "1.0", "gYABgK");
    QVERIFY(root.writeFile("/accounts/1000/shared/misc/Kestrova/installed.json", "sentinel"));
    QSignalSpy changed(&apps, &InstalledApps::changed);
    apps.markRemoved("com.example.absent");
    apps.markRemoved("");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(root.readFile("/accounts/1000/shared/misc/Kestrova/installed.json"), QByteArray("sentinel"));

    apps.markRemoved("COM.example.KEPT");
    QCOMPARE(changed.count(), 1);
    QVERIFY(!apps.isInstalled("com.example.kept"));
    QCOMPARE(root.readFile("/accounts/1000/shared/misc/Kestrova/installed.json"), QByteArray("{}"));
}

void TestInstalledFiles::removeTreeNeverFollowsLinks()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile("/outside/keep.txt", "keep"));
    QVERIFY(root.writeFile("/tree/a/b/.hidden", "x"));
    QVERIFY(root.writeFile("/tree/file", "x"));
    QVERIFY(QFile::link(root.path("/outside"), root.path("/tree/a/linkdir")));
    QVERIFY(QFile::link(root.path("/outside/keep.txt"), root.path("/tree/linkfile")));
    removeTree(root.path("/tree"));
    QVERIFY(!QFileInfo::exists(root.path("/tree")));
    QCOMPARE(root.readFile("/outside/keep.txt"), QByteArray("keep"));

    // A link given as the tree itself is left alone.
    QVERIFY(QFile::link(root.path("/outside"), root.path("/toplink")));
    removeTree(root.path("/toplink"));
    QCOMPARE(root.readFile("/outside/keep.txt"), QByteArray("keep"));
    removeTree(root.path("/never-there"));
}

QTEST_GUILESS_MAIN(TestInstalledFiles)
#include "tst_installed_files.moc"
