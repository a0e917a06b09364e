// Reports sent to the development store: what it stored is what was sent.
#include "catalog/catalog.h"
#include "devstorepeer.h"
#include "installed/installedapps.h"
#include "issues/issuereporter.h"
#include "issues/issuetext.h"
#include "platform/deviceinfo.h"
#include "randombytes.h"
#include "testdeviceroot.h"
#include "zipinspect.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

namespace {
// Logs are written under this directory inside the test device root. The reporter finds them here
// by app: quillpad.log through the app id, and the rotated file in logMapFromServer through the
// store's log map.
const QString kLogDir = QStringLiteral("/accounts/1000/shared/misc/Fernquarry");
// Sixty seconds is the limit for every wait on a round trip to a local store process.
constexpr int kWaitMs = 60000;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVariantMap reportArgs(bool includeLogs)
{
    return {
        {QStringLiteral("appId"), QStringLiteral("quillpad")},
        {QStringLiteral("appName"), QStringLiteral("Quill Pad")},
        {QStringLiteral("appVersion"), QStringLiteral("1.4.2")},
        {QStringLiteral("installedVersion"), QStringLiteral("1.4.0")},
        {QStringLiteral("packageId"), QStringLiteral("com.fernquarry.quillpad")},
        {QStringLiteral("description"), QStringLiteral("\tNotes vanish after \"Sync\" – twice today.\n")},
        {QStringLiteral("occurredAt"), QStringLiteral("2024-05-01 13:45")},
        {QStringLiteral("includeLogs"), includeLogs},
    };
}

// The create body the store should have received for reportArgs.
QByteArray expectedReport(bool hasBundle, qint64 bundleBytes, const QString &bundleFiles)
{
    // The description arrives with its leading tab and trailing newline removed. installed_version
    // is empty although reportArgs passes "1.4.0", so the test expects it not to come from the
    // arguments; report.txt shows it as not found on disk. The "+02:00" values rest on the TZ set
    // in initTestCase, and the pin is the "0xc0ffee42" from makeReporter with the prefix dropped
    // and upper-cased.
    return "{\"app_id\":\"quillpad\",\"app_name\":\"Quill Pad\",\"app_version\":\"1.4.2\","
           "\"installed_version\":\"\",\"package_id\":\"com.fernquarry.quillpad\","
           "\"description\":\"Notes vanish after \\\"Sync\\\" – twice today.\","
           "\"occurred_at_local\":\"2024-05-01 13:45\",\"occurred_at\":\"2024-05-01T13:45:00+02:00\","
           "\"utc_offset\":\"UTC+02:00\",\"device_pin\":\"C0FFEE42\","
           "\"device_model\":\"" + issuetext::jsonEscape(deviceinfo::modelName()).toUtf8() + "\","
           "\"device_number\":\"" + issuetext::jsonEscape(deviceinfo::modelNumber()).toUtf8() + "\","
           "\"client\":\"Kestrova/2.0.31.108\",\"has_bundle\":" + QByteArray(hasBundle ? "true" : "false")
           + ",\"bundle_bytes\":" + QByteArray::number(bundleBytes) + ",\"bundle_files\":["
           + bundleFiles.toUtf8() + "]}";
}
} // namespace

class TestIssueReporterDevstore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createThenUploadStoredAsSent();
    void doneAfterCreateWithoutBundle();
    void uploadAnswered413KeepsIssueId();
    void logMapFromServer();

private:
    void makeReporter(DevstorePeer &store);
    // Polls until the finished spy holds one emission, so a later first() reads the result of this
    // run.
    bool waitFinished() { return QTest::qWaitFor([this] { return !m_finished->isEmpty(); }, kWaitMs); }
    QString bundlePath() const { return m_root->home() + QStringLiteral("/issue-reports/report.zip"); }
    QString storedDir(const DevstorePeer &store) const
    {
        // Each created issue is kept by the store in a directory named after the id the reporter
        // got back.
        return store.issuesDir() + QLatin1Char('/') + m_reporter->lastIssueId();
    }

    DevstorePeer m_store;
    DevstorePeer m_refusingStore; // answers every upload with 413
    std::unique_ptr<TestDeviceRoot> m_root;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<IssueReporter> m_reporter;
    std::unique_ptr<QSignalSpy> m_finished;
};

void TestIssueReporterDevstore::initTestCase()
{
    qputenv("TZ", "Africa/Johannesburg"); // UTC+02:00 all year
    // tzset makes the C library reread TZ, so local offsets computed later come out as +02:00.
    tzset();
    QVERIFY2(m_store.start({QStringLiteral("--quiet")}), qPrintable(m_store.errorString()));
    QVERIFY2(m_refusingStore.start({QStringLiteral("--quiet"), QStringLiteral("--fail-uploads")}),
             qPrintable(m_refusingStore.errorString()));
    // makeReporter sets this again for whichever store a test uses, so this value only matters
    // until then.
    qputenv("KESTROVA_CA_BUNDLE", m_store.caFile().toLocal8Bit());
}

