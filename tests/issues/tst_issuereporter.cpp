// The reporter against a scripted HTTP peer: exact request bodies and
// headers, the server's refusals and the progress it shows.
#include "catalog/catalog.h"
#include "installed/installedapps.h"
#include "issues/issuereporter.h"
#include "issues/issuetext.h"
#include "platform/deviceinfo.h"
#include "httpwire.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"
#include "zipinspect.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <mutex>

namespace {
// The shared folder where app logs are looked up and where kestrova.log is read back.
const QString kLogDir = QStringLiteral("/accounts/1000/shared/misc/Fernquarry");
// One 30-second limit for every wait in these tests.
constexpr int kWaitMs = 30000;

// The description has surrounding spaces, quotes, a backslash, a newline and a 0x01 control
// character to test trimming and escaping. The installedVersion passed here is not what the create
// body carries: createBodyWithoutBundle expects an empty value.
QVariantMap reportArgs(bool includeLogs)
{
    return {
        {QStringLiteral("appId"), QStringLiteral("weatherpro")},
        {QStringLiteral("appName"), QStringLiteral("Weather \"Pro\"")},
        {QStringLiteral("appVersion"), QStringLiteral("3.2.0")},
        {QStringLiteral("installedVersion"), QStringLiteral("from the screen")},
        {QStringLiteral("packageId"), QStringLiteral("com.example.weatherpro")},
        {QStringLiteral("description"), QStringLiteral("  It says \"error\" at C:\\radar\nthen \x01 stops  ")},
        {QStringLiteral("occurredAt"), QStringLiteral("2024-05-01 13:45")},
        {QStringLiteral("includeLogs"), includeLogs},
    };
}

// Compact JSON with id, plus upload_token and bundle_url only when they are non-empty.
QByteArray idAnswer(const QString &id, const QString &token = QString(), const QString &bundleUrl = QString())
{
    QJsonObject o{{QStringLiteral("id"), id}};
    if (!token.isEmpty())
        o.insert(QStringLiteral("upload_token"), token);
    if (!bundleUrl.isEmpty())
        o.insert(QStringLiteral("bundle_url"), bundleUrl);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Answers the n-th request with the n-th scripted response; a held response
// waits until the test calls release().
class ScriptedServer
{
public:
    struct Request
    {
        QByteArray line; // "POST /api/issues HTTP/1.1"
        QByteArray raw;
        QByteArray header(const char *name) const { return headerValue(raw, name); }
        QByteArray body() const { return requestBody(raw); }
    };

    // The peer calls serve for each connection; the lists it shares with the test are guarded by
    // m_mutex.
    ScriptedServer()
        : m_peer([this](PeerConnection &c) { serve(c); })
    {
    }
    ~ScriptedServer()
    {
        // 1000 permits free any serve still waiting on a held response, so stop does not wait out
        // kWaitMs.
        m_gate.release(1000);
        m_peer.stop();
    }

    QString origin() const { return m_peer.url(QString()); }
    void add(int status, const QByteArray &contentType, const QByteArray &body, bool held = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each entry pairs the full response bytes with its held flag, and entries are consumed in
        // order of arrival.
        m_responses.append({httpResponse(status, body, {"Content-Type: " + contentType}), held});
    }
    void release() { m_gate.release(); }
    QList<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    bool waitForRequests(int count) const
    {
        return QTest::qWaitFor([&] { return requests().size() >= count; }, kWaitMs);
    }

private:
    void serve(PeerConnection &c)
    {
        const QByteArray raw = c.readRequest();
        // Once the script is empty, every further request gets a 500 reply.
        std::pair<QByteArray, bool> response{httpResponse(500, "script ended\n"), false};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The request line is everything before the first CRLF.
            m_requests.append({raw.left(raw.indexOf("\r\n")), raw});
            if (!m_responses.isEmpty())
                response = m_responses.takeFirst();
        }
        // The held wait happens outside the lock, so add and requests keep working. Each release
        // lets exactly one held response go, and after kWaitMs it is sent anyway.
        if (response.second)
            m_gate.tryAcquire(1, kWaitMs);
        c.send(response.first);
    }

    mutable std::mutex m_mutex;
    QList<std::pair<QByteArray, bool>> m_responses;
    QList<Request> m_requests;
    QSemaphore m_gate;
    ScriptedPeer m_peer;
};
} // namespace

class TestIssueReporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void noServerConfigured();
    void refusedWhileBusyAndResetIgnored();
    void refusedWhileLogMapIsFetched();
    void createBodyWithoutBundle();
    void createThenUploadWithProgress();
    void doneWithoutUploadTokenDeletesBundle();
    void createFailures_data();
    void createFailures();
    void transportErrorFails();
    void packagingFailure();
    void resetAfterFailure();
    void attachmentSignals();

private:
    void makeReporter(bool withCatalog = true);
    QString bundlePath() const { return m_root->home() + QStringLiteral("/issue-reports/report.zip"); }
    bool waitFinished();

    std::unique_ptr<TestDeviceRoot> m_root;
    std::unique_ptr<ScriptedServer> m_peer;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<IssueReporter> m_reporter;
    std::unique_ptr<QSignalSpy> m_finished;
};

// With a fixed offset of +02:00, the create body's offset and the "UTC+02:00" label are the same
// on any machine. tzset makes the C time functions pick up the new TZ.
void TestIssueReporter::initTestCase()
{
    // A zone without summer time, two hours east of UTC all year.
    qputenv("TZ", "Africa/Johannesburg");
    tzset();
}

void TestIssueReporter::init()
{
    m_root = std::make_unique<TestDeviceRoot>();
    m_peer = std::make_unique<ScriptedServer>();
    // The base URL must point at this test's peer before makeReporter builds the reporter.
    qputenv("KESTROVA_API_BASE_URL", m_peer->origin().toUtf8());
    makeReporter();
}

void TestIssueReporter::cleanup()
{
    // Teardown goes in reverse order of use: the spy first, then the reporter before the catalog
    // and installed list it was given, and the peer before the root.
    m_finished.reset();
    m_reporter.reset();
    m_installed.reset();
    m_catalog.reset();
    m_peer.reset();
    m_root.reset();
}

void TestIssueReporter::makeReporter(bool withCatalog)
{
    // The old reporter goes before the catalog and installed list it points to are replaced.
    m_finished.reset();
    m_reporter.reset();
    m_catalog = std::make_unique<Catalog>();
    m_installed = std::make_unique<InstalledApps>();
    // Passing no catalog is what noServerConfigured relies on for its "No server configured"
    // refusal.
    m_reporter = std::make_unique<IssueReporter>(withCatalog ? m_catalog.get() : nullptr, m_installed.get());
    // The PIN has spaces, a 0x prefix and lower case; requests carry it as 2A3B4C5D.
    m_reporter->setDevicePin(QStringLiteral(" 0x2a3b4c5d "));
    m_finished = std::make_unique<QSignalSpy>(m_reporter.get(), &IssueReporter::finished);
}

bool TestIssueReporter::waitFinished()
{
    return QTest::qWaitFor([this] { return !m_finished->isEmpty(); }, kWaitMs);
}

void TestIssueReporter::refusals_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("accepted");
    // The rule is at least ten characters after trimming: "  123456789 \n" trims to 9 and is
    // refused, while " 1234567890 " trims to 10 and is accepted.
    QTest::newRow("nine characters after trimming") << "  123456789 \n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ten characters") << " 1234567890 " << true;
}

