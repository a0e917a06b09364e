// The download stage against scripted peers: which requests carry the PIN
// and the signature lines, the ticket exchange, the single clock-skew retry,
// ticket and file failures, and progress against the catalog's size.
#include "catalog/catalog.h"
#include "httpwire.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "net/pinsig.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {
// Requests are checked against this spelling of the PIN, even when the installer was given a
// different spelling.
const QString kPin = QStringLiteral("2A3B4C5D");

// A peer that reads one request per connection and answers with the
// response of that connection's index (set before the first connection);
// an empty response closes the connection without answering.
class AnsweringPeer
{
public:
    // The handler runs once per connection; QList::value gives an empty answer for an index past
    // the list, so surplus connections are closed with no reply, and the literal "hold" keeps a
    // connection open without replying.
    AnsweringPeer()
        : m_peer([this](PeerConnection &c) {
            c.readRequest();
            const QByteArray answer = m_answers.value(c.index());
            if (answer == "hold")
                c.holdOpen();
            else
                c.send(answer);
        })
    {
    }
    void setAnswers(const QList<QByteArray> &answers) { m_answers = answers; }
    QString url(const QString &path) const { return m_peer.url(path); }
    QList<QByteArray> requests() const { return m_peer.received(); }
    int connections() const { return m_peer.connectionCount(); }

private:
    // Declared before m_peer, so it is built before and destroyed after the peer whose handler
    // reads it.
    QList<QByteArray> m_answers;
    ScriptedPeer m_peer;
};

QByteArray json403(const QByteArray &body, const QList<QByteArray> &lines = {})
{
    // Appends a JSON Content-Type to whatever extra head lines the caller passes.
    return httpResponse(403, body, QList<QByteArray>(lines) << "Content-Type: application/json");
}

QByteArray urlOf(const QByteArray &request)
{
    // The second space-separated token of the request line, i.e. path plus query; empty when the
    // line has fewer tokens.
    return requestLine(request).split(' ').value(1);
}

// True when the request carries exactly the signature lines for url at its own X-BB-TS.
bool signedFor(const QByteArray &request, const QString &url, qint64 *timestamp = nullptr)
{
    // A missing X-BB-TS parses as 0, and the MAC must then match a signature made at time 0.
    const qint64 ts = headerValue(request, "X-BB-TS").toLongLong();
    if (timestamp)
        *timestamp = ts;
    // Recomputes the expected pair with the test PIN and GET over the full url, then compares both
    // lines literally.
    const QStringList expected = pinSigHeaders(kPin, "GET", url, ts);
    return expected.size() == 2 && expected.at(0) == "X-BB-TS: " + QString::number(ts)
        && expected.at(1) == "X-BB-MAC: " + QString::fromLatin1(headerValue(request, "X-BB-MAC"));
}
} // namespace

class InstallerDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void packageRequestHeaders_data();
    void packageRequestHeaders();
    void ticketThenSignedPackage();
    void clockSkewRetriesOnceWithServerTime_data();
    void clockSkewRetriesOnceWithServerTime();
    void failures_data();
    void failures();
    void progressFallsBackToTheCatalogSize();
    void nextDownloadStartsWhenOneFails();

private:
    Installer &makeInstaller(const QList<QVariantMap> &apps);

    TestDeviceRoot m_root;
    std::unique_ptr<ScriptAssets> m_script;
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<InstalledApps> m_installed;
    std::unique_ptr<Installer> m_installer;
};

void InstallerDownloadTest::initTestCase()
{
    // The device root must be usable before any test runs; the signing key is set once for the
    // whole run.
    QVERIFY(m_root.isValid());
    qputenv("KESTROVA_SIGNING_KEY", QByteArray(64, 'a'));
}

void InstallerDownloadTest::init()
{
    // Each test starts from a fresh catalog, a fresh installed-apps list and an install script
    // that prints nothing and exits 0.
    m_script = std::make_unique<ScriptAssets>(kScriptSilentExit0);
    m_catalog = std::make_unique<Catalog>();
    m_installed = std::make_unique<InstalledApps>();
}

void InstallerDownloadTest::cleanup()
{
    // The installer goes first because it was given raw pointers to the installed list and the
    // catalog; the script goes last, so KESTROVA_ASSETS_DIR is restored only after everything that
    // used it is gone.
    m_installer.reset();
    m_installed.reset();
    m_catalog.reset();
    m_script.reset();
}

Installer &InstallerDownloadTest::makeInstaller(const QList<QVariantMap> &apps)
{
    setCatalogApps(*m_catalog, apps);
    // Options are set right after construction, before any enqueueInstall, so every job runs with
    // the short waits.
    m_installer = std::make_unique<Installer>(m_catalog.get(), m_installed.get());
    m_installer->setOptions(fastOptions());
    return *m_installer;
}

