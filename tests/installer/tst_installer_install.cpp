// Verification and the install stage: packages served by nginx, install
// scripts run by the real /bin/sh, the registry entry, the downloaded file,
// the script's location and copy, and clearFinished.
#include "catalog/catalog.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "nginxpeer.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Three manifest lines; initTestCase builds m_package from them, and several registeredVersion
// rows reuse them.
const QByteArray kManifest = "Package-Name: com.example.app\nPackage-Id: tokApp1\nApplication-Version: 1.0.0\n";

// True while /proc shows the process and it is not a zombie.
bool processIsAlive(const QByteArray &pid)
{
    // Opening fails once the process has been reaped and its /proc entry is gone, which counts as
    // not alive.
    QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows ") " after the command name; the last ')' is used because the name
    // itself may contain ')'. When no ')' is found the process is treated as alive.
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// One sample of the job's progress and message, taken while its state is "installing".
struct Seen
{
    int progress;
    QString message;
};

// Where the packaged script is looked for: the assets folder and the current
// folder, both restored when the object goes away.
class ScriptSearchPlaces
{
public:
    // The old variable and working folder are saved before they change, so the destructor can
    // restore them; the working folder is process-wide and affects every later relative path.
    ScriptSearchPlaces(const QString &assetsDir, const QString &currentDir)
        : m_oldAssets(qgetenv("KESTROVA_ASSETS_DIR"))
        , m_oldCurrent(QDir::currentPath())
    {
        qputenv("KESTROVA_ASSETS_DIR", assetsDir.toLocal8Bit());
        QDir::setCurrent(currentDir);
    }
    ~ScriptSearchPlaces()
    {
        // Restored in reverse order of the constructor.
        QDir::setCurrent(m_oldCurrent);
        qputenv("KESTROVA_ASSETS_DIR", m_oldAssets);
    }

private:
    QByteArray m_oldAssets;
    QString m_oldCurrent;
};
} // namespace

class InstallerInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scriptOutcome_data();
    void scriptOutcome();
    void registeredVersion_data();
    void registeredVersion();
    void sha256Check_data();
    void sha256Check();
    void nextDownloadRunsWhileOneInstalls();
    void scriptIsCopiedToTheServiceFolder_data();
    void scriptIsCopiedToTheServiceFolder();
    void scriptMissingFromPackage();
    void scriptCopyNotWritable();
    void scriptCannotStart();
    void hungScriptIsStoppedAndTheQueueMovesOn();
    void clearFinishedDeletesOnlyItsOwnFiles();

private:
    // A package served at /<name>; returns its URL.
    QString servePackage(const QString &name, const QByteArray &bytes);
    Installer &makeInstaller(const QList<QVariantMap> &apps);

    TestDeviceRoot m_root;
    // nginx document root: a file written here as <name> is served at m_nginx->httpUrl("/<name>").
    QTemporaryDir m_docRoot;
    std::unique_ptr<NginxPeer> m_nginx;
    // Built once in initTestCase from kManifest and shared by every test.
    QByteArray m_package;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<Installer> m_installer;
};

void InstallerInstallTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(m_docRoot.isValid());
    // One nginx instance serves the document root for the whole run.
    m_nginx = std::make_unique<NginxPeer>(m_docRoot.path());
    QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
    m_package = packageBytes(kManifest);
    // An empty result means the package could not be built, and every later test would be
    // meaningless.
    QVERIFY(!m_package.isEmpty());
}

void InstallerInstallTest::init()
{
    // A fresh catalog and installed-apps object per test; the installer itself is made later in
    // makeInstaller, once the test's catalog apps are known.
    m_catalog = std::make_unique<Catalog>();
    m_installed = std::make_unique<InstalledApps>();
}

void InstallerInstallTest::cleanup()
{
    // The installer holds raw pointers to the other two objects, so it is destroyed first.
    m_installer.reset();
    m_installed.reset();
    m_catalog.reset();
}

QString InstallerInstallTest::servePackage(const QString &name, const QByteArray &bytes)
{
    // Overwrites any earlier file of the same name, so tests that all serve "app.bar" each get the
    // bytes they pass.
    writeBytes(m_docRoot.filePath(name), bytes);
    return m_nginx->httpUrl("/" + name);
}