void TestIssueReporter::refusals()
{
    QFETCH(QString, description);
    QFETCH(bool, accepted);
    m_peer->add(201, "application/json", idAnswer(QStringLiteral("R-1")));
    QVariantMap args = reportArgs(false);
    args.insert(QStringLiteral("description"), description);
    QSignalSpy busy(m_reporter.get(), &IssueReporter::busyChanged);

    QCOMPARE(m_reporter->submit(args), accepted);
    if (accepted) {
        QVERIFY(m_reporter->error().isEmpty());
        QVERIFY(waitFinished());
        QCOMPARE(m_reporter->phase(), QStringLiteral("done"));
        return;
    }
    // A refused submit sets only the error: no busy change, no finished signal and no request.
    QCOMPARE(m_reporter->error(), QStringLiteral("Please describe the problem (at least a sentence)"));
    QCOMPARE(m_reporter->phase(), QStringLiteral("idle"));
    QCOMPARE(m_reporter->progress(), 0);
    QVERIFY(busy.isEmpty());
    QVERIFY(m_finished->isEmpty());
    QVERIFY(m_peer->requests().isEmpty());
}

void TestIssueReporter::noServerConfigured()
{
    makeReporter(false);
    QVERIFY(!m_reporter->submit(reportArgs(false)));
    QCOMPARE(m_reporter->error(), QStringLiteral("No server configured"));
    QVERIFY(!m_reporter->busy());
    QCOMPARE(m_reporter->phase(), QStringLiteral("idle"));
}

