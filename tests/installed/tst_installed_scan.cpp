// The full scan on device roots built from real fixtures: /apps folders,
// zip-built package files, registry files, and the version step run through
// fake elevation programs.
#include "installed/installedapps.h"

#include "barfixture.h"
#include "installedfixture.h"
#include "testdeviceroot.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The path is relative to the test device root and is always read through root.readFile or
// root.path.
const char kRegistry[] = "/accounts/1000/shared/misc/Kestrova/installed.json";

// Shows the elevated view of /apps: each folder's "elevated.MF" replaces its
// manifest before the script runs, and every call and script is kept.
const char kElevatedView[] = "r=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
                             "echo call >> \"$r/elev-calls\"\n"
                             "cp \"$r/accounts/1000/shared/misc/Kestrova/.x/s\" \"$r/seen-script\" 2>/dev/null\n"
                             "for f in \"$r\"/apps/*/elevated.MF; do\n"
                             "  [ -f \"$f\" ] && cp \"$f\" \"$(dirname \"$f\")/META-INF/MANIFEST.MF\"\n"
                             "done\n"
                             "exec /bin/sh -s\n";

// Each service gets the short test waits before any scan starts.
InstalledApps *newService(QObject *parent = nullptr)
{
    auto *apps = new InstalledApps(parent);
    apps->setWaits(fastWaits());
    return apps;
}
} // namespace

class TestInstalledScan : public QObject
{
    Q_OBJECT

private slots:
    void versionFromLeftoverPackageFile();
    void leftoverPackageNeverInstalled();
    void emptyScanLogAndEmptyRegistry();
    void markInstalledSurvivesNextScan();
    void fallbackConfirmsAndDropsCandidates();
    void registryNotesInFallback();
    void refreshDuringPausedScanRunsAfterIt();
    void refreshSoonRescansTwice();
    void directFoldersAndSplitNames();
    void versionsFilledElevatedThenCached();
    void versionScriptCapAndUnsafeFolders();
    void noVersionStepWhenAllKnown();
};

void TestInstalledScan::versionFromLeftoverPackageFile()
{
    TestDeviceRoot root;
    // The /apps manifest has no version and no token. Both come from the leftover package file,
    // whose token also matches the folder's tail.
    QVERIFY(writeAppsManifest(root, "com.example.notes.gYABgAbC", barManifest("com.example.notes", "")));
    QVERIFY(makeBar(root.path("/var/android/notes.bar"), barManifest("com.example.notes", "1.2.0.3", "gYABgAbC")));
    QScopedPointer<InstalledApps> apps(newService());
    QSignalSpy changed(apps.data(), &InstalledApps::changed);
    apps->refresh();
    // One refresh emits changed exactly once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(apps->installedCount(), 1);
    const InstalledPkg pkg = apps->installedSet().value("com.example.notes");
    QCOMPARE(pkg.version, QString("1.2.0.3"));
    // The package-file data only fills in missing fields: the source stays "apps" and the folder
    // stays the /apps folder.
    QCOMPARE(pkg.source, QString("apps"));
    QCOMPARE(pkg.folder, QString("com.example.notes.gYABgAbC"));
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"direct /var/android: 1 .bar (meta only, not installed)",
                             "var_android meta com.example.notes v=1.2.0.3 token=gYABgAbC file=notes.bar",
                             "direct /var/android: 1 bar metas", "after direct /var/android meta: 1",
                             "direct /apps: 1 folders",
                             "apps com.example.notes v=? token=gYABgAbC folder=com.example.notes.gYABgAbC via=folder",
                             "direct /apps: indexed 1 packages", "after direct /apps: 1",
                             "bar meta fill com.example.notes v=1.2.0.3 token=gYABgAbC",
                             "bar meta: applied=1 leftover=0"}));
    // /apps is not empty, so the registry-and-probe fallback never runs.
    QVERIFY(!apps->scanNotes().contains(QString::fromUtf8("direct sources empty \xe2\x80\x94 fallback registry + elev probe")));
    // Installed build 3 is below catalog build 4, so the action is update.
    QCOMPARE(apps->storeAction("com.example.notes", "1.2.0", 4), QString("update"));
}