Installer &InstallerInstallTest::makeInstaller(const QList<QVariantMap> &apps)
{
    // The apps are set before the installer is built on the catalog; unlike the end-to-end tests,
    // no device PIN is set here.
    setCatalogApps(*m_catalog, apps);
    m_installer = std::make_unique<Installer>(m_catalog.get(), m_installed.get());
    m_installer->setOptions(fastOptions());
    return *m_installer;
}

void InstallerInstallTest::scriptOutcome_data()
{
    const QString hint = Installer::installRootFailHint();
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("seenMessages");
    QTest::newRow("progress and success lines")
        << QByteArray(kScriptSuccess) << true << 100 << "Installed"
        << QStringList{"Installing...", "Install success..."};
    QTest::newRow("silent, exit 0") << QByteArray(kScriptSilentExit0) << true << 100 << "Installed"
                                    << QStringList();
    QTest::newRow("success line but exit 1")
        << QByteArray(kScriptSuccessButExit1) << false << 95 << "barinstall exit 1 (need root?)" + hint
        << QStringList{"Install success..."};
    // The padded first line checks that messages are trimmed, and the 100-character line that they
    // are cut to 80 characters; the sleep puts time between the two lines.
    QTest::newRow("other output, exit 3")
        << QByteArray("echo '  Preparing the sandbox  '\nsleep 0.3\necho " + QByteArray(100, 'z') + "\nexit 3\n")
        << false << 95 << "barinstall exit 3 (need root?)" + hint
        << QStringList{"Preparing the sandbox", QString(80, 'z')};
    // A crash is reported as "crashed" rather than as an exit code, and no messages are seen from
    // it.
    QTest::newRow("crash") << QByteArray(kScriptCrash) << false << 95 << "barinstall.sh crashed" + hint
                           << QStringList();
}

void InstallerInstallTest::scriptOutcome()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, ok);
    QFETCH(int, progress);
    QFETCH(QString, message);
    QFETCH(QStringList, seenMessages);

    ScriptAssets assets(script);
    Installer &installer = makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package),
                                                     {{"package_id", "com.example.app"}})});
    QList<Seen> seen;
    // Only samples taken during the "installing" state are kept; earlier stages and the final
    // state are ignored, so the first sample is at 90.
    connect(&installer, &Installer::queuesChanged, this, [&] {
        if (installer.stateFor("app") == "installing")
            seen.append({installer.progressFor("app"), installer.messageFor("app")});
    });
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);

    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    const QString barPath = installer.job("app").barPath;
    QCOMPARE(installer.stateFor("app"), QString(ok ? "succeeded" : "failed"));
    QCOMPARE(installer.progressFor("app"), progress);
    QCOMPARE(installer.messageFor("app"), message);
    const QString report = ok ? "Done - 1 installed" : "Done - 1 failed";
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{ok, report}}));
    QCOMPARE(reports(finished), reports(idle));
    QCOMPARE(installer.status(), QString("Tap Install on an app"));

    // The script starts at 90; any output raises it to 95, the success line to 99.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().progress, 90);
    QCOMPARE(seen.first().message, QString("Installing..."));
    QStringList messages;
    for (const Seen &s : seen) {
        if (s.progress == 90) {
            // Samples at 90 may only come before any output has been seen.
            QVERIFY(messages.isEmpty());
            continue;
        }
        QCOMPARE(s.progress, s.message == "Install success..." ? 99 : 95);
        // Repeated samples of the same message are collapsed, since queuesChanged can fire several
        // times while one line stays shown.
        if (messages.isEmpty() || messages.last() != s.message)
            messages.append(s.message);
    }
    QCOMPARE(messages, seenMessages);

    const QStringList log = logLines(installer);
    QVERIFY(log.contains("Install App via barinstall.sh"));
    // The script runs from its copy in shared/misc under the device root, not from the assets
    // folder.
    QVERIFY(log.contains("script: " + m_root.path("/accounts/1000/shared/misc/Kestrova/barinstall.sh")));
    QVERIFY(log.contains("bar: " + barPath));
    // Success registers the package and removes the download; a failure keeps it.
    QCOMPARE(m_installed->recentInstalls().contains("com.example.app"), ok);
    QCOMPARE(QFile::exists(barPath), !ok);
    QCOMPARE(log.contains("Deleted downloaded bar: " + barPath), ok);
    QCOMPARE(log.contains("OK: App"), ok);
    if (!ok)
        QCOMPARE(log.last(), Installer::installRootFailHint().trimmed());
}