void TestIssueReporterDevstore::init()
{
    m_root = std::make_unique<TestDeviceRoot>();
    // 20000 copies of a 26-byte line give a 520000-byte log, larger than the 262144-byte tail the
    // bundle keeps, so the truncation path runs.
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/quillpad.log"), QByteArray("sync: conflict on note 17\n").repeated(20000)));
    // A second app's log sits in the same directory and must stay out of quillpad's bundle and log
    // count.
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/ledgerly.log"), "another app\n"));
    makeReporter(m_store);
}

void TestIssueReporterDevstore::cleanup()
{
    // The reporter holds raw pointers to the catalog and installed apps, so the spy and the
    // reporter go first.
    m_finished.reset();
    m_reporter.reset();
    m_installed.reset();
    m_catalog.reset();
    m_root.reset();
}

void TestIssueReporterDevstore::makeReporter(DevstorePeer &store)
{
    // These are reset before the catalog and installed apps are replaced, for the same pointer
    // reason as in cleanup.
    m_finished.reset();
    m_reporter.reset();
    // Both variables are set before anything is built, so the new objects talk to the given store
    // and trust its certificate.
    qputenv("KESTROVA_API_BASE_URL", store.httpsOrigin().toUtf8());
    qputenv("KESTROVA_CA_BUNDLE", store.caFile().toLocal8Bit());
    m_catalog = std::make_unique<Catalog>();
    m_installed = std::make_unique<InstalledApps>();
    m_reporter = std::make_unique<IssueReporter>(m_catalog.get(), m_installed.get());
    m_reporter->setDevicePin(QStringLiteral("0xc0ffee42"));
    m_finished = std::make_unique<QSignalSpy>(m_reporter.get(), &IssueReporter::finished);
}

void TestIssueReporterDevstore::createThenUploadStoredAsSent()
{
    QTemporaryDir files;
    const QString shotPath = files.filePath(QStringLiteral("sync-error.png"));
    // 300000 random bytes cannot shrink much in the zip, so the bundle size reflects the
    // attachment.
    const QByteArray shot = randomBytes(300000, 5);
    QFile f(shotPath);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(shot) == shot.size());
    f.close();
    QVERIFY(m_reporter->addAttachment(shotPath));
    QList<int> progress;
    connect(m_reporter.get(), &IssueReporter::progressChanged, this,
            [&progress, this] { progress.append(m_reporter->progress()); });

    QVERIFY(m_reporter->submit(reportArgs(true)));
    QVERIFY(waitFinished());
    // The finished arguments are (success, message, issue id); on failure the reporter's error
    // text is shown.
    QVERIFY2(m_finished->first().at(0).toBool(), qPrintable(m_reporter->error()));
    const QString id = m_reporter->lastIssueId();
    QVERIFY(id.startsWith(QLatin1String("DEV-")));
    QCOMPARE(m_finished->first(), (QVariantList{true, QStringLiteral("Report sent. Reference %1").arg(id), id}));
    // After a successful upload the local bundle is deleted. uploadAnswered413KeepsIssueId checks
    // the opposite case.
    QVERIFY(!QFileInfo::exists(bundlePath()));

    const QString stored = storedDir(m_store);
    const QByteArray bundle = readFile(stored + QStringLiteral("/bundle.zip"));
    QVERIFY(!bundle.isEmpty());
    // bundle_bytes is expected to equal the size of the zip the store saved, and bundle_files to
    // list the log before the attachment.
    QCOMPARE(readFile(stored + QStringLiteral("/report.json")),
             expectedReport(true, bundle.size(), QStringLiteral("\"logs/quillpad.log\",\"attachments/01-sync-error.png\"")));

    // The archive is read by three separate tools: the Python reader, unzip -t and unzip's name
    // listing.
    const InspectedArchive archive = inspectWithPython(stored + QStringLiteral("/bundle.zip"));
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QString unzipOutput;
    QVERIFY2(unzipTestPasses(stored + QStringLiteral("/bundle.zip"), &unzipOutput), qPrintable(unzipOutput));
    QCOMPARE(unzipNames(stored + QStringLiteral("/bundle.zip")),
             (QStringList{QStringLiteral("logs/quillpad.log"), QStringLiteral("attachments/01-sync-error.png"),
                          QStringLiteral("report.txt")}));
    const QByteArray log = m_root->readFile(kLogDir + QStringLiteral("/quillpad.log"));
    // With the 520000-byte log the entry starts "=== truncated: last 262144 of 520000 bytes
    // ===\n", followed by the file's last 262144 bytes.
    QCOMPARE(archive.entries.at(0).data, "=== truncated: last 262144 of " + QByteArray::number(log.size())
                                             + " bytes ===\n" + log.right(262144));
    QCOMPARE(archive.entries.at(1).data, shot);
    const QString report = QString::fromUtf8(archive.entries.at(2).data);
    // The submission time changes on every run, so only the text before and after it is compared.
    QVERIFY(report.startsWith(QStringLiteral("Fernquarry issue report\n=======================\n\nApp:              Quill Pad\n"
                                             "App id:           quillpad\nCatalog version:  1.4.2\n"
                                             "BAR version:      (not found on disk)\nPackage:          com.fernquarry.quillpad\n"
                                             "Occurred at:      2024-05-01 13:45 (UTC+02:00)\nSubmitted at:     ")));
    QVERIFY(report.endsWith(QStringLiteral("\n--- description ---\nNotes vanish after \"Sync\" – twice today.\n\n"
                                           "--- bundle contents ---\nlogs/quillpad.log\nattachments/01-sync-error.png\n")));

    // 2 and 15 while packaging and creating, then 25 and upward to 100.
    QCOMPARE(progress.mid(0, 3), (QList<int>{2, 15, 25}));
    // Progress must never go backwards across the create and upload phases.
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(progress.last(), 100);
}