void TestInstalledScan::leftoverPackageNeverInstalled()
{
    TestDeviceRoot root;
    QVERIFY(writeAppsManifest(root, "com.example.a.gYABgA", barManifest("com.example.a", "1.0.0.1", "gYABgA")));
    QVERIFY(makeBar(root.path("/var/android/b.bar"), barManifest("com.example.b", "2.0.0.2", "gYABgB")));
    // c.bar carries an older version of com.example.a. The version read from the live payload
    // wins, so nothing is applied from c.bar.
    QVERIFY(makeBar(root.path("/var/android/c.bar"), barManifest("com.example.a", "0.9.0.1", "gYABgA")));
    // d.bar is skipped because its name looks like a token. e.bar is not a zip, so its manifest
    // read fails. That leaves 2 package-file records: b and c.
    QVERIFY(makeBar(root.path("/var/android/d.bar"), barManifest("testDevNotAName", "1.0")));
    QVERIFY(root.writeFile("/var/android/e.bar", "not a zip"));
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    // A package that exists only as a package file is logged as leftover and never counted as
    // installed.
    QVERIFY(!apps->isInstalled("com.example.b"));
    QCOMPARE(apps->installedVersion("com.example.a"), QString("1.0.0.1"));
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"var_android SKIP name=testDevNotAName file=d.bar", "var_android FAIL manifest: e.bar",
                             "direct /var/android: 2 bar metas",
                             "apps com.example.a v=1.0.0.1 token=gYABgA folder=com.example.a.gYABgA via=payload",
                             "leftover BAR (not installed) com.example.b v=2.0.0.2",
                             "bar meta: applied=0 leftover=1"}));
    QCOMPARE(apps->installedCount(), 1);
}

void TestInstalledScan::emptyScanLogAndEmptyRegistry()
{
    TestDeviceRoot root;
    QScopedPointer<InstalledApps> apps(newService());
    QSignalSpy changed(apps.data(), &InstalledApps::changed);
    apps->refresh();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(apps->installedCount(), 0);
    // A scan that finds nothing still writes an empty JSON object to the registry.
    QCOMPARE(root.readFile(kRegistry), QByteArray("{}"));

    const QString service = root.path("/accounts/1000/shared/misc/Kestrova");
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString home = root.home();
    QStringList expected{
        "=== InstalledApps scan (0 packages) ===",
        "registry file: " + service + "/installed.json",
        "log file: " + root.path("/accounts/1000/shared/misc/Fernquarry/kestrova-scan.log"),
        "policy: INSTALLED only if Direct /apps; version from live payload (leftover /var/android BAR is not installed)",
        "",
        "--- raw findings ---",
        "--- scan start ---",
        "policy: INSTALLED only if Direct /apps; version from live payload, leftover /var/android BAR is fallback only",
        "direct /var/android: missing",
        "direct /var/android: 0 bar metas",
        "after direct /var/android meta: 0",
        "direct /apps: missing",
        "direct /apps: indexed 0 packages",
        "after direct /apps: 0",
        "bar meta: applied=0 leftover=0",
        QString::fromUtf8("direct sources empty \xe2\x80\x94 fallback registry + elev probe"),
        "registry: missing/unreadable " + service + "/installed.json",
        "bar root MISSING: " + root.path("/var/android"),
        "bar root MISSING: " + root.path("/accounts/1000/shared/misc/.installer"),
        "self: folder=com.fernquarry.kestrova.testDev_kestrova appDir=" + appDir + " home=" + home,
        "probe: script=" + service + "/probe_sandboxes.sh"};
    // The elevation programs are tried in this order and all are missing. The probe then runs with
    // plain sh, which is what elevationProgramUsed reports.
    for (const char *program : {"/bin/__apps", "/q/__upd", "/bin/__upd", "/bin/__pps", "/bin/__android_install"})
        expected << "probe: skip missing " + root.path(program);
    // The 24 bytes are "LIST_MISSING\n" (13) and "PROBE_DONE\n" (11). The snippet shows them
    // joined with "|".
    expected << "probe: direct sh exit=0 exists_done=yes"
             << "probe: elevated launch ok (qexec=(direct sh))"
             << "probe file: 0 LIVE lines, 0 DEAD lines, bytes=24"
             << "probe snippet: LIST_MISSING|PROBE_DONE|"
             << "self sandbox folder: com.fernquarry.kestrova.testDev_kestrova"
             << "self app dir exists: " + appDir
             << "probe: could not validate elev results"
             << QString::fromUtf8("WARN: sandbox probe infrastructure failed \xe2\x80\x94 not marking all dead")
             << "WARN: leaving installed set empty rather than trusting BAR residue"
             << "summary: candidates=0 live=0 dead=0 unknown=0 no-token=0 probeOk=no"
             << "after sandbox confirm: 0 installed"
             << ""
             << "--- final collected list (live only) ---"
             << QString::fromUtf8("(empty \xe2\x80\x94 nothing confirmed live)")
             << "=== end InstalledApps scan ===";
    QCOMPARE(apps->lastScanLog().split('\n'), expected);
    // The log file holds the same lines as lastScanLog, plus a trailing newline.
    QCOMPARE(root.readFile("/accounts/1000/shared/misc/Fernquarry/kestrova-scan.log"),
             expected.join('\n').toUtf8() + '\n');
    QCOMPARE(apps->elevationProgramUsed(), QString("(direct sh)"));
}