void InstallerDownloadTest::packageRequestHeaders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("installerPin");
    QTest::addColumn<QString>("catalogPin");
    QTest::addColumn<bool>("withPin");
    QTest::addColumn<bool>("withSignature");
    // The installer PIN here has a 0x prefix, lower case and a trailing space, yet the test
    // expects the header to carry kPin.
    QTest::newRow("bars") << "/bars/app.bar" << "0x2a3b4c5d " << "" << true << true;
    QTest::newRow("api bars") << "/api/bars/app.bar" << kPin << "" << true << true;
    // Paths outside /bars/ and /api/bars/ get the PIN header but no signature.
    QTest::newRow("other path") << "/files/app.bar" << kPin << "" << true << false;
    // With no installer PIN, the catalog's PIN is the one sent.
    QTest::newRow("catalog's PIN") << "/bars/app.bar" << "" << kPin << true << true;
    QTest::newRow("no PIN") << "/bars/app.bar" << "" << "" << false << false;
}

void InstallerDownloadTest::packageRequestHeaders()
{
    QFETCH(QString, path);
    QFETCH(QString, installerPin);
    QFETCH(QString, catalogPin);
    QFETCH(bool, withPin);
    QFETCH(bool, withSignature);

    AnsweringPeer peer;
    // A 404 ends the job after one request, which is all this test inspects.
    peer.setAnswers({httpResponse(404, "gone")});
    Installer &installer = makeInstaller({catalogApp("app", "App", peer.url(path))});
    installer.setDevicePin(installerPin);
    m_catalog->setDevicePin(catalogPin);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall("app");
    QTRY_COMPARE(installer.stateFor("app"), QString("failed"));
    QCOMPARE(installer.messageFor("app"), QString("HTTP 404"));
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{false, "Done - 1 failed"}}));
    QCOMPARE(peer.connections(), 1);

    const QByteArray request = peer.requests().at(0);
    QCOMPARE(requestLine(request), "GET " + path.toUtf8() + " HTTP/1.1");
    QCOMPARE(headerValue(request, "User-Agent"), QByteArray("FernquarryKestrova/1.0 (BB10)"));
    QCOMPARE(headerValue(request, "Accept"), QByteArray("application/octet-stream,*/*"));
    QCOMPARE(headerValue(request, "X-BB-PIN"), withPin ? kPin.toLatin1() : QByteArray());
    QCOMPARE(!headerValue(request, "X-BB-MAC").isEmpty(), withSignature);
    if (withSignature) {
        qint64 ts = 0;
        QVERIFY(signedFor(request, peer.url(path), &ts));
        // The signed timestamp must be within a minute of the local clock.
        QVERIFY(qAbs(ts - pinSigUnixNow()) < 60);
    }
    // The error page never reaches the file.
    QVERIFY(!QFile::exists(installer.job("app").barPath));
}

void InstallerDownloadTest::ticketThenSignedPackage()
{
    AnsweringPeer peer;
    const QByteArray package = packageBytes("Package-Name: com.example.app\nApplication-Version: 1.0.0\n");
    const QString packageUrl = peer.url("/bars/app.bar?ticket=t1&expires=9");
    // The first connection gets a JSON ticket naming the package URL with its query; the second
    // connection gets the package itself.
    peer.setAnswers({httpResponse(200, R"({"url": ")" + packageUrl.toUtf8() + R"("})"),
                     httpResponse(200, package)});
    Installer &installer = makeInstaller({catalogApp("app", "App", peer.url("/download/app.bar"))});
    installer.setDevicePin(kPin);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall("app");
    // This message must already be set when enqueueInstall returns, before any event loop runs.
    QCOMPARE(installer.messageFor("app"), QString("Requesting download..."));
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(reports(idle).first(), qMakePair(true, QString("Done - 1 installed")));
    QCOMPARE(installer.stateFor("app"), QString("succeeded"));

    const QList<QByteArray> requests = peer.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(urlOf(requests.at(0)), QByteArray("/download/app.bar"));
    QCOMPARE(headerValue(requests.at(0), "Accept"), QByteArray("application/json"));
    QCOMPARE(headerValue(requests.at(0), "X-BB-PIN"), kPin.toLatin1());
    QVERIFY(signedFor(requests.at(0), peer.url("/download/app.bar")));
    QCOMPARE(urlOf(requests.at(1)), QByteArray("/bars/app.bar?ticket=t1&expires=9"));
    QCOMPARE(headerValue(requests.at(1), "Accept"), QByteArray("application/octet-stream,*/*"));
    // The package request is signed over the full ticket URL, query string included.
    QVERIFY(signedFor(requests.at(1), packageUrl));

    const QStringList log = logLines(installer);
    QVERIFY(log.contains("TICKET " + peer.url("/download/app.bar")));
    QVERIFY(log.contains(QString::fromUtf8("Ticket OK — fetching BAR")));
    QVERIFY(log.contains("GET " + packageUrl));
    QVERIFY(log.contains("-> " + installer.job("app").barPath));
}