void InstallerInstallTest::registeredVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("buildId");
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("registeredVersion");
    QTest::addColumn<QString>("token");
    QTest::newRow("three parts and a build") << "2.0.1" << 7 << kManifest << "com.example.app" << "2.0.1.7" << "";
    QTest::newRow("two parts") << "2.0" << 7 << kManifest << "com.example.app" << "2.0" << "";
    QTest::newRow("build 0") << "2.0.1" << 0 << kManifest << "com.example.app" << "2.0.1" << "";
    QTest::newRow("four parts") << "2.0.1.3" << 7 << kManifest << "com.example.app" << "2.0.1.3" << "";
    QTest::newRow("empty part counts") << "2..1" << 7 << kManifest << "com.example.app" << "2..1.7" << "";
    QTest::newRow("no version: the manifest's")
        << "" << 7
        << QByteArray("Package-Name: com.example.other\nPackage-Id: tok9\nPackage-Version: 3.1.4.1\n")
        << "com.example.other" << "3.1.4.1" << "tok9";
}

void InstallerInstallTest::registeredVersion()
{
    QFETCH(QString, version);
    QFETCH(int, buildId);
    QFETCH(QByteArray, manifest);
    QFETCH(QString, package);
    QFETCH(QString, registeredVersion);
    QFETCH(QString, token);

    ScriptAssets assets(kScriptSilentExit0);
    // The file name comes from a hash of the row's data tag, so each row is served from its own
    // file and URL.
    const QString url = servePackage(QString("v%1.bar").arg(qHash(QByteArray(QTest::currentDataTag()))),
                                     packageBytes(manifest));
    Installer &installer = makeInstaller({catalogApp(
        "app", "App", url, {{"package_id", "com.example.app"}, {"version", version}, {"build_id", buildId}})});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), QString("succeeded"));
    QCOMPARE(m_installed->recentInstalls().size(), 1);
    // recentInstalls is keyed by pkgKey of the package name, not by the name itself.
    const InstalledPkg pkg = m_installed->recentInstalls().value(pkgKey(package));
    QCOMPARE(pkg.packageId, package);
    QCOMPARE(pkg.version, registeredVersion);
    QCOMPARE(pkg.packageIdToken, token);
    QCOMPARE(m_installed->installedVersion(package), registeredVersion);
}

void InstallerInstallTest::sha256Check_data()
{
    const QString digest = sha256Hex(m_package);
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");
    QTest::newRow("lower case") << digest << true;
    QTest::newRow("upper case") << digest.toUpper() << true;
    // An empty digest skips the check, so the install still succeeds.
    QTest::newRow("none") << QString() << true;
    QTest::newRow("wrong") << QString(64, '0') << false;
    // The last character is flipped between '0' and '1', so the digest differs in exactly one
    // position.
    QTest::newRow("one character off") << digest.left(63) + (digest.endsWith('0') ? "1" : "0") << false;
}

void InstallerInstallTest::sha256Check()
{
    QFETCH(QString, expected);
    QFETCH(bool, ok);

    ScriptAssets assets(kScriptSilentExit0);
    Installer &installer =
        makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package), {{"sha256", expected}})});
    QList<int> progress;
    // Progress is recorded after every jobsChanged, which lets the test find the step that follows
    // 82.
    connect(&installer, &Installer::jobsChanged, this, [&] { progress.append(installer.progressFor("app")); });
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    const QStringList log = logLines(installer);
    const QString barPath = installer.job("app").barPath;
    QVERIFY(progress.contains(82));
    // The verification line appears only when the catalog gave a digest.
    QCOMPARE(log.contains("Verify SHA-256 (background): App"), !expected.isEmpty());
    if (ok) {
        QCOMPARE(installer.stateFor("app"), QString("succeeded"));
        QCOMPARE(log.contains("SHA-256 OK: app"), !expected.isEmpty());
        // Straight from 82 to the install queue at 85.
        QCOMPARE(progress.at(progress.indexOf(82) + 1), 85);
    } else {
        QCOMPARE(installer.stateFor("app"), QString("failed"));
        QCOMPARE(installer.progressFor("app"), 82);
        QCOMPARE(installer.messageFor("app"), QString("SHA-256 mismatch"));
        QVERIFY(log.contains("SHA-256 FAIL app: SHA-256 mismatch"));
        QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
        // The file stays; the script never ran.
        QVERIFY(QFile::exists(barPath));
        // The install script is never started after a digest mismatch.
        QVERIFY(!log.contains("Install App via barinstall.sh"));
    }
}

