// Installing a package file already on the device: refusals, manifest
// reading with the real unzip, the shipped barinstall.sh installing into the
// device root, the same file opened twice, and local jobs outside the batch report.
#include "catalog/catalog.h"
#include "installed/installedapps.h"
#include "installed/installedwaits.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
const QByteArray kManifest = "Package-Name: com.example.notes\n"
                             "Package-Id: tokNotes1\n"
                             "Application-Name: Pocket Notes\n"
                             "Application-Version: 1.4.0.2\n";


// An `unzip` with the given shell body first on PATH while the object lives.
class UnzipOnPath
{
public:
    explicit UnzipOnPath(const QByteArray &body)
        : m_oldPath(qgetenv("PATH"))
    {
        const QString program = m_bin.filePath("unzip");
        writeBytes(program, "#!/bin/sh\n" + body);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toLocal8Bit() + ":" + m_oldPath);
    }
    ~UnzipOnPath() { qputenv("PATH", m_oldPath); }

private:
    QTemporaryDir m_bin;
    QByteArray m_oldPath;
};
} // namespace

class InstallerLocalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void notABarIsRefusedBeforeUnzipRuns();
    void slowUnzipIsRefused();
    void installsWithTheShippedScript_data();
    void installsWithTheShippedScript();
    void manifestFields_data();
    void manifestFields();
    void sameFileTwiceWhileInstalling();
    void twoQuickOpensAreBothHandled();
    void localFailureReportsThroughFinished();

private:
    Installer &makeInstaller();

    TestDeviceRoot m_root;
    QTemporaryDir m_files;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<Installer> m_installer;
};

void InstallerLocalTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(m_files.isValid());
}

void InstallerLocalTest::init()
{
    m_catalog = std::make_unique<Catalog>();
    m_installed = std::make_unique<InstalledApps>();
    m_installed->setWaits(shortScanWaits());
}

void InstallerLocalTest::cleanup()
{
    m_installer.reset();
    m_installed.reset();
    m_catalog.reset();
}

Installer &InstallerLocalTest::makeInstaller()
{
    m_installer = std::make_unique<Installer>(m_catalog.get(), m_installed.get());
    m_installer->setOptions(fastOptions());
    return *m_installer;
}

void InstallerLocalTest::refusals_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    const QString pathMark = "<path>";
    QTest::newRow("empty path") << "" << QByteArray() << "No file selected" << "ERROR: empty path";
    QTest::newRow("not a .bar name") << "App.zip" << packageBytes(kManifest) << "Not a .bar file"
                                     << "Not a .bar file: " + pathMark;
    QTest::newRow("missing file") << "Missing.bar" << QByteArray() << "File not found"
                                  << "File not found: " + pathMark;
    QTest::newRow("manifest without Package-Name")
        << "NoName.bar" << packageBytes("Package-Id: tok1\nApplication-Name: Nameless\nApplication-Version: 1.0\n")
        << "Cannot read BAR manifest" << "Cannot read BAR manifest: " + pathMark;
    QTest::newRow("not a zip") << "Broken.bar" << QByteArray("just text") << "Cannot read BAR manifest"
                               << "Cannot read BAR manifest: " + pathMark;
    QTest::newRow("renamed store package")
        << "Kestrova-beta.BAR" << packageBytes(kManifest) << Installer::selfInstallBlockedMessage()
        << "  package: com.example.notes  file: Kestrova-beta.BAR";
    QTest::newRow("store's package id")
        << "Store.bar" << packageBytes("Package-Name: COM.fernquarry.Kestrova\nApplication-Version: 2.0\n")
        << Installer::selfInstallBlockedMessage() << "  package: COM.fernquarry.Kestrova  file: Store.bar";
}

