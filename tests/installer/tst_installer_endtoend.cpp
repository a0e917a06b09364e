// The whole path against the development store: catalog over HTTPS, tickets
// signed with the device headers, packages downloaded, verified, installed by
// the shipped barinstall.sh into a temporary device root, registered and
// found by the next scan; and the ways that path fails.
#include "catalog/catalog.h"
#include "devstorepeer.h"
#include "installed/installedapps.h"
#include "installed/installedwaits.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "testdeviceroot.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
// The same PIN is set on the catalog and on the installer in makeInstaller, so the catalog request
// and the download requests of one test carry one device identity.
const QString kPin = QStringLiteral("2A3B4C5D");
const QString kQuillPad = QStringLiteral("quillpad");     // a maker's app: fetched through a ticket
const QString kCafeFinder = QStringLiteral("cafe-finder"); // another maker's app: /bars/ directly


// The request lines the server logged for paths starting with prefix.
QStringList served(const DevstorePeer &store, const QString &prefix)
{
    // The whole captured server output is scanned on each call, so the result also holds requests
    // made by earlier tests; callers that want only their own requests take a count first and
    // slice with mid().
    QStringList out;
    for (const QString &line : QString::fromUtf8(store.output()).split('\n')) {
        // Only lines that begin with "devstore " and contain " GET <prefix>" count; section(' ',
        // 3) keeps the text from the fourth space-separated field to the end of the line, which is
        // why callers can check the status with endsWith("-> 200").
        if (line.startsWith("devstore ") && line.contains(" GET " + prefix))
            out.append(line.section(' ', 3));
    }
    // Empty when the server logged nothing under the prefix; callers use size() of this list as a
    // request count.
    return out;
}

// Restores an environment variable when it goes out of scope.
class ScopedEnv
{
public:
    // The old value is read before qputenv overwrites it, so the destructor can put it back when
    // the scope ends, after the test's checks have run.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv() { qputenv(m_name, m_old); }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char *m_name;
    QByteArray m_old;
};
} // namespace

// QtTest runs the private slots in declaration order, with init before and cleanup after each one;
// all of them share the device root and the development store started once in initTestCase.
class InstallerEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoAppsInstall();
    void refusedTicketIsNotAuthorized();
    void clockSkewIsRetriedOnceWithTheServerTime();
    void digestMismatchFailsAt82AndKeepsTheFile();
    void scriptThatPrintsSuccessButExits1();
    void scriptThatCannotStart();
    void storesOwnPackageIsRefused();
    void cancelAWaitingJob();
    void clearFinishedDeletesOnlyDownloads();

private:
    // A fresh catalog loaded from the store, and an installer on it
    // (m_installer); false when the catalog did not load.
    bool makeInstaller();
    void runUntilIdle(Installer &installer, QSignalSpy &idle);

    // One device root for the whole run; init empties its /apps folder before each test.
    TestDeviceRoot m_root;
    // Started once; the clock-skew test runs its own second store and re-exports this one's
    // settings when it is done.
    DevstorePeer m_store;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    // Holds non-owning pointers to the two objects above, so cleanup destroys it first.
    std::unique_ptr<Installer> m_installer;
};

void InstallerEndToEndTest::initTestCase()
{
    // The program ignores SIGPIPE (a TLS write to a peer that went away then
    // fails instead of ending the process), but only while nobody else
    // handles it, and the test framework's crash handler does.
    std::signal(SIGPIPE, SIG_IGN);
    // The device root must exist before the store starts and before any path under it is used.
    QVERIFY(m_root.isValid());
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    // Exported before any Catalog is made, so the catalogs built by later tests reach this store.
    m_store.exportClientSettings();
    // The TLS client then checks the store's certificate against this file; the clock-skew test
    // swaps it for its own store's file for the length of that test.
    qputenv("KESTROVA_CA_BUNDLE", m_store.caFile().toLocal8Bit());
}

void InstallerEndToEndTest::init()
{
    // Each test starts with no unpacked apps, no downloads and no registry file, so counts such as
    // "Done - 2 installed" and the checks that the downloads folder is empty see only that test's
    // work.
    QDir(m_root.path("/apps")).removeRecursively();
    QDir(Installer::downloadDir()).removeRecursively();
    QFile::remove(InstalledApps::registryPath());
}

void InstallerEndToEndTest::cleanup()
{
    // The installer goes first because it was built on raw pointers to the installed-apps object
    // and the catalog.
    m_installer.reset();
    m_installed.reset();
    m_catalog.reset();
}