void InstallerDownloadTest::clockSkewRetriesOnceWithServerTime_data()
{
    // server_now carries the time the retry must sign with.
    const QByteArray skewBody = R"({"error": "clock_skew", "server_now": 1700000000})";
    QTest::addColumn<QByteArray>("firstAnswer");
    QTest::addColumn<QByteArray>("secondAnswer");
    QTest::addColumn<int>("ticketRequests");
    QTest::addColumn<QString>("result");
    // The "ticket" marker is swapped for a valid ticket response in the test body.
    QTest::newRow("retry succeeds") << json403(skewBody) << QByteArray("ticket") << 2 << "succeeded";
    QTest::newRow("time from the header")
        << json403(R"({"error": "clock_skew"})", {"X-Server-Now: 1700000000"}) << QByteArray("ticket") << 2
        << "succeeded";
    // A second skew answer fails the job for good; the third, package answer is never requested.
    QTest::newRow("second skew is final") << json403(skewBody) << json403(skewBody) << 2 << "failed";
    // A 403 without a JSON clock_skew body is not retried, even though X-Server-Now is present.
    QTest::newRow("no skew code: no retry")
        << httpHead(403, {"X-Server-Now: 1700000000", "Content-Length: 0"}) << QByteArray() << 1 << "failed";
    // A server time of 0 counts as no time, so there is no retry.
    QTest::newRow("skew without a time: no retry")
        << json403(R"({"error": "clock_skew", "server_now": 0})") << QByteArray() << 1 << "failed";
}

void InstallerDownloadTest::clockSkewRetriesOnceWithServerTime()
{
    QFETCH(QByteArray, firstAnswer);
    QFETCH(QByteArray, secondAnswer);
    QFETCH(int, ticketRequests);
    QFETCH(QString, result);

    AnsweringPeer peer;
    const QString packageUrl = peer.url("/bars/app.bar");
    const QByteArray ticket = httpResponse(200, R"({"url": ")" + packageUrl.toUtf8() + R"("})");
    // Answers go by connection: first ticket reply, retry reply, then the package. Rows without a
    // retry use only the first.
    peer.setAnswers({firstAnswer, secondAnswer == "ticket" ? ticket : secondAnswer,
                     httpResponse(200, packageBytes("Package-Name: com.example.app\n"))});
    Installer &installer = makeInstaller({catalogApp("app", "App", peer.url("/download/app.bar"))});
    installer.setDevicePin(kPin);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), result);
    const QList<QByteArray> requests = peer.requests();
    int tickets = 0;
    // Ticket requests are counted by path; the package request goes to /bars/app.bar instead.
    for (const QByteArray &request : requests)
        tickets += urlOf(request) == "/download/app.bar" ? 1 : 0;
    QCOMPARE(tickets, ticketRequests);
    const int retries = logLines(installer).count(QString::fromUtf8("Ticket clock skew — retry with server time"));
    // Each retry logs one line, so the number of retry lines is the ticket count minus one.
    QCOMPARE(retries, ticketRequests - 1);
    if (ticketRequests == 2) {
        qint64 ts = 0;
        QVERIFY(signedFor(requests.at(1), peer.url("/download/app.bar"), &ts));
        // The retry is signed with the server's time exactly, not the local clock.
        QCOMPARE(ts, qint64(1700000000));
    }
    if (result == "succeeded") {
        // The package request is signed with the server's time too.
        qint64 ts = 0;
        QVERIFY(signedFor(requests.at(2), packageUrl, &ts));
        QCOMPARE(ts, qint64(1700000000));
    } else {
        // Both skew failures end with the same message as a plain refusal.
        QCOMPARE(installer.messageFor("app"), QString("Download not authorized"));
        QVERIFY(logLines(installer).contains("Download not authorized"));
    }
}