void InstallerLocalTest::refusals()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    ScriptAssets assets(kScriptSilentExit0);
    const QString path = fileName.isEmpty() ? QString() : m_files.filePath(fileName);
    if (!content.isEmpty())
        QVERIFY(writeBytes(path, content));
    Installer &installer = makeInstaller();
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    const QString id = Installer::localJobId(path);
    QCOMPARE(id, "local:" + (fileName.isEmpty() ? QString("package.bar") : fileName));

    installer.installLocalBar(path);
    QCOMPARE(installer.stateFor(id), QString("queued_install"));
    QCOMPARE(installer.progressFor(id), 5);
    QCOMPARE(installer.messageFor(id), QString("Preparing..."));
    QCOMPARE(installer.status(), QString("Preparing install..."));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(reports(finished).first(), qMakePair(false, message));
    QCOMPARE(installer.stateFor(id), QString("failed"));
    QCOMPARE(installer.progressFor(id), 0);
    QCOMPARE(installer.messageFor(id), message);
    QVERIFY2(logLines(installer).contains(QString(logLine).replace("<path>", path)), qPrintable(installer.logText()));
    QCOMPARE(logLines(installer).first(), QString("--- Open BAR ---"));
    QVERIFY(!logLines(installer).join('\n').contains("Install "));
    QCOMPARE(idle.size(), 0);
    QVERIFY(!installer.busy());
    QVERIFY(m_installed->recentInstalls().isEmpty());
    if (!content.isEmpty())
        QVERIFY(QFile::exists(path));
}

void InstallerLocalTest::notABarIsRefusedBeforeUnzipRuns()
{
    // An unzip that leaves a mark when it runs.
    QTemporaryDir marks;
    const QString mark = marks.filePath("unzip-ran");
    UnzipOnPath unzip("touch '" + mark.toUtf8() + "'\nexec /usr/bin/unzip \"$@\"\n");

    const QString zip = m_files.filePath("App.zip");
    QVERIFY(writeBytes(zip, packageBytes(kManifest)));
    Installer &installer = makeInstaller();
    QSignalSpy finished(&installer, &Installer::finished);
    installer.installLocalBar(zip);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(mark));

    // The same content named .bar is read with that unzip.
    QString name;
    QVERIFY(installer.readBarManifest(zip, &name, nullptr, nullptr, nullptr));
    QVERIFY(QFile::exists(mark));
    QCOMPARE(name, QString("com.example.notes"));
}

void InstallerLocalTest::slowUnzipIsRefused()
{
    UnzipOnPath unzip("sleep 10\n");

    const QString bar = m_files.filePath("Slow.bar");
    QVERIFY(writeBytes(bar, packageBytes(kManifest)));
    Installer &installer = makeInstaller();
    InstallerOptions options = fastOptions();
    options.manifestUnzipMs = 200;
    installer.setOptions(options);
    QSignalSpy finished(&installer, &Installer::finished);
    installer.installLocalBar(bar);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(reports(finished).first(), qMakePair(false, QString("Cannot read BAR manifest")));
}

void InstallerLocalTest::installsWithTheShippedScript_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("asFileUrl");
    QTest::newRow("upper-case extension") << "App.BAR" << false;
    QTest::newRow("file URL with an escaped space") << "My Notes.bar" << true;
    QTest::newRow("in the downloads folder") << "<downloads>/Notes.bar" << false;
}