void TestInstalledScan::markInstalledSurvivesNextScan()
{
    TestDeviceRoot root;
    QScopedPointer<InstalledApps> apps(newService());
    QSignalSpy changed(apps.data(), &InstalledApps::changed);
    // markInstalled emits changed at once. The set key is lower-cased, while the registry keeps
    // the id as written.
    apps->markInstalled("com.example.Fresh");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(apps->installedSet().value("com.example.fresh").version, QString());
    QVERIFY(root.readFile(kRegistry).contains("\"com.example.Fresh\""));

    apps->refresh();
    QVERIFY(apps->isInstalled("COM.EXAMPLE.FRESH"));
    QCOMPARE(apps->installedSet().value("com.example.fresh").source, QString("registry"));
    // With no token the probe cannot check the package. It is kept only as a session install made
    // by this run.
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"candidate registry com.example.Fresh v=? token=(none)",
                             QString::fromUtf8("probe SKIP com.example.Fresh \xe2\x80\x94 no safe token"),
                             "summary: candidates=1 live=0 dead=0 unknown=0 no-token=1 probeOk=no",
                             "after sandbox confirm: 0 installed",
                             "KEEP session-install com.example.Fresh (sandbox not listed yet)"}));
    QVERIFY(apps->lastScanLog().contains("01. com.example.Fresh\n    version: (unknown)\n    source:  registry\n="));

    // Removed by hand, it comes back at the next scan: this run installed it.
    apps->markRemoved("com.example.fresh");
    QVERIFY(!apps->isInstalled("com.example.fresh"));
    apps->refresh();
    QVERIFY(apps->isInstalled("com.example.fresh"));
}