bool InstallerEndToEndTest::makeInstaller()
{
    // A new catalog per test, so a change made with applyCatalog in the digest test does not carry
    // into the next test.
    m_catalog = std::make_unique<Catalog>();
    m_catalog->setDevicePin(kPin);
    m_catalog->refresh();
    // Waits up to 20 s for a status starting with "Catalog loaded"; on a timeout the status and
    // error are logged and false is returned, which callers turn into a failed QVERIFY.
    if (!QTest::qWaitFor([&] { return m_catalog->status().startsWith("Catalog loaded"); }, 20000)) {
        qWarning() << "catalog:" << m_catalog->status() << m_catalog->error();
        return false;
    }
    m_installed = std::make_unique<InstalledApps>();
    m_installed->setWaits(shortScanWaits());
    // The installer borrows both objects; the members above own them and keep them alive until
    // cleanup.
    m_installer = std::make_unique<Installer>(m_catalog.get(), m_installed.get());
    m_installer->setOptions(fastOptions());
    m_installer->setDevicePin(kPin);
    return true;
}

void InstallerEndToEndTest::twoAppsInstall()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QVERIFY(!m_catalog->appById(kQuillPad).isEmpty());
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);
    QStringList order;
    connect(&installer, &Installer::queueIdle, this, [&order] { order << "queueIdle"; });
    connect(&installer, &Installer::finished, this, [&order] { order << "finished"; });

    installer.enqueueInstall(kQuillPad);
    installer.enqueueInstall(kCafeFinder);
    // Right after the two enqueues the first download is already active at 0% and the second
    // counts as one waiting download, so the status tail reads "+1 download / +0 install waiting".
    QCOMPARE(installer.status(), QString("Queue 2 | Download Quill Pad 0% | +1 download / +0 install waiting"));
    // Both paths are read while the jobs exist, so the test can later check that each file was
    // deleted.
    const QString quillBar = installer.job(kQuillPad).barPath;
    const QString cafeBar = installer.job(kCafeFinder).barPath;

    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 60000);
    // The short extra wait lets any second queueIdle or finished emission arrive before the counts
    // are compared.
    QTest::qWait(100);
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{true, "Done - 2 installed"}}));
    QCOMPARE(reports(finished), reports(idle));
    // Each signal fires once, queueIdle before finished, and both carry the same (ok, text)
    // report.
    QCOMPARE(order, QStringList({"queueIdle", "finished"}));
    QCOMPARE(installer.status(), QString("Tap Install on an app"));
    QCOMPARE(installer.stateFor(kQuillPad), QString("succeeded"));
    QCOMPARE(installer.stateFor(kCafeFinder), QString("succeeded"));

    const QStringList log = logLines(installer);
    QVERIFY(log.contains(QString::fromUtf8("Ticket OK — fetching BAR")));
    QVERIFY(log.contains("SHA-256 OK: " + kQuillPad));
    // Exactly one ticket request for the whole run: kQuillPad goes through a ticket and
    // kCafeFinder is fetched from /bars/ directly. The count holds only because this test is the
    // first to use the store.
    QCOMPARE(served(m_store, "/download/").size(), 1);
    QVERIFY(served(m_store, "/download/").first().endsWith("-> 200"));

    // Registered with catalog version and build, in the registry file too.
    QCOMPARE(m_installed->installedVersion("com.fernquarry.quillpad"), QString("1.2.0.12"));
    QCOMPARE(m_installed->installedVersion("com.orchardlane.cafefinder"), QString("2.1.0.33"));
    QFile registry(InstalledApps::registryPath());
    QVERIFY(registry.open(QIODevice::ReadOnly));
    const QByteArray registryText = registry.readAll();
    QVERIFY(registryText.contains("com.fernquarry.quillpad"));
    QVERIFY(registryText.contains("com.orchardlane.cafefinder"));

    // The next scan finds both unpacked under /apps.
    InstalledApps scan;
    // A separate InstalledApps object, unrelated to m_installed, so it can only find the packages
    // on disk under /apps.
    scan.setWaits(shortScanWaits());
    scan.refresh();
    QTRY_VERIFY(!scan.scanning());
    QVERIFY(scan.isInstalled("com.fernquarry.quillpad"));
    QVERIFY(scan.isInstalled("com.orchardlane.cafefinder"));
    QCOMPARE(scan.installedVersion("com.fernquarry.quillpad"), QString("1.2.0.12"));
    QCOMPARE(scan.installedVersion("com.orchardlane.cafefinder"), QString("2.1.0.33"));

    // The downloaded files are gone.
    QVERIFY(!QFile::exists(quillBar));
    QVERIFY(!QFile::exists(cafeBar));
    QVERIFY(log.contains("Deleted downloaded bar: " + quillBar));
    // No file of any name is left in the downloads folder.
    QVERIFY(QDir(Installer::downloadDir()).entryList(QDir::Files).isEmpty());
}