void TestIssueReporter::refusedWhileBusyAndResetIgnored()
{
    // The answer is held, so the reporter stays in "submitting" for the rest of the checks.
    m_peer->add(201, "application/json", idAnswer(QStringLiteral("R-2")), true);
    QVERIFY(m_reporter->submit(reportArgs(false)));
    QVERIFY(m_reporter->busy());
    QCOMPARE(m_reporter->phase(), QStringLiteral("submitting"));

    QVERIFY(!m_reporter->submit(reportArgs(false)));
    QCOMPARE(m_reporter->error(), QStringLiteral("A report is already being sent"));

    QSignalSpy anyChange(m_reporter.get(), &IssueReporter::phaseChanged);
    QSignalSpy finishedChanged(m_reporter.get(), &IssueReporter::finishedChanged);
    // reset while busy changes nothing and emits nothing: progress stays at 15 and the earlier
    // error remains.
    m_reporter->reset();
    QVERIFY(m_reporter->busy());
    QCOMPARE(m_reporter->phase(), QStringLiteral("submitting"));
    QCOMPARE(m_reporter->progress(), 15);
    QCOMPARE(m_reporter->error(), QStringLiteral("A report is already being sent"));
    QVERIFY(anyChange.isEmpty() && finishedChanged.isEmpty());

    QVERIFY(m_peer->waitForRequests(1));
    m_peer->release();
    QVERIFY(waitFinished());
    QCOMPARE(m_reporter->lastIssueId(), QStringLiteral("R-2"));
    // Only one request arrived, because the refused second submit never reached the server.
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestIssueReporter::refusedWhileLogMapIsFetched()
{
    // The log-map fetch is held open, so the submit below meets a busy network and is refused.
    m_peer->add(200, "application/json", R"({"apps":{"weatherpro":{"files":["radar*.txt"]}}})", true);
    m_reporter->refreshLogMap();
    QVERIFY(!m_reporter->submit(reportArgs(false)));
    QCOMPARE(m_reporter->error(), QStringLiteral("Network is busy - try again"));
    QVERIFY(!m_reporter->busy());

    QVERIFY(m_peer->waitForRequests(1));
    const ScriptedServer::Request get = m_peer->requests().first();
    QCOMPARE(get.line, QByteArray("GET /support/log-map.json HTTP/1.1"));
    QCOMPARE(get.header("User-Agent"), QByteArray("FernquarryKestrova/1.0 (BB10)"));
    QCOMPARE(get.header("Accept"), QByteArray("application/json"));
    m_peer->release();

    // The fetched map is used and cached; the fetch touched no property.
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/radar-1.txt"), "tiles\n"));
    QVERIFY(QTest::qWaitFor([this] { return !m_reporter->logFilesFor(QStringLiteral("weatherpro")).isEmpty(); }, kWaitMs));
    QCOMPARE(m_reporter->logSizeLabelFor(QStringLiteral("weatherpro")), QStringLiteral("1 file, 6 B"));
    // The fetched map is also saved under catalog-cache.
    QVERIFY(QFileInfo::exists(m_root->home() + QStringLiteral("/catalog-cache/log-map.json")));
    QCOMPARE(m_reporter->phase(), QStringLiteral("idle"));
    QVERIFY(m_reporter->status().isEmpty());
    QVERIFY(m_finished->isEmpty());
}

void TestIssueReporter::createBodyWithoutBundle()
{
    m_peer->add(201, "application/json", idAnswer(QStringLiteral("R-3")));
    QVERIFY(m_reporter->submit(reportArgs(false)));
    QVERIFY(waitFinished());

    QCOMPARE(m_peer->requests().size(), 1);
    const ScriptedServer::Request create = m_peer->requests().first();
    QCOMPARE(create.line, QByteArray("POST /api/issues HTTP/1.1"));
    QCOMPARE(create.header("User-Agent"), QByteArray("FernquarryKestrova/1.0 (BB10)"));
    QCOMPARE(create.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(create.header("Accept"), QByteArray("application/json"));
    // The PIN header carries the cleaned form set in makeReporter.
    QCOMPARE(create.header("X-BB-PIN"), QByteArray("2A3B4C5D"));

    const QByteArray expected =
        "{\"app_id\":\"weatherpro\",\"app_name\":\"Weather \\\"Pro\\\"\",\"app_version\":\"3.2.0\","
        "\"installed_version\":\"\",\"package_id\":\"com.example.weatherpro\","
        "\"description\":\"It says \\\"error\\\" at C:\\\\radar\\nthen \\u0001 stops\","
        "\"occurred_at_local\":\"2024-05-01 13:45\",\"occurred_at\":\"2024-05-01T13:45:00+02:00\","
        "\"utc_offset\":\"UTC+02:00\",\"device_pin\":\"2A3B4C5D\","
        "\"device_model\":\"" + issuetext::jsonEscape(deviceinfo::modelName()).toUtf8() + "\","
        "\"device_number\":\"" + issuetext::jsonEscape(deviceinfo::modelNumber()).toUtf8() + "\","
        "\"client\":\"Kestrova/2.0.31.108\",\"has_bundle\":false,\"bundle_bytes\":0,\"bundle_files\":[]}";
    QCOMPARE(create.body(), expected);
    QVERIFY(!QJsonDocument::fromJson(create.body()).isNull());

    // finished carries the success flag, the status text and the report id.
    QCOMPARE(m_finished->first(), (QVariantList{true, QStringLiteral("Report sent. Reference R-3"), QStringLiteral("R-3")}));
    QCOMPARE(m_reporter->status(), QStringLiteral("Report sent. Reference R-3"));
    QCOMPARE(m_reporter->progress(), 100);
    QVERIFY(!m_reporter->busy());
    // No logs were requested, so no bundle file was made.
    QVERIFY(!QFileInfo::exists(bundlePath()));
}

void TestIssueReporter::createThenUploadWithProgress()
{
    // The log is 15 bytes repeated 100 times, or 1500 bytes.
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/weatherpro.log"), QByteArray("radar tile 404\n").repeated(100)));
    QTemporaryDir files;
    const QString shot = files.filePath(QStringLiteral("radar.png"));
    QFile f(shot);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(5000, 'p')) == 5000);
    f.close();
    QVERIFY(m_reporter->addAttachment(shot));

    const QString token = QStringLiteral("tok-SECRET-7f3a9");
    const QString bundleUrl = m_peer->origin() + QStringLiteral("/store/R-4/bundle?sig=s3cr3t");
    // Both answers are held, so the test can see the phase between create and upload and can
    // inject progress during the upload.
    m_peer->add(201, "application/json", idAnswer(QStringLiteral("R-4"), token, bundleUrl), true);
    m_peer->add(200, "application/json", R"({"ok":true})", true); // the upload waits for its answer
    QList<int> progress;
    connect(m_reporter.get(), &IssueReporter::progressChanged, this,
            [&progress, this] { progress.append(m_reporter->progress()); });
    QStringList statuses;
    connect(m_reporter.get(), &IssueReporter::statusChanged, this,
            [&statuses, this] { statuses.append(m_reporter->status()); });
    QSignalSpy idChanged(m_reporter.get(), &IssueReporter::finishedChanged);

    QVERIFY(m_reporter->submit(reportArgs(true)));
    QVERIFY(QFileInfo::exists(bundlePath()));
    const qint64 bundleBytes = QFileInfo(bundlePath()).size();
    QVERIFY(m_peer->waitForRequests(1));
    m_peer->release();
    QVERIFY(m_peer->waitForRequests(2));
    QCOMPARE(m_reporter->phase(), QStringLiteral("uploading"));
    QCOMPARE(m_reporter->lastIssueId(), QStringLiteral("R-4"));
    QCOMPARE(idChanged.size(), 1);
    // The private slot is called directly: half of the bytes sent gives 62, between the 25 reached
    // after the create and the 100 at the end.
    QVERIFY(QMetaObject::invokeMethod(m_reporter.get(), "onHttpProgress", Q_ARG(qint64, 500),
                                      Q_ARG(qint64, 1000), Q_ARG(QString, QStringLiteral("up"))));
    QCOMPARE(m_reporter->progress(), 62);
    m_peer->release();
    QVERIFY(waitFinished());

    const ScriptedServer::Request create = m_peer->requests().at(0);
    const QJsonObject body = QJsonDocument::fromJson(create.body()).object();
    QCOMPARE(body.value(QStringLiteral("has_bundle")).toBool(), true);
    // bundle_bytes equals the size of the zip on disk, and the upload body has the same length.
    QCOMPARE(qint64(body.value(QStringLiteral("bundle_bytes")).toDouble()), bundleBytes);
    QCOMPARE(body.value(QStringLiteral("bundle_files")).toVariant().toStringList(),
             (QStringList{QStringLiteral("logs/weatherpro.log"), QStringLiteral("attachments/01-radar.png")}));
    QVERIFY(create.body().endsWith(
        ",\"has_bundle\":true,\"bundle_bytes\":" + QByteArray::number(bundleBytes)
        + ",\"bundle_files\":[\"logs/weatherpro.log\",\"attachments/01-radar.png\"]}"));

    const ScriptedServer::Request upload = m_peer->requests().at(1);
    // The upload goes to bundle_url exactly as given, query included.
    QCOMPARE(upload.line, QByteArray("POST /store/R-4/bundle?sig=s3cr3t HTTP/1.1"));
    // The token travels only in this header.
    QCOMPARE(upload.header("X-Upload-Token"), token.toUtf8());
    QCOMPARE(upload.header("Content-Type"), QByteArray("application/zip"));
    QCOMPARE(upload.header("Accept"), QByteArray("application/json"));
    QCOMPARE(upload.header("User-Agent"), QByteArray("FernquarryKestrova/1.0 (BB10)"));
    QCOMPARE(upload.header("X-BB-PIN"), QByteArray("2A3B4C5D"));
    QCOMPARE(upload.body().size(), bundleBytes);

    // What went up is a readable archive with the files the report names.
    QTemporaryDir check;
    const QString received = check.filePath(QStringLiteral("received.zip"));
    QFile out(received);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(upload.body()) == bundleBytes);
    out.close();
    // The received bytes are read back with an outside reader; report.txt is the third of the
    // three entries.
    const InspectedArchive archive = inspectWithPython(received);
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QCOMPARE(archive.entries.size(), 3);
    QCOMPARE(archive.entries.at(2).name, QStringLiteral("report.txt"));
    const QString report = QString::fromUtf8(archive.entries.at(2).data);
    // report.txt holds the trimmed description as plain text, without JSON escaping.
    QVERIFY(report.contains(QStringLiteral("\n--- description ---\nIt says \"error\" at C:\\radar\nthen \x01 stops\n\n")));
    QVERIFY(report.contains(QStringLiteral("\nDevice PIN:       2A3B4C5D\n")));
    QVERIFY(report.contains(QStringLiteral("\nOccurred at:      2024-05-01 13:45 (UTC+02:00)\n")));

    // Progress starts 2, 15, 25 and ends at 100; the statuses start with packaging and then
    // sending.
    QCOMPARE(progress.mid(0, 3), (QList<int>{2, 15, 25}));
    QCOMPARE(progress.last(), 100);
    QVERIFY(statuses.contains(QStringLiteral("Uploading %1...").arg(issuetext::formatBytes(bundleBytes))));
    QCOMPARE(statuses.mid(0, 2), (QStringList{QStringLiteral("Packaging report..."), QStringLiteral("Sending report...")}));
    QCOMPARE(m_reporter->phase(), QStringLiteral("done"));
    QCOMPARE(m_finished->first().at(0).toBool(), true);
    // A successful upload deletes the local bundle.
    QVERIFY(!QFileInfo::exists(bundlePath()));
    QCOMPARE(m_reporter->attachments().size(), 1); // sending keeps the list

    // The application log never holds the token; the reporter's own line
    // names the upload location without its query.
    const QByteArray log = m_root->readFile(kLogDir + QStringLiteral("/kestrova.log"));
    QVERIFY(!log.contains(token.toUtf8()));
    const int uploadLine = log.indexOf("issue R-4 upload POST " + m_peer->origin().toUtf8() + "/store/R-4/bundle bytes=");
    QVERIFY2(uploadLine >= 0, log.constData());
}