void InstallerInstallTest::nextDownloadRunsWhileOneInstalls()
{
    ScriptAssets assets(kScriptWaitsForRelease);
    // Both marker files are removed first, so a file left by an earlier run cannot release the
    // script early or add lines to /ran.
    QFile::remove(m_root.path("/release"));
    QFile::remove(m_root.path("/ran"));
    Installer &installer = makeInstaller(
        {catalogApp("first", "First", servePackage("first.bar", m_package), {{"sha256", sha256Hex(m_package)}}),
         catalogApp("second", "Second", servePackage("second.bar", m_package))});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);

    installer.enqueueInstall("first");
    installer.enqueueInstall("second");
    // While the first package is installing, the second has finished downloading and waits in the
    // install queue at 85: the download and install stages run side by side.
    QTRY_COMPARE(installer.stateFor("second"), QString("queued_install"));
    QCOMPARE(installer.stateFor("first"), QString("installing"));
    QCOMPARE(installer.progressFor("second"), 85);
    QCOMPARE(installer.status(), QString("Queue 2 | Install First | +0 download / +1 install waiting"));
    // The pending count includes both the active install and the waiting one.
    QCOMPARE(installer.pendingCount(), 2);
    QVERIFY(installer.busy());
    const QVariantList snapshot = installer.jobsSnapshot();
    QCOMPARE(snapshot.at(0).toMap().value("id").toString(), QString("first"));
    QCOMPARE(snapshot.at(1).toMap().value("id").toString(), QString("second"));
    // A job still waiting in the install queue can be cancelled.
    QCOMPARE(snapshot.at(1).toMap().value("cancellable").toBool(), true);
    QCOMPARE(idle.size(), 0);

    // Creating /release lets the waiting script finish, and both installs run through.
    writeBytes(m_root.path("/release"), "go");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{true, "Done - 2 installed"}}));
    QCOMPARE(reports(finished), reports(idle));
    QCOMPARE(installer.stateFor("second"), QString("succeeded"));

    // Each install ran the copy in the service folder with the package path.
    const QString copy = m_root.path("/accounts/1000/shared/misc/Kestrova/barinstall.sh");
    // Each run appends the script's own path followed by the package path, so two runs give four
    // lines.
    QCOMPARE(QString::fromUtf8(m_root.readFile("/ran")).split('\n', Qt::SkipEmptyParts),
             QStringList({copy, Installer::downloadDir() + "/first.bar", copy,
                          Installer::downloadDir() + "/second.bar"}));
}

void InstallerInstallTest::scriptIsCopiedToTheServiceFolder_data()
{
    QTest::addColumn<bool>("onlyInCurrentFolder");
    QTest::newRow("assets folder") << false;
    QTest::newRow("current folder's assets only") << true;
}