// com.example.gone is a session install with a token. It is still dropped once the probe reports
// it dead, unlike a session install without a token.
void TestInstalledScan::fallbackConfirmsAndDropsCandidates()
{
    TestDeviceRoot root;
    QScopedPointer<InstalledApps> apps(newService());
    apps->markInstalled("com.example.gone", "1.0.0.1", "gYABgGone");
    QVERIFY(root.writeFile(kRegistry, R"({"com.example.live": {"package_id": "com.example.live", "version": "1.0.0.1",
        "package_id_token": "gYABgLive"}, "com.example.gone": {"version": "1.0.0.1", "package_id_token": "gYABgGone"}})"));
    // A file under the live token's appdata folder is what makes that token probe as live.
    QVERIFY(root.writeFile("/accounts/1000/appdata/gYABgLive/data/settings.ini", "x"));
    // A package file updates the registry's version, and the .installer root adds a candidate.
    QVERIFY(makeBar(root.path("/var/android/live.bar"), barManifest("com.example.live", "1.0.0.5", "gYABgLive")));
    QVERIFY(makeBar(root.path("/accounts/1000/shared/misc/.installer/x.bar"),
                    barManifest("com.example.extra", "", "testDevExtra")));
    apps->refresh();

    const InstalledPkg live = apps->installedSet().value("com.example.live");
    QCOMPARE(live.source, QString("sandbox"));
    QCOMPARE(live.version, QString("1.0.0.5"));
    QCOMPARE(live.packageIdToken, QString("gYABgLive"));
    QVERIFY(!apps->isInstalled("com.example.gone"));
    QVERIFY(!apps->recentInstalls().contains("com.example.gone"));
    QVERIFY(!apps->isInstalled("com.example.extra"));
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"leftover BAR (not installed) com.example.live v=1.0.0.5",
                             "candidate bar com.example.live v=1.0.0.5 token=gYABgLive file=live.bar",
                             "candidate bar com.example.extra v= token=testDevExtra file=x.bar",
                             "probe: elevated launch ok (qexec=(direct sh))",
                             "probe file: 1 LIVE lines, 2 DEAD lines, bytes=67",
                             "appdata/apps list: 1 names", "self listed in appdata dump: no",
                             "DEAD com.example.extra token=testDevExtra via=dir-list-miss",
                             "DEAD com.example.gone token=gYABgGone via=dir-list-miss",
                             "LIVE com.example.live v=1.0.0.5 token=gYABgLive via=probe-live",
                             "summary: candidates=3 live=1 dead=2 unknown=0 no-token=0 probeOk=yes",
                             "after sandbox confirm: 1 installed"}));
    // No candidate is kept as a session install: each one got a LIVE or DEAD verdict.
    for (const QString &n : apps->scanNotes())
        QVERIFY2(!n.startsWith("KEEP"), qPrintable(n));
    // The registry is rewritten after the scan: the confirmed entry stays and the dead one is
    // removed.
    QVERIFY(root.readFile(kRegistry).contains("gYABgLive"));
    QVERIFY(!root.readFile(kRegistry).contains("gYABgGone"));
}

void TestInstalledScan::registryNotesInFallback()
{
    TestDeviceRoot root;
    QVERIFY(root.writeFile(kRegistry, R"({"Member.Named": {"version": "2.0"}, "testDevXYZ": {"version": "1"},
        "com.example.x": {"package_id": "testDevBad"}})"));
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    // Keys are visited in QJsonObject order, which is sorted: "Member.Named", "com.example.x",
    // "testDevXYZ". An entry is skipped when its package_id (or, without one, its key) looks like
    // a token.
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"candidate registry Member.Named v=2.0 token=(none)",
                             "registry SKIP key=com.example.x pkg=testDevBad", "registry SKIP key=testDevXYZ pkg=testDevXYZ",
                             "registry: loaded 1 candidate entries"}));

    // A JSON array is not an object, so it is a parse error, and the registry is reset to "{}".
    QVERIFY(root.writeFile(kRegistry, "[1,2]"));
    apps->refresh();
    QVERIFY(apps->scanNotes().contains("registry: parse error"));
    QCOMPARE(root.readFile(kRegistry), QByteArray("{}"));
}

void TestInstalledScan::refreshDuringPausedScanRunsAfterIt()
{
    TestDeviceRoot root;
    for (int i = 0; i < 8; ++i) {
        const QString id = QString("com.example.p%1").arg(i);
        QVERIFY(writeAppsManifest(root, id + ".gYABgP" + QString::number(i), barManifest(id, "1.0.0.1")));
    }
    QScopedPointer<InstalledApps> apps(newService());
    QSignalSpy changed(apps.data(), &InstalledApps::changed);
    int scansSeenRunning = 0;
    // Both arrive while the first scan lets events run.
    QTimer::singleShot(0, apps.data(), [&] {
        scansSeenRunning += apps->scanning() ? 1 : 0;
        apps->refresh();
        apps->refresh();
        apps->markInstalled("com.example.during", "3.0.0.3");
    });
    apps->refresh();
    QCOMPARE(scansSeenRunning, 1);
    // Both refresh calls made during the scan fold into one later scan. markInstalled emits
    // changed at once, before the first scan ends.
    QCOMPARE(changed.count(), 2); // markInstalled, then the end of the first scan
    QVERIFY(apps->isInstalled("com.example.during"));
    QTRY_COMPARE(changed.count(), 3); // exactly one more scan for both calls
    QTest::qWait(50);
    QCOMPARE(changed.count(), 3);
    QVERIFY(!apps->scanning());
    QVERIFY(apps->scanNotes().contains("KEEP session-install com.example.during (sandbox not listed yet)"));
    // The 8 /apps packages plus the session install, which is kept because no appdata list
    // confirms it.
    QCOMPARE(apps->installedCount(), 9);
}

