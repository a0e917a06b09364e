// The installer when the world fails it: the store's server killed in the
// middle of a download, a disk that fills up under a download, the real
// unzip stuck on a package that never ends, and a thousand jobs at once.
#include "catalog/catalog.h"
#include "devstorepeer.h"
#include "filesizelimit.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "nginxpeer.h"
#include "testdeviceroot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {
const QString kPin = QStringLiteral("2A3B4C5D");
const QString kBigApp = QStringLiteral("rocket-ruckus"); // 3.5 MB
const QString kMidApp = QStringLiteral("uberblick");     // 2.6 MB
const QString kSmallApp = QStringLiteral("flashlight-plus");

// Everything in the downloads folder, hidden and partial files included.
QStringList downloadsFolder()
{
    return QDir(Installer::downloadDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

class InstallerFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverKilledMidDownload();
    void diskFullUnderADownload();
    void unzipStuckOnAPackageThatNeverEnds();
    void thousandJobsAtOnce();

private:
    // Starts the store with switches, loads its catalog and makes an installer on it.
    bool startStoreAndInstaller(const QStringList &switches);
    Installer &makeInstaller(Catalog *catalog);

    TestDeviceRoot m_root;
    std::unique_ptr<DevstorePeer> m_store;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<Installer> m_installer;
};

void InstallerFaultsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
}

void InstallerFaultsTest::init()
{
    QDir(m_root.path("/apps")).removeRecursively();
    QDir(Installer::downloadDir()).removeRecursively();
    QFile::remove(InstalledApps::registryPath());
}

void InstallerFaultsTest::cleanup()
{
    m_installer.reset();
    m_installed.reset();
    m_catalog.reset();
    m_store.reset();
}

Installer &InstallerFaultsTest::makeInstaller(Catalog *catalog)
{
    m_installed = std::make_unique<InstalledApps>();
    m_installed->setWaits(shortScanWaits());
    m_installer = std::make_unique<Installer>(catalog, m_installed.get());
    m_installer->setOptions(fastOptions());
    m_installer->setDevicePin(kPin);
    return *m_installer;
}

bool InstallerFaultsTest::startStoreAndInstaller(const QStringList &switches)
{
    m_store = std::make_unique<DevstorePeer>();
    if (!m_store->start(switches)) {
        qWarning() << "store:" << m_store->errorString();
        return false;
    }
    m_store->exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", m_store->caFile().toLocal8Bit());
    m_catalog = std::make_unique<Catalog>();
    m_catalog->setDevicePin(kPin);
    m_catalog->refresh();
    if (!QTest::qWaitFor([&] { return m_catalog->status().startsWith("Catalog loaded"); }, 30000)) {
        qWarning() << "catalog:" << m_catalog->status() << m_catalog->error();
        return false;
    }
    makeInstaller(m_catalog.get());
    return true;
}

// The server is killed while a package streams in: that job fails with no
// file left behind, the next one is still tried and nothing counts as installed.
void InstallerFaultsTest::serverKilledMidDownload()
{
    QVERIFY(startStoreAndInstaller({"--trickle-ms", "50", "--trickle-bytes", "16384"}));
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall(kBigApp);
    installer.enqueueInstall(kSmallApp);
    QTRY_VERIFY_WITH_TIMEOUT(installer.progressFor(kBigApp) >= 5, 30000);
    QCOMPARE(installer.stateFor(kBigApp), QString("downloading"));
    ::kill(pid_t(m_store->processId()), SIGKILL);

    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 60000);
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{false, "Done - 2 failed"}}));
    for (const QString &app : {kBigApp, kSmallApp}) {
        QCOMPARE(installer.stateFor(app), QString("failed"));
        QVERIFY2(!installer.messageFor(app).isEmpty(), qPrintable(app));
    }
    QCOMPARE(downloadsFolder(), QStringList());
    QCOMPARE(m_installed->installedCount(), 0);
}