// A bundle_url without an upload_token means no upload: only one request is made, the report is
// still done, and the bundle is deleted.
void TestIssueReporter::doneWithoutUploadTokenDeletesBundle()
{
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/weatherpro.log"), "radar\n"));
    m_peer->add(201, "application/json",
                        idAnswer(QStringLiteral("R-5"), QString(), m_peer->origin() + QStringLiteral("/b")));
    QVERIFY(m_reporter->submit(reportArgs(true)));
    QVERIFY(QFileInfo::exists(bundlePath()));
    QVERIFY(waitFinished());
    QCOMPARE(m_peer->requests().size(), 1);
    QCOMPARE(m_reporter->phase(), QStringLiteral("done"));
    QCOMPARE(m_reporter->lastIssueId(), QStringLiteral("R-5"));
    QVERIFY(!QFileInfo::exists(bundlePath()));
}

// A non-empty error member is shown as it stands; any other refusal shows the HTTP status; a 2xx
// answer without a readable id gives "did not return a report id".
void TestIssueReporter::createFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("400 with an error member")
        << 400 << QByteArray("application/json") << QByteArray(R"({"error":"Unknown app weatherpro"})")
        << "Unknown app weatherpro";
    QTest::newRow("400 with an HTML page")
        << 400 << QByteArray("text/html") << QByteArray("<html><body><h1>400 Bad Request</h1></body></html>")
        << "Server refused the report (HTTP 400)";
    QTest::newRow("503 with empty error member")
        << 503 << QByteArray("application/json") << QByteArray(R"({"error":""})")
        << "Server refused the report (HTTP 503)";
    QTest::newRow("200 without id")
        << 200 << QByteArray("application/json") << QByteArray(R"({"upload_token":"t"})")
        << "Server did not return a report id";
    QTest::newRow("200 that is not JSON")
        << 200 << QByteArray("text/html") << QByteArray("<html>ok</html>")
        << "Server did not return a report id";
}