void TestInstalledScan::refreshSoonRescansTwice()
{
    TestDeviceRoot root;
    QScopedPointer<InstalledApps> apps(newService());
    InstalledWaits waits = apps->waits();
    waits.rescanSoonFirstMs = 20;
    waits.rescanSoonSecondMs = 200;
    apps->setWaits(waits);
    QSignalSpy changed(apps.data(), &InstalledApps::changed);
    apps->refreshSoon();
    // Each refreshSoon call schedules two scans, at the first and second wait. Two calls give four
    // scans, and the extra wait shows no fifth one.
    apps->refreshSoon(); // nothing is merged: four scans
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE(changed.count(), 4);
    QTest::qWait(100);
    QCOMPARE(changed.count(), 4);
}

void TestInstalledScan::directFoldersAndSplitNames()
{
    TestDeviceRoot root;
    QVERIFY(QDir().mkpath(root.path("/apps/com.example.bare")));
    QVERIFY(QDir().mkpath(root.path("/apps/just-a-folder")));
    QVERIFY(QDir().mkpath(root.path("/apps/.hidden.gYABgH")));
    QVERIFY(QDir().mkpath(root.path("/apps/com.example.viabar.v2")));
    QVERIFY(writeAppsManifest(root, "com.example.desc.testDevD", barDescriptor("com.example.desc", "2.0.1", "12"),
                              "native/bar-descriptor.xml"));
    QVERIFY(makeBar(root.path("/var/android/viabar.bar"), barManifest("com.example.viabar", "5.0.0.5", "gYABgVia")));
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    // The dot-led folder is not among the 4 counted. A folder with no manifest still gives a
    // package when its name parses, and "just-a-folder" does not.
    QVERIFY(containsInOrder(apps->scanNotes(),
                            {"direct /apps: 4 folders",
                             "apps com.example.bare v=? token=(none) folder=com.example.bare via=folder",
                             "apps com.example.desc v=2.0.1.12 token=testDevD folder=com.example.desc.testDevD via=payload",
                             "apps com.example.viabar v=? token=gYABgVia folder=com.example.viabar.v2 via=folder",
                             "apps SKIP unparsed folder=just-a-folder", "direct /apps: indexed 3 packages",
                             "bar meta fill com.example.viabar v=5.0.0.5 token=gYABgVia"}));
    QCOMPARE(apps->installedVersion("com.example.viabar"), QString("5.0.0.5"));
    // viabar's version and token come from the package file, matched by id prefix. The folder
    // stays the /apps one.
    QCOMPARE(apps->installedSet().value("com.example.viabar").folder, QString("com.example.viabar.v2"));
    QCOMPARE(apps->installedCount(), 3);
}

void TestInstalledScan::versionsFilledElevatedThenCached()
{
    TestDeviceRoot root;
    QVERIFY(installElevationProgram(root, "/bin/__apps", kElevatedView));
    // The store sees no version; the elevated view does.
    QVERIFY(writeAppsManifest(root, "com.example.a.gYABgA", barManifest("com.example.a", "")));
    // The elevated copy also carries a new token, and it replaces the token from the folder name.
    QVERIFY(writeAppsManifest(root, "com.example.a.gYABgA", barManifest("com.example.a", "1.0.0.7", "gYABgA2"),
                              "elevated.MF"));
    QVERIFY(writeAppsManifest(root, "com.example.b.gYABgB", barManifest("com.example.b", "")));
    QVERIFY(writeAppsManifest(root, "com.example.b.gYABgB", barManifest("com.example.b", "2.0.0.2"),
                              "native/META-INF/MANIFEST.MF"));
    // Only the first manifest without a version is read, and the elevated copy of b has none either.
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    QCOMPARE(apps->installedVersion("com.example.a"), QString("1.0.0.7"));
    QCOMPARE(apps->installedSet().value("com.example.a").packageIdToken, QString("gYABgA2"));
    QCOMPARE(apps->installedVersion("com.example.b"), QString());
    // Only a got a version from the elevated step. The working directory is removed afterwards,
    // and the step ran the program once.
    QVERIFY(apps->scanNotes().contains("on-device versions filled=1 cached=0"));
    QVERIFY(!QFileInfo::exists(root.path("/accounts/1000/shared/misc/Kestrova/.x")));
    QCOMPARE(root.readFile("/elev-calls"), QByteArray("call\n"));

    // The elevated view is gone again; the next scan takes a's version from the cache.
    QVERIFY(writeAppsManifest(root, "com.example.a.gYABgA", barManifest("com.example.a", "")));
    QFile::remove(root.path("/apps/com.example.a.gYABgA/elevated.MF"));
    apps->refresh();
    QCOMPARE(apps->installedVersion("com.example.a"), QString("1.0.0.7"));
    // With elevated.MF gone, the script copies a versionless manifest, so a's version comes from
    // the cache kept by the previous scan.
    QVERIFY(apps->scanNotes().contains("on-device versions filled=0 cached=1"));
}