void InstallerEndToEndTest::refusedTicketIsNotAuthorized()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    // Signed with a key the server does not know.
    ScopedEnv wrongKey("KESTROVA_SIGNING_KEY", QByteArray(64, '7'));
    QSignalSpy idle(&installer, &Installer::queueIdle);
    // Taken before the enqueue, so only this test's ticket requests are counted below.
    const int ticketsBefore = served(m_store, "/download/").size();

    installer.enqueueInstall(kQuillPad);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    QCOMPARE(installer.stateFor(kQuillPad), QString("failed"));
    QCOMPARE(installer.messageFor(kQuillPad), QString("Download not authorized"));
    QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
    const QStringList tickets = served(m_store, "/download/").mid(ticketsBefore);
    // Exactly one ticket request: this 403 is not retried, unlike the refused first ticket in the
    // clock-skew test.
    QCOMPARE(tickets.size(), 1);
    QVERIFY(tickets.first().endsWith("-> 403"));
    // The package was never fetched, so no file exists at the job's path.
    QVERIFY(!QFile::exists(installer.job(kQuillPad).barPath));
}

void InstallerEndToEndTest::clockSkewIsRetriedOnceWithTheServerTime()
{
    // A server whose clock is an hour ahead of the device.
    DevstorePeer skewed;
    // A second store whose clock runs 3600 s ahead of the device.
    QVERIFY2(skewed.start({"--clock-offset", "3600"}), qPrintable(skewed.errorString()));
    // Overwrites the client settings exported for m_store; they are exported again at the end of
    // this test.
    skewed.exportClientSettings();
    ScopedEnv trust("KESTROVA_CA_BUNDLE", skewed.caFile().toLocal8Bit());
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall(kQuillPad);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 60000);
    QCOMPARE(reports(idle).first(), qMakePair(true, QString("Done - 1 installed")));
    const QStringList tickets = served(skewed, "/download/");
    // Two ticket requests in all: the first, stamped with the device time, is refused with 403;
    // the retry, stamped with the server time, is accepted. A single retry is made.
    QCOMPARE(tickets.size(), 2);
    QVERIFY(tickets.at(0).endsWith("-> 403"));
    QVERIFY(tickets.at(1).endsWith("-> 200"));
    QVERIFY(served(skewed, "/bars/").first().endsWith("-> 200"));
    QVERIFY(logLines(*m_installer).contains(QString::fromUtf8("Ticket clock skew — retry with server time")));
    // Released while the skewed store is still running; cleanup would otherwise destroy the
    // installer only after that store has gone out of scope.
    m_installer.reset();
    // Later tests make new catalogs that must reach m_store again.
    m_store.exportClientSettings();
}

void InstallerEndToEndTest::digestMismatchFailsAt82AndKeepsTheFile()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QVariantList apps;
    // Copies every catalog record and changes only kCafeFinder's sha256, then applies the whole
    // list, so the download itself succeeds and only the digest check fails.
    for (const QVariant &app : m_catalog->apps()) {
        QVariantMap record = app.toMap();
        if (record.value("id") == kCafeFinder)
            record.insert("sha256", QString(64, 'a'));
        apps.append(record);
    }
    m_catalog->applyCatalog(QVariantMap{{"apps", apps}});
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall(kCafeFinder);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    QCOMPARE(installer.stateFor(kCafeFinder), QString("failed"));
    // Progress stays at 82, the verification step, and never reaches the install stage.
    QCOMPARE(installer.progressFor(kCafeFinder), 82);
    QCOMPARE(installer.messageFor(kCafeFinder), QString("SHA-256 mismatch"));
    // The downloaded file is kept after a digest failure, so a retry can use it.
    QVERIFY(QFile::exists(installer.job(kCafeFinder).barPath));
    QVERIFY(!m_installed->isInstalled("com.orchardlane.cafefinder"));
    // Passes whether /apps was never created or exists but is empty.
    QVERIFY(!QDir(m_root.path("/apps")).exists() || QDir(m_root.path("/apps")).isEmpty());
}

void InstallerEndToEndTest::scriptThatPrintsSuccessButExits1()
{
    // Lives until the end of the test, so the replaced script is in place for the whole install.
    ScriptAssets assets(kScriptSuccessButExit1);
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall(kCafeFinder);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    QCOMPARE(installer.stateFor(kCafeFinder), QString("failed"));
    // 95 is the progress the script's printed output brings it to; the nonzero exit still fails
    // the job.
    QCOMPARE(installer.progressFor(kCafeFinder), 95);
    QCOMPARE(installer.messageFor(kCafeFinder),
             "barinstall exit 1 (need root?)" + Installer::installRootFailHint());
    QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
    QVERIFY(!m_installed->isInstalled("com.orchardlane.cafefinder"));
    QVERIFY(QFile::exists(installer.job(kCafeFinder).barPath));
}