// The disk holding the downloads folder fills up (a file-size limit stands in
// for it): the download fails and leaves nothing, the next small package
// installs.
void InstallerFaultsTest::diskFullUnderADownload()
{
    QVERIFY(startStoreAndInstaller({}));
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);
    FileSizeLimit full(1 << 20);
    installer.enqueueInstall(kMidApp);
    installer.enqueueInstall(kSmallApp);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 60000);
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{false, "Done - 1 installed, 1 failed"}}));
    QCOMPARE(installer.stateFor(kMidApp), QString("failed"));
    qInfo() << "full disk:" << installer.messageFor(kMidApp);
    QVERIFY(!installer.messageFor(kMidApp).isEmpty());
    QCOMPARE(installer.stateFor(kSmallApp), QString("succeeded"));
    QCOMPARE(downloadsFolder(), QStringList());
    QVERIFY(!m_installed->recentInstalls().contains("com.fernquarry.uberblick"));
}

// A named pipe passed as a package: the real unzip blocks reading it until
// the manifest limit ends it; the store answers and reports the failure.
void InstallerFaultsTest::unzipStuckOnAPackageThatNeverEnds()
{
    Catalog catalog;
    Installer &installer = makeInstaller(&catalog);
    InstallerOptions options = fastOptions();
    options.manifestUnzipMs = 500;
    installer.setOptions(options);
    const QString pipe = m_root.path("/accounts/1000/shared/downloads/Endless.bar");
    QVERIFY(QDir().mkpath(QFileInfo(pipe).absolutePath()));
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    QSignalSpy finished(&installer, &Installer::finished);
    QElapsedTimer clock;
    clock.start();
    installer.installLocalBar(pipe);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    qInfo() << "stuck unzip ended after" << clock.elapsed() << "ms";
    QCOMPARE(reports(finished).first(), qMakePair(false, QString("Cannot read BAR manifest")));
    QVERIFY(QFileInfo(pipe).exists()); // the user's file is left alone
}

// A thousand packages queued in one go, served by nginx and installed by a
// quick script: every job ends installed, once, with one report.
void InstallerFaultsTest::thousandJobsAtOnce()
{
    const int count = 1000;
    QTemporaryDir docRoot;
    QVERIFY(docRoot.isValid());
    NginxPeer nginx(docRoot.path());
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    const QByteArray package =
        packageBytes("Package-Name: com.example.bulk\nPackage-Id: tokBulk\nApplication-Version: 1.0.0\n");
    QList<QVariantMap> apps;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("bulk%1.bar").arg(i);
        QVERIFY(writeBytes(docRoot.filePath(name), package));
        apps << catalogApp(QStringLiteral("bulk%1").arg(i), QStringLiteral("Bulk %1").arg(i),
                           nginx.httpUrl("/" + name),
                           {{"package_id", QStringLiteral("com.example.bulk%1").arg(i)},
                            {"sha256", sha256Hex(package)}});
    }
    Catalog catalog;
    setCatalogApps(catalog, apps);
    ScriptAssets assets(kScriptSilentExit0);
    Installer &installer = makeInstaller(&catalog);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        installer.enqueueInstall(QStringLiteral("bulk%1").arg(i));
    QCOMPARE(installer.downloadQueueDepth() + (installer.busy() ? 1 : 0) >= count - 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 600000);
    // Printed directly: the jobs' debug lines use up the test log's message allowance.
    std::fprintf(stderr, "%d jobs installed in %lld ms\n", count, clock.elapsed());
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{true, "Done - 1000 installed"}}));
    QCOMPARE(reports(finished), reports(idle));
    int succeeded = 0;
    for (const QVariant &job : installer.jobsSnapshot())
        succeeded += job.toMap().value("state").toString() == "succeeded";
    QCOMPARE(succeeded, count);
    QCOMPARE(m_installed->recentInstalls().size(), count);
    InstalledApps reread;
    reread.bootstrap();
    QCOMPARE(reread.installedCount(), count);
    QCOMPARE(downloadsFolder(), QStringList());
}

QTEST_MAIN(InstallerFaultsTest)
#include "tst_installer_faults.moc"