void TestInstalledScan::versionScriptCapAndUnsafeFolders()
{
    TestDeviceRoot root;
    QVERIFY(installElevationProgram(root, "/bin/__apps", kElevatedView));
    // Each folder has a character that would break shell quoting, or the "sys." prefix. All are
    // counted as installed but kept out of the version script.
    const QStringList unsafe{"com.example.q'uote.gYABgQ", "com.example.d$ollar.gYABgD",
                             "com.example.back\\slash.gYABgS", "com.example.line\nfeed.gYABgL", "sys.thing.gYABgT"};
    for (const QString &folder : unsafe)
        QVERIFY(QDir().mkpath(root.path("/apps/" + folder)));
    // This folder's manifest names a "sys." id, and the folder is kept out of the script as well.
    QVERIFY(writeAppsManifest(root, "aaa-plain", barManifest("sys.hidden", "")));
    for (int i = 0; i < 60; ++i) {
        const QString id = QString("com.example.p%1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeAppsManifest(root, id + ".gYABg" + QString::number(i), barManifest(id, "")));
    }
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    // 5 unsafe folders, 1 "aaa-plain" and 60 numbered packages make 66.
    QCOMPARE(apps->installedCount(), 66);
    const QString script = QString::fromUtf8(root.readFile("/seen-script"));
    QVERIFY(!script.isEmpty());
    // The script stops after 56 folders, numbered 0 to 55. With the zero-padded ids, that ends at
    // p55.
    for (int n = 0; n < 56; ++n)
        QVERIFY(script.contains(QString("mkdir -p \"$X/%1\"\n").arg(n)));
    QVERIFY(!script.contains("mkdir -p \"$X/56\""));
    QVERIFY(script.contains("/apps/com.example.p55.gYABg55/META-INF/MANIFEST.MF"));
    QVERIFY(!script.contains("com.example.p56"));
    for (const QString &folder : unsafe + QStringList{"aaa-plain"})
        QVERIFY2(!script.contains(folder), qPrintable(folder));
    // These checks show that no part of an unsafe name leaked into the script.
    QVERIFY(!script.contains("$ollar") && !script.contains("uote") && !script.contains("slash"));
    QVERIFY(script.contains("X='" + root.path("/accounts/1000/shared/misc/Kestrova/.x") + "'\n"));
}

void TestInstalledScan::noVersionStepWhenAllKnown()
{
    TestDeviceRoot root;
    QVERIFY(installElevationProgram(root, "/bin/__apps", kElevatedView));
    QVERIFY(writeAppsManifest(root, "com.example.a.gYABgA", barManifest("com.example.a", "1.0.0.1")));
    // a already has a version and sys.only is excluded from the version step. With nothing left to
    // fill, no elevation program is called and no working directory is made.
    QVERIFY(writeAppsManifest(root, "sys.only.gYABgS", barManifest("sys.only", "")));
    QScopedPointer<InstalledApps> apps(newService());
    apps->refresh();
    QVERIFY(!QFileInfo::exists(root.path("/elev-calls")));
    QVERIFY(!QFileInfo::exists(root.path("/accounts/1000/shared/misc/Kestrova/.x")));
    for (const QString &n : apps->scanNotes())
        QVERIFY2(!n.startsWith("on-device versions"), qPrintable(n));
    QCOMPARE(apps->installedCount(), 2);
}

QTEST_MAIN(TestInstalledScan)
#include "tst_installed_scan.moc"