void InstallerInstallTest::scriptIsCopiedToTheServiceFolder()
{
    QFETCH(bool, onlyInCurrentFolder);

    // The script writes its own path and arguments to /ran, which shows where it was run from and
    // with which package.
    const QByteArray body = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$KESTROVA_DEVICE_ROOT/ran\"\nexit 0\n";
    QTemporaryDir assets;
    QTemporaryDir work;
    // The packaged script is put either in the assets folder or only under <current
    // folder>/assets, so both search places are exercised.
    const QString packaged = onlyInCurrentFolder ? work.filePath("assets/barinstall.sh")
                                                 : assets.filePath("barinstall.sh");
    QVERIFY(writeBytes(packaged, body));
    ScriptSearchPlaces places(assets.path(), work.path());
    // An older copy is replaced.
    const QString copy = m_root.path("/accounts/1000/shared/misc/Kestrova/barinstall.sh");
    // A stale copy whose content differs; after the install, the copy must hold exactly the new
    // body.
    QVERIFY(writeBytes(copy, "exit 7\n"));

    Installer &installer = makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package))});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), QString("succeeded"));
    QCOMPARE(m_root.readFile("/ran"), (copy + "\n" + Installer::downloadDir() + "/app.bar\n").toUtf8());
    QFile copied(copy);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), body);
    // The mask 0x7077 keeps the owner, group and other bits and drops the 0x0700 "user" bits,
    // which depend on who runs the test; the result must be 0755.
    QCOMPARE(QFile::permissions(copy) & 0x7077, // mode 0755
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                 | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void InstallerInstallTest::scriptMissingFromPackage()
{
    QTemporaryDir empty;
    // Both search places are an empty folder, so no script can be found.
    ScriptSearchPlaces places(empty.path(), empty.path());

    Installer &installer = makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package))});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), QString("failed"));
    QCOMPARE(installer.messageFor("app"), QString("barinstall.sh missing from package"));
    // Fails at 85, before the install stage's 90, because there is no script to run.
    QCOMPARE(installer.progressFor("app"), 85);
    QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
    QVERIFY(QFile::exists(installer.job("app").barPath));
}

void InstallerInstallTest::scriptCopyNotWritable()
{
    ScriptAssets assets(kScriptSilentExit0);
    // A folder stands where the copy goes.
    const QString copy = m_root.path("/accounts/1000/shared/misc/Kestrova/barinstall.sh");
    QFile::remove(copy);
    // A folder standing at the copy's path makes writing the copy fail.
    QVERIFY(QDir().mkpath(copy + "/inside"));
    Installer &installer = makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package))});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    // Removed right away, so later tests can write the copy again.
    QVERIFY(QDir(copy).removeRecursively());
    QCOMPARE(installer.stateFor("app"), QString("failed"));
    QCOMPARE(installer.messageFor("app"), QString("Cannot write barinstall.sh to shared/misc"));
    QCOMPARE(installer.progressFor("app"), 85);
}

void InstallerInstallTest::scriptCannotStart()
{
    ScriptAssets assets(kScriptSilentExit0);
    Installer &installer = makeInstaller({catalogApp("app", "App", servePackage("app.bar", m_package))});
    InstallerOptions options = fastOptions();
    options.shellProgram = m_root.path("/no/such/sh");
    installer.setOptions(options);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), QString("failed"));
    // Fails at 90: the install stage was entered but the process never started.
    QCOMPARE(installer.progressFor("app"), 90);
    QCOMPARE(installer.messageFor("app"),
             "Failed to start barinstall.sh (need root?)" + Installer::installRootFailHint());
    QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
    QVERIFY(logLines(installer).contains("ERROR: QProcess failed to start"));
    // The failed start leaves no active install and does not keep the installer busy.
    QCOMPARE(installer.activeInstallId(), QString());
    QVERIFY(!installer.busy());

    // The queue is not stuck: with a shell that starts, a retry installs.
    installer.setOptions(fastOptions());
    installer.retry("app");
    // The retry ends in a second queueIdle.
    QTRY_COMPARE(idle.size(), 2);
    QCOMPARE(installer.stateFor("app"), QString("succeeded"));
}