void TestIssueReporterDevstore::doneAfterCreateWithoutBundle()
{
    // Without logs and without attachments there is nothing to bundle, so the run should end after
    // the create request alone.
    QVERIFY(m_reporter->submit(reportArgs(false)));
    QVERIFY(waitFinished());
    QCOMPARE(m_reporter->phase(), QStringLiteral("done"));
    const QString stored = storedDir(m_store);
    QCOMPARE(readFile(stored + QStringLiteral("/report.json")), expectedReport(false, 0, QString()));
    QVERIFY(!QFileInfo::exists(stored + QStringLiteral("/bundle.zip")));
    QVERIFY(!QFileInfo::exists(bundlePath()));
}

void TestIssueReporterDevstore::uploadAnswered413KeepsIssueId()
{
    // This store answers uploads with 413 after the create request succeeds, so an issue id exists
    // even though the run fails.
    makeReporter(m_refusingStore);
    QVERIFY(m_reporter->submit(reportArgs(true)));
    QVERIFY(waitFinished());
    const QString id = m_reporter->lastIssueId();
    QVERIFY(!id.isEmpty());
    const QString message = QStringLiteral("Report %1 was sent, but the attachments failed: HTTP 413").arg(id);
    QCOMPARE(m_finished->first(), (QVariantList{false, message, id}));
    QCOMPARE(m_reporter->phase(), QStringLiteral("failed"));
    QCOMPARE(m_reporter->error(), message);
    QVERIFY(QFileInfo::exists(storedDir(m_refusingStore) + QStringLiteral("/report.json")));
    QVERIFY(QFileInfo::exists(bundlePath())); // kept: the next bundle replaces it
}

void TestIssueReporterDevstore::logMapFromServer()
{
    // The store's log map knows quill-pad-bb10*.log* for this app.
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/quill-pad-bb10.log.1"), "old run\n"));
    // Before the refresh only quillpad.log matches. The label shows 256 KB for the 520000-byte
    // file, the same as the tail the bundle keeps.
    QCOMPARE(m_reporter->logSizeLabelFor(QStringLiteral("quillpad")), QStringLiteral("1 file, 256 KB"));
    m_reporter->refreshLogMap();
    // The refresh is asynchronous, so the test waits until the rotated file is counted as well.
    QVERIFY(QTest::qWaitFor([this] { return m_reporter->logFilesFor(QStringLiteral("quillpad")).size() == 2; }, kWaitMs));
    QCOMPARE(m_reporter->logSizeLabelFor(QStringLiteral("quillpad")), QStringLiteral("2 files, 256 KB"));
    // The fetched map is cached byte for byte as the store serves it.
    QCOMPARE(readFile(m_root->home() + QStringLiteral("/catalog-cache/log-map.json")),
             readFile(m_store.storeDir() + QStringLiteral("/log-map.json")));
    // Refreshing the log map emits no finished signal and leaves the reporter idle.
    QVERIFY(m_finished->isEmpty());
    QCOMPARE(m_reporter->phase(), QStringLiteral("idle"));
}

QTEST_GUILESS_MAIN(TestIssueReporterDevstore)
#include "tst_issuereporter_devstore.moc"