void TestIssueReporter::createFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QVERIFY(m_root->writeFile(kLogDir + QStringLiteral("/weatherpro.log"), "radar\n"));
    m_peer->add(status, contentType, body);
    QVERIFY(m_reporter->submit(reportArgs(true)));
    QVERIFY(waitFinished());
    QCOMPARE(m_finished->first(), (QVariantList{false, message, QString()}));
    QCOMPARE(m_reporter->phase(), QStringLiteral("failed"));
    QCOMPARE(m_reporter->error(), message);
    QCOMPARE(m_reporter->status(), message);
    QVERIFY(!m_reporter->busy());
    QVERIFY(m_reporter->lastIssueId().isEmpty());
    QVERIFY(QFileInfo::exists(bundlePath())); // kept until the next bundle replaces it
}

void TestIssueReporter::transportErrorFails()
{
    quint16 port = 0;
    {
        // The peer is destroyed when the block ends, so its port refuses connections and the
        // submit fails in transport.
        ScriptedPeer gone([](PeerConnection &) {});
        port = gone.port();
    } // nobody listens there any more
    qputenv("KESTROVA_API_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    // A new reporter is needed to pick up the changed base URL.
    makeReporter();
    QVERIFY(m_reporter->submit(reportArgs(false)));
    QVERIFY(waitFinished());
    QCOMPARE(m_reporter->phase(), QStringLiteral("failed"));
    QVERIFY(!m_reporter->error().isEmpty());
    // finished reports the same message as error.
    QCOMPARE(m_finished->first().at(1).toString(), m_reporter->error());
}

void TestIssueReporter::packagingFailure()
{
    // The bundle folder is taken by a file: the zip cannot be created.
    QDir().mkpath(m_root->home());
    // A plain file at the bundle folder's path makes creating the zip fail.
    QVERIFY(m_root->writeFile(QStringLiteral("/accounts/1000/appdata/com.fernquarry.kestrova.testDev_kestrova/data/issue-reports"), "x"));
    // Packaging fails inside submit, so submit returns false, yet finished is still emitted once
    // and no request is sent.
    QVERIFY(!m_reporter->submit(reportArgs(true)));
    const QString expected = QStringLiteral("cannot create %1").arg(bundlePath());
    QCOMPARE(m_reporter->error(), expected);
    QCOMPARE(m_reporter->phase(), QStringLiteral("failed"));
    QVERIFY(!m_reporter->busy());
    QCOMPARE(m_finished->size(), 1);
    QCOMPARE(m_finished->first(), (QVariantList{false, expected, QString()}));
    QVERIFY(m_peer->requests().isEmpty());
}

void TestIssueReporter::resetAfterFailure()
{
    m_peer->add(400, "text/html", "<html></html>");
    QVERIFY(m_reporter->submit(reportArgs(false)));
    QVERIFY(waitFinished());
    QSignalSpy finishedChanged(m_reporter.get(), &IssueReporter::finishedChanged);
    // After a failure, reset returns to idle, clears status and error, and emits finishedChanged
    // once.
    m_reporter->reset();
    QCOMPARE(m_reporter->phase(), QStringLiteral("idle"));
    QCOMPARE(m_reporter->progress(), 0);
    QVERIFY(m_reporter->status().isEmpty());
    QVERIFY(m_reporter->error().isEmpty());
    QCOMPARE(finishedChanged.size(), 1);
}

void TestIssueReporter::attachmentSignals()
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("a.png"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("png") == 3);
    f.close();
    QSignalSpy changed(m_reporter.get(), &IssueReporter::attachmentsChanged);
    // A file URL is accepted, and the same file given as a plain path counts as a duplicate.
    QVERIFY(m_reporter->addAttachment(QUrl::fromLocalFile(path).toString()));
    QVERIFY(!m_reporter->addAttachment(path));
    QCOMPARE(m_reporter->error(), QStringLiteral("Already attached"));
    QCOMPARE(changed.size(), 1);
    // An out-of-range index emits nothing, and clearing an empty list emits nothing.
    m_reporter->removeAttachment(5);
    QCOMPARE(changed.size(), 1);
    m_reporter->clearAttachments();
    QCOMPARE(changed.size(), 2);
    m_reporter->clearAttachments();
    QCOMPARE(changed.size(), 2);
    QVERIFY(m_reporter->addAttachment(path));
    // A successful add clears the earlier "Already attached" error.
    QVERIFY(m_reporter->error().isEmpty());
    const QVariantMap entry = m_reporter->attachments().first().toMap();
    QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("a.png"));
    // Each entry exposes the file name and a size label, here "3 B".
    QCOMPARE(entry.value(QStringLiteral("sizeLabel")).toString(), QStringLiteral("3 B"));
}

QTEST_GUILESS_MAIN(TestIssueReporter)
#include "tst_issuereporter.moc"