void InstallerEndToEndTest::scriptThatCannotStart()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    InstallerOptions options = fastOptions();
    // A shell path that does not exist under the device root, so the install process cannot start.
    options.shellProgram = m_root.path("/bin/missing-sh");
    installer.setOptions(options);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall(kCafeFinder);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    QCOMPARE(installer.stateFor(kCafeFinder), QString("failed"));
    // Stops at 90, where the install stage begins, because the script never produced any output.
    QCOMPARE(installer.progressFor(kCafeFinder), 90);
    QCOMPARE(installer.messageFor(kCafeFinder),
             "Failed to start barinstall.sh (need root?)" + Installer::installRootFailHint());
    QCOMPARE(reports(idle).first(), qMakePair(false, QString("Done - 1 failed")));
}

void InstallerEndToEndTest::storesOwnPackageIsRefused()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    const int barsBefore = served(m_store, "/bars/").size() + served(m_store, "/download/").size();
    installer.enqueueInstall("kestrova");
    // Checked with no wait, so the refusal and its finished report happen inside enqueueInstall
    // itself.
    QCOMPARE(reports(finished), (QList<QPair<bool, QString>>{{false, Installer::selfInstallBlockedMessage()}}));
    QCOMPARE(installer.messageFor("kestrova"), Installer::selfInstallBlockedMessage());
    QCOMPARE(installer.stateFor("kestrova"), QString("failed"));
    QTest::qWait(200);
    // After 200 ms there is still no queueIdle: the refused job never entered the queue.
    QCOMPARE(idle.size(), 0);
    // The refusal reaches the network neither for a package nor for a ticket.
    QCOMPARE(served(m_store, "/bars/").size() + served(m_store, "/download/").size(), barsBefore);
}

void InstallerEndToEndTest::cancelAWaitingJob()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);
    const int cafeDownloadsBefore = served(m_store, "/bars/cafe").size();
    installer.enqueueInstall(kQuillPad);
    installer.enqueueInstall(kCafeFinder);
    // kQuillPad has already started downloading and cannot be cancelled; kCafeFinder is still
    // waiting and can.
    QVERIFY(!installer.cancelWaiting(kQuillPad));
    QVERIFY(installer.cancelWaiting(kCafeFinder));
    // With the waiting job gone, the status drops its "waiting" tail.
    QCOMPARE(installer.status(), QString("Queue 1 | Download Quill Pad 0%"));
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    QCOMPARE(reports(idle).first(), qMakePair(true, QString("Done - 1 installed")));
    // The cancelled job is back to "idle" and is removed from the job list, which holds only
    // kQuillPad.
    QCOMPARE(installer.stateFor(kCafeFinder), QString("idle"));
    QCOMPARE(installer.jobsSnapshot().size(), 1);
    QVERIFY(!m_installed->isInstalled("com.orchardlane.cafefinder"));
    // The "/bars/cafe" prefix counts only downloads of the cancelled app's package; the number is
    // unchanged.
    QCOMPARE(served(m_store, "/bars/cafe").size(), cafeDownloadsBefore);
}

void InstallerEndToEndTest::clearFinishedDeletesOnlyDownloads()
{
    QVERIFY(makeInstaller());
    Installer &installer = *m_installer;
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);
    // Replaces the script after the installer is built; it takes effect because the script is
    // looked up when the install runs.
    ScriptAssets assets(kScriptSuccessButExit1);
    installer.enqueueInstall(kCafeFinder);
    QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 30000);
    const QString failedDownload = installer.job(kCafeFinder).barPath;
    QVERIFY(QFile::exists(failedDownload));

    // The user's own file, also lying in the downloads folder, installed as a local package.
    const QString local = Installer::downloadDir() + "/Mine.bar";
    // A copy of the failed download under another name, in the same folder, standing for a file
    // the user put there.
    QVERIFY(QFile::copy(failedDownload, local));
    installer.installLocalBar(local);
    // Two finished reports: one for the queued job and one for the local install.
    QTRY_COMPARE(finished.size(), 2);
    // A local install is named "local:" plus the file name; it fails because the same script exits
    // 1.
    QCOMPARE(installer.stateFor("local:Mine.bar"), QString("failed"));

    installer.clearFinished();
    QVERIFY(installer.jobsSnapshot().isEmpty());
    // clearFinished deletes the failed download the installer fetched but leaves the user's file
    // in the same folder.
    QVERIFY(!QFile::exists(failedDownload));
    QVERIFY(QFile::exists(local));
    QVERIFY(logLines(installer).contains("Deleted bar: " + failedDownload));
}

QTEST_MAIN(InstallerEndToEndTest)
#include "tst_installer_endtoend.moc"