void InstallerDownloadTest::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    // A 403 with any error code other than clock_skew is reported as not authorized.
    QTest::newRow("ticket refused") << "/download/app.bar"
                                    << QList<QByteArray>{json403(R"({"error": "signature_invalid"})")}
                                    << "Download not authorized" << "Download not authorized";
    // JSON without url and a body that is not JSON give the same message and log line.
    QTest::newRow("ticket without url") << "/download/app.bar" << QList<QByteArray>{httpResponse(200, "{}")}
                                        << "Download ticket missing url" << "ERROR: ticket JSON has no url";
    QTest::newRow("ticket not JSON") << "/download/app.bar" << QList<QByteArray>{httpResponse(200, "<html>")}
                                     << "Download ticket missing url" << "ERROR: ticket JSON has no url";
    // Rows with an empty log line skip the log check.
    QTest::newRow("ticket server error") << "/download/app.bar"
                                         << QList<QByteArray>{httpResponse(500, "oops")} << "HTTP 500" << "";
    // The empty answer makes the peer close the connection without replying.
    QTest::newRow("ticket connection dropped")
        << "/download/app.bar" << QList<QByteArray>{QByteArray()}
        << "Download failed: Connection closed before headers" << "ERROR: Connection closed before headers";
    QTest::newRow("file not found") << "/bars/app.bar" << QList<QByteArray>{httpResponse(404, "no")}
                                    << "HTTP 404" << "";
    // Content-Length promises 1000 bytes but only 10 follow the head; the message reports
    // received/expected.
    QTest::newRow("file cut short")
        << "/bars/app.bar" << QList<QByteArray>{httpHead(200, {"Content-Length: 1000"}) + QByteArray(10, 'x')}
        << "Download failed: truncated body 10/1000" << "ERROR: truncated body 10/1000";
}

void InstallerDownloadTest::failures()
{
    QFETCH(QString, path);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    AnsweringPeer peer;
    peer.setAnswers(answers);
    Installer &installer = makeInstaller({catalogApp("app", "App", peer.url(path))});
    installer.setDevicePin(kPin);
    QSignalSpy idle(&installer, &Installer::queueIdle);
    QSignalSpy finished(&installer, &Installer::finished);

    installer.enqueueInstall("app");
    QTRY_COMPARE(idle.size(), 1);
    QCOMPARE(installer.stateFor("app"), QString("failed"));
    QCOMPARE(installer.messageFor("app"), message);
    QCOMPARE(reports(idle), (QList<QPair<bool, QString>>{{false, "Done - 1 failed"}}));
    // finished must carry the same reports as queueIdle.
    QCOMPARE(reports(finished), reports(idle));
    if (!logLine.isEmpty())
        QVERIFY2(logLines(installer).contains(logLine), qPrintable(installer.logText()));
    // After a failure the installer is back to its idle status, no longer busy, and no partial
    // package file is left.
    QCOMPARE(installer.status(), QString("Tap Install on an app"));
    QVERIFY(!installer.busy());
    QVERIFY(!QFile::exists(installer.job("app").barPath));
    // One connection per scripted answer, so none of these failures is retried.
    QCOMPARE(peer.connections(), answers.size());
    // A failed job can be retried.
    QVERIFY(installer.canEnqueue("app"));
}

void InstallerDownloadTest::progressFallsBackToTheCatalogSize()
{
    // No length in the head: the catalog's size_bytes stands in for the total.
    ScriptedPeer peer([](PeerConnection &c) {
        c.readRequest();
        // The head has no Content-Length, so the response gives no total; 508 KB is sent at once.
        c.send(httpHead(200, {"Connection: close"}) + QByteArray(508 * 1024, 'x'));
        // The pause splits the body into two arrivals, and the message must reflect both: 508 + 4
        // = 512 KB.
        QThread::msleep(200);
        c.send(QByteArray(4 * 1024, 'x'));
        // Holding the connection open keeps the job downloading while the test checks it.
        c.holdOpen();
    });
    Installer &installer =
        makeInstaller({catalogApp("app", "App", peer.url("/bars/app.bar"), {{"size_bytes", 2 * 1048576}})});
    installer.enqueueInstall("app");
    QTRY_COMPARE(installer.messageFor("app"), QString("Download 512 KB / 2.0 MB"));
    QCOMPARE(installer.progressFor("app"), 20);
    QCOMPARE(installer.stateFor("app"), QString("downloading"));
    // The status line shows the queue length, the app's name and the same percent as progressFor.
    QCOMPARE(installer.status(), QString("Queue 1 | Download App 20%"));
}

void InstallerDownloadTest::nextDownloadStartsWhenOneFails()
{
    AnsweringPeer peer;
    // The first download gets a 404; the second connection is held open, so the second job stays
    // active.
    peer.setAnswers({httpResponse(404, "no"), "hold"});
    Installer &installer = makeInstaller({catalogApp("first", "First", peer.url("/bars/first.bar")),
                                          catalogApp("second", "Second", peer.url("/bars/second.bar"))});
    QSignalSpy idle(&installer, &Installer::queueIdle);
    installer.enqueueInstall("first");
    installer.enqueueInstall("second");
    QTRY_COMPARE(installer.stateFor("first"), QString("failed"));
    // The second download starts only after the first has failed, on a second connection.
    QTRY_COMPARE(peer.connections(), 2);
    QCOMPARE(installer.activeDownloadId(), QString("second"));
    QCOMPARE(installer.status(), QString("Queue 1 | Download Second 0%"));
    // The batch is not over while the second one runs.
    QCOMPARE(idle.size(), 0);
}

QTEST_MAIN(InstallerDownloadTest)
#include "tst_installer_download.moc"