void InstallerLocalTest::installsWithTheShippedScript()
{
    QFETCH(QString, fileName);
    QFETCH(bool, asFileUrl);

    // The shipped barinstall.sh (the test's assets folder) unpacks into <root>/apps.
    const QString path = fileName.startsWith("<downloads>")
        ? QString(fileName).replace("<downloads>", Installer::downloadDir())
        : m_files.filePath(fileName);
    const QByteArray bytes = packageBytes(kManifest);
    QVERIFY(writeBytes(path, bytes));
    Installer &installer = makeInstaller();
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QList<int> progress;
    const QString id = "local:" + QFileInfo(path).fileName();
    connect(&installer, &Installer::jobsChanged, this, [&] {
        if (progress.isEmpty() || progress.last() != installer.progressFor(id))
            progress.append(installer.progressFor(id));
    });

    installer.installLocalBar(asFileUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(reports(finished).first(), qMakePair(true, QString("Installed Pocket Notes")));
    QCOMPARE(installer.stateFor(id), QString("succeeded"));
    QCOMPARE(installer.messageFor(id), QString("Installed"));
    QCOMPARE(progress.mid(0, 4), QList<int>({5, 15, 30, 85}));
    QCOMPARE(progress.last(), 100);

    const Installer::Job job = installer.job(id);
    QCOMPARE(job.appId, id);
    QCOMPARE(job.name, QString("Pocket Notes"));
    QCOMPARE(job.packageId, QString("com.example.notes"));
    QCOMPARE(job.packageIdToken, QString("tokNotes1"));
    QCOMPARE(job.version, QString("1.4.0.2"));
    QCOMPARE(job.buildId, 0);
    QCOMPARE(job.fileName, QFileInfo(path).fileName());
    QCOMPARE(job.barPath, path);
    QCOMPARE(job.sizeBytes, qint64(bytes.size()));
    QVERIFY(job.url.isEmpty() && job.sha256.isEmpty());

    const QStringList log = logLines(installer);
    QCOMPARE(log.mid(0, 4), QStringList({"--- Open BAR ---", path, "Reading MANIFEST...",
                                         "Open local BAR: Pocket Notes (com.example.notes)"}));
    QVERIFY(log.contains("result::success"));
    // Never deleted, and not part of any batch report.
    QVERIFY(QFile::exists(path));
    QCOMPARE(idle.size(), 0);
    QVERIFY(!log.join('\n').contains("Deleted"));

    // Registered at once, and the next scan finds it unpacked in /apps.
    const InstalledPkg pkg = m_installed->recentInstalls().value("com.example.notes");
    QCOMPARE(pkg.version, QString("1.4.0.2"));
    QCOMPARE(pkg.packageIdToken, QString("tokNotes1"));
    QVERIFY(QFileInfo(m_root.path("/apps/com.example.notes.tokNotes1/META-INF/MANIFEST.MF")).isFile());
    InstalledApps fresh;
    fresh.setWaits(shortScanWaits());
    fresh.refresh();
    QTRY_VERIFY(!fresh.scanning());
    QVERIFY(fresh.isInstalled("com.example.notes"));
    QCOMPARE(fresh.installedVersion("com.example.notes"), QString("1.4.0.2"));
    QVERIFY(QDir(m_root.path("/apps")).removeRecursively());
}

void InstallerLocalTest::manifestFields_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("fields"); // package name, application name, version, package id
    QTest::newRow("all fields") << kManifest << true
                                << QStringList{"com.example.notes", "Pocket Notes", "1.4.0.2", "tokNotes1"};
    QTest::newRow("Package-Version first")
        << QByteArray("Package-Name: a.b\nPackage-Version: 1.0.0.1\nApplication-Version: 1.0.0\n") << true
        << QStringList{"a.b", "", "1.0.0", ""};
    QTest::newRow("only Package-Version") << QByteArray("Package-Name: a.b\nPackage-Version: 1.0.0.1\n") << true
                                          << QStringList{"a.b", "", "1.0.0.1", ""};
    QTest::newRow("CRLF and a folded value")
        << QByteArray("Package-Name: a.b\r\nApplication-Name: Long\r\n name folded\r\nPackage-Id: t1\r\n") << true
        << QStringList{"a.b", "Long", "", "t1"};
    QTest::newRow("later line wins")
        << QByteArray("Package-Name: a.b\nApplication-Name: One\nApplication-Name: Two\n") << true
        << QStringList{"a.b", "Two", "", ""};
    QTest::newRow("UTF-8 name") << QByteArray("Package-Name: a.b\nApplication-Name: Caf\xc3\xa9\n") << true
                                << QStringList{"a.b", QString::fromUtf8("Caf\xc3\xa9"), "", ""};
    QTest::newRow("no Package-Name") << QByteArray("Application-Name: X\nApplication-Version: 1\n") << false
                                     << QStringList{"", "X", "1", ""};
}