void InstallerInstallTest::clearFinishedDeletesOnlyItsOwnFiles()
{
    ScriptAssets assets(kScriptSilentExit0);
    QTemporaryDir elsewhere;
    const QString downloads = Installer::downloadDir();
    // The user's own packages: one in the downloads folder, one elsewhere.
    const QString userInDownloads = downloads + "/Mine.bar";
    const QString userElsewhere = elsewhere.filePath("Other.bar");
    QVERIFY(writeBytes(userInDownloads, m_package));
    QVERIFY(writeBytes(userElsewhere, m_package));
    // Where a catalog name climbing out of the folder would have landed.
    const QString outside = m_root.path("/accounts/1000/shared/outside.bar");
    // Eight bytes, the length of "not ours"; the final size check shows the file was never
    // touched.
    QVERIFY(writeBytes(outside, "not ours"));

    Installer &installer = makeInstaller(
        {catalogApp("bad", "Bad", servePackage("bad.bar", m_package), {{"sha256", QString(64, 'f')}}),
         catalogApp("climber", "Climber", m_nginx->httpUrl("/missing.bar"), {{"filename", "../outside.bar"}})});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);
    installer.enqueueInstall("bad");
    installer.enqueueInstall("climber");
    QTRY_COMPARE(idle.size(), 1);
    // Local installs begin only after the queue has gone idle.
    installer.installLocalBar(userInDownloads);
    QTRY_COMPARE(finished.size(), 2);
    installer.installLocalBar("file://" + userElsewhere);
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(installer.stateFor("local:Mine.bar"), QString("succeeded"));
    QCOMPARE(installer.stateFor("local:Other.bar"), QString("succeeded"));
    const QString badPath = installer.job("bad").barPath;
    QVERIFY(QFile::exists(badPath));
    QCOMPARE(installer.job("climber").barPath, downloads + "/outside.bar");
    // Four jobs: two from the catalog and two local installs.
    QCOMPARE(installer.jobsSnapshot().size(), 4);

    QSignalSpy jobs(&installer, &Installer::jobsChanged);
    installer.clearFinished();
    // clearFinished emits jobsChanged once for the whole clear, not once per job.
    QCOMPARE(jobs.size(), 1);
    QVERIFY(installer.jobsSnapshot().isEmpty());
    QVERIFY(!QFile::exists(badPath));
    QVERIFY(logLines(installer).contains("Deleted bar: " + badPath));
    QVERIFY(QFile::exists(userInDownloads));
    QVERIFY(QFile::exists(userElsewhere));
    // Still 8 bytes, so the file outside the folder was neither overwritten nor deleted.
    QCOMPARE(QFile(outside).size(), qint64(8));
}

QTEST_MAIN(InstallerInstallTest)
#include "tst_installer_install.moc"

// A script that never ends is stopped after the limit together with what it
// started; its job fails and the next package installs.
void InstallerInstallTest::hungScriptIsStoppedAndTheQueueMovesOn()
{
    // For a package path containing "hang" the script prints a line, starts a 600 s sleep in the
    // background, records its PID in /sleeper and waits for it; for any other path it prints the
    // success line.
    ScriptAssets assets("case \"$1\" in\n"
                        "*hang*) echo Installing package\n"
                        "  sleep 600 & echo $! > \"$KESTROVA_DEVICE_ROOT/sleeper\"\n"
                        "  wait ;;\n"
                        "*) echo result::success ;;\n"
                        "esac\n");
    Installer &installer = makeInstaller(
        {catalogApp("hang", "Hang", servePackage("hang.bar", m_package), {{"package_id", "com.example.hang"}}),
         catalogApp("next", "Next", servePackage("next.bar", m_package), {{"package_id", "com.example.next"}})});
    InstallerOptions options = fastOptions();
    // A 2000 ms limit on the script, which the log reports as "2 s".
    options.installScriptMs = 2000;
    installer.setOptions(options);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("hang");
    installer.enqueueInstall("next");
    // The 20 s wait covers the 2 s limit plus the second install.
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 20000);

    const QString hint = Installer::installRootFailHint();
    QCOMPARE(installer.stateFor("hang"), QString("failed"));
    QCOMPARE(installer.messageFor("hang"), "barinstall.sh timed out" + hint);
    QCOMPARE(installer.stateFor("next"), QString("succeeded"));
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{false, "Done - 1 installed, 1 failed"}}));
    QVERIFY(logLines(installer).contains("ERROR: barinstall.sh still running after 2 s; stopped"));
    // The failed package stays for a retry; the script's own child is gone too.
    QVERIFY(QFile::exists(installer.job("hang").barPath));
    QVERIFY(!m_installed->recentInstalls().contains("com.example.hang"));
    QFile pidFile(m_root.path("/sleeper"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QByteArray pid = pidFile.readAll().trimmed();
    QVERIFY(!pid.isEmpty());
    // Polled, because the background sleep may take a moment to end after the stop; processIsAlive
    // is false once its /proc entry is gone or it is a zombie.
    QTRY_VERIFY(!processIsAlive(pid));
}