void InstallerLocalTest::manifestFields()
{
    QFETCH(QByteArray, manifest);
    QFETCH(bool, ok);
    QFETCH(QStringList, fields);

    const QString path = m_files.filePath("manifest.bar");
    QVERIFY(writeBytes(path, packageBytes(manifest)));
    Installer &installer = makeInstaller();
    QString name = "stale", appName = "stale", version = "stale", id = "stale";
    QCOMPARE(installer.readBarManifest(path, &name, &appName, &version, &id), ok);
    QCOMPARE((QStringList{name, appName, version, id}), fields);
    // Without an output for the package name the answer is false.
    QVERIFY(!installer.readBarManifest(path, nullptr, &appName, nullptr, nullptr));
    QVERIFY(!installer.readBarManifest(m_files.filePath("absent.bar"), &name, &appName, &version, &id));
    QCOMPARE((QStringList{name, appName, version, id}), QStringList({"", "", "", ""}));
}

void InstallerLocalTest::sameFileTwiceWhileInstalling()
{
    ScriptAssets assets(kScriptWaitsForRelease);
    QFile::remove(m_root.path("/release"));
    QFile::remove(m_root.path("/ran"));
    const QString path = m_files.filePath("Twice.bar");
    QVERIFY(writeBytes(path, packageBytes(kManifest)));
    Installer &installer = makeInstaller();
    QSignalSpy finished(&installer, &Installer::finished);

    installer.installLocalBar(path);
    QTRY_COMPARE(installer.stateFor("local:Twice.bar"), QString("installing"));
    installer.installLocalBar(path);
    QTRY_VERIFY(logLines(installer).contains("Already active: local:Twice.bar"));
    QCOMPARE(installer.status(), QString("Already installing Pocket Notes"));
    QCOMPARE(installer.installQueueDepth(), 0);
    QCOMPARE(installer.stateFor("local:Twice.bar"), QString("installing"));
    QCOMPARE(installer.progressFor("local:Twice.bar"), 90);
    QCOMPARE(finished.size(), 0);

    writeBytes(m_root.path("/release"), "go");
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(reports(finished).first(), qMakePair(true, QString("Installed Pocket Notes")));
    // The running install kept its record: the package is registered.
    QCOMPARE(m_installed->recentInstalls().value("com.example.notes").packageIdToken, QString("tokNotes1"));
    QCOMPARE(m_root.readFile("/ran").count('\n'), 2); // one run: script and package
}

void InstallerLocalTest::twoQuickOpensAreBothHandled()
{
    ScriptAssets assets(kScriptSilentExit0);
    const QString first = m_files.filePath("First.bar");
    const QString second = m_files.filePath("Second.bar");
    QVERIFY(writeBytes(first, packageBytes(kManifest)));
    QVERIFY(writeBytes(second, packageBytes("Package-Name: com.example.second\nApplication-Name: Second\n")));
    Installer &installer = makeInstaller();
    InstallerOptions options = fastOptions();
    options.localDeferMs = 50;
    installer.setOptions(options);
    QSignalSpy finished(&installer, &Installer::finished);

    installer.installLocalBar(first);
    installer.installLocalBar(second);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(reports(finished), (QList<QPair<bool, QString>>{{true, "Installed Pocket Notes"},
                                                             {true, "Installed Second"}}));
    QCOMPARE(installer.stateFor("local:package.bar"), QString("idle"));
    QVERIFY(m_installed->isInstalled("com.example.second"));
}

void InstallerLocalTest::localFailureReportsThroughFinished()
{
    ScriptAssets assets(kScriptSuccessButExit1);
    const QString path = m_files.filePath("Fails.bar");
    QVERIFY(writeBytes(path, packageBytes(kManifest)));
    Installer &installer = makeInstaller();
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.installLocalBar(path);
    QTRY_COMPARE(finished.size(), 1);
    const QString message = "barinstall exit 1 (need root?)" + Installer::installRootFailHint();
    QCOMPARE(reports(finished).first(), qMakePair(false, message));
    QCOMPARE(installer.messageFor("local:Fails.bar"), message);
    QCOMPARE(installer.progressFor("local:Fails.bar"), 95);
    QTest::qWait(50);
    QCOMPARE(idle.size(), 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY(QFile::exists(path));
    QVERIFY(!m_installed->isInstalled("com.example.notes"));
}

QTEST_MAIN(InstallerLocalTest)
#include "tst_installer_local.moc"
