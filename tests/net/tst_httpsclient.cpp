// The asynchronous client: one finished per accepted request, the immediate
// busy refusal, progress on the owner's thread, gzip removal, ranged
// assembly, the CA bundle and a destructor that does not wait on a stalled
// peer.
#include "httpwire.h"
#include "net/httpsclient.h"
#include "nginxpeer.h"
#include "scriptedpeer.h"
#include "testca.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// One emission of HttpsClient::finished, with its fields in the signal's argument order; only
// finishedAt fills it.
struct Finished
{
    int status = -1;
    QByteArray body;
    QString error;
    HttpHeaders headers;
};

// Unpacks the spy's recorded arguments for emission index, counting from 0 in emission order, so
// index 1 is the second finished. The fourth argument is read back through QVariant::value, so the
// spy has to record it as HttpHeaders.
Finished finishedAt(const QSignalSpy &spy, int index)
{
    const QList<QVariant> args = spy.at(index);
    return {args.at(0).toInt(), args.at(1).toByteArray(), args.at(2).toString(), args.at(3).value<HttpHeaders>()};
}
} // namespace

class HttpsClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesWhileBusyBeforeGetReturns();
    void receiverMayStartTheNextRequest();
    void deliversHttpErrorsAsCompletedExchanges();
    void downloadChoosesMethodByBody_data();
    void downloadChoosesMethodByBody();
    void forwardsProgress();
    void removesGzipAfterTheExchange_data();
    void removesGzipAfterTheExchange();
    void assemblesRangesWhenAsked();
    void alwaysUsesTheDefaultCaBundle();
    void destructorBreaksOffStalledExchange();

private:
    // Lives for the whole run; initTestCase only checks that it is valid.
    TestDeviceRoot m_root;
    // Download and upload paths are built under this directory, which QTemporaryDir removes when
    // the test object is destroyed.
    QTemporaryDir m_files;
};

void HttpsClientTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(m_files.isValid());
    // Clears the CA bundle override so defaultCaBundlePath starts from its fallback;
    // alwaysUsesTheDefaultCaBundle sets the override and clears it again.
    qunsetenv("KESTROVA_CA_BUNDLE");
}

void HttpsClientTest::refusesWhileBusyBeforeGetReturns()
{
    // The peer script polls this flag, so the first exchange stays open until the test sets it. It
    // is atomic because the script reads it while the test writes it.
    std::atomic<bool> release{false};
    ScriptedPeer peer([&release](PeerConnection &c) {
        c.readRequest();
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.send(httpResponse(200, "first"));
    });
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    client.get(peer.url("/first"));
    // The second get is made while the first is still outstanding.
    QVERIFY(client.busy());
    client.get(peer.url("/second"));
    // No event loop has run since the second get, so a count of 1 means the refusal was emitted
    // before get returned.
    QCOMPARE(finished.size(), 1);
    const Finished refused = finishedAt(finished, 0);
    // The refusal has status 0, a fixed error text and an empty body and headers. busy stays true
    // because the accepted exchange is untouched.
    QCOMPARE(refused.status, 0);
    QCOMPARE(refused.error, QStringLiteral("HTTPS client busy"));
    QVERIFY(refused.body.isEmpty() && refused.headers.isEmpty());
    QVERIFY(client.busy());

    release = true;
    // Only after the release does the accepted exchange finish, as emission 1, after the refusal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    const Finished first = finishedAt(finished, 1);
    QCOMPARE(first.error, QString());
    QCOMPARE(first.body, QByteArray("first"));
    QVERIFY(!client.busy());
    // A single connection shows that the refused request never reached the peer.
    QCOMPARE(peer.connectionCount(), 1);
}

void HttpsClientTest::receiverMayStartTheNextRequest()
{
    // Echoes the request path as the body: for "GET /first HTTP/1.1", split on spaces, element 1
    // is "/first".
    ScriptedPeer peer([](PeerConnection &c) {
        const QByteArray line = requestLine(c.readRequest());
        c.send(httpResponse(200, line.split(' ').value(1)));
    });
    HttpsClient client;
    QList<QByteArray> bodies;
    QList<bool> busyInReceiver;
    // busy is sampled inside the receiver. false means the client is no longer busy when it emits,
    // so the get made from the slot is accepted rather than refused.
    connect(&client, &HttpsClient::finished, this, [&](int, const QByteArray &body, const QString &error) {
        QCOMPARE(error, QString());
        bodies << body;
        busyInReceiver << client.busy();
        if (bodies.size() == 1)
            client.get(peer.url("/next"));
    });
    client.get(peer.url("/first"));
    QTRY_COMPARE_WITH_TIMEOUT(bodies.size(), 2, 10000);
    QCOMPARE(bodies, (QList<QByteArray>{"/first", "/next"}));
    QCOMPARE(busyInReceiver, (QList<bool>{false, false}));
}

void HttpsClientTest::deliversHttpErrorsAsCompletedExchanges()
{
    // Every connection gets a canned 500 response that carries an extra header.
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(500, "server trouble", {"X-Reason: db"})));
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    client.postJson(peer.url("/api/issues"), "{}", {"Content-Type: application/json"});
    QVERIFY(finished.wait(10000));
    const Finished f = finishedAt(finished, 0);
    QCOMPARE(f.status, 500);
    QCOMPARE(f.body, QByteArray("server trouble"));
    // A 500 still counts as a completed exchange: the error is empty, and the status and body are
    // as the server sent them.
    QCOMPARE(f.error, QString());
    // The header was sent as "X-Reason", yet a lower-case key finds it.
    QCOMPARE(f.headers.value("x-reason"), QStringLiteral("db"));
    // value(0) yields an empty array if nothing arrived, so the startsWith check fails instead of
    // indexing out of range.
    const QByteArray sent = peer.received().value(0);
    QVERIFY(sent.startsWith("POST /api/issues "));
    QCOMPARE(headerValue(sent, "Content-Type"), QByteArray("application/json"));
}

void HttpsClientTest::downloadChoosesMethodByBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("no body: GET") << QByteArray() << QByteArray("GET");
    QTest::newRow("body: POST") << QByteArray("{\"id\":1}") << QByteArray("POST");
}

void HttpsClientTest::downloadChoosesMethodByBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, method);
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, "package")));
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    const QString path = m_files.filePath("method.bar");
    // With an empty body the request must be a GET; with a body it must be a POST. The body sent
    // must equal body, which is empty for the GET row.
    client.download(peer.url("/pkg"), path, body);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finishedAt(finished, 0).error, QString());
    QVERIFY(requestLine(peer.received().value(0)).startsWith(method + ' '));
    QCOMPARE(requestBody(peer.received().value(0)), body);
}

void HttpsClientTest::forwardsProgress()
{
    // The test expects a 300000-byte transfer to produce at least two progress reports.
    const QByteArray package(300000, 'z');
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, package)));
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    QList<QVariantList> reports;
    connect(&client, &HttpsClient::progress, this, [&](qint64 done, qint64 total, const QString &phase) {
        // Each report must arrive on the test object's thread, whichever thread moves the bytes.
        QCOMPARE(QThread::currentThread(), thread());
        reports << QVariantList{done, total, phase};
    });
    const QString path = m_files.filePath("progress.bar");
    client.download(peer.url("/pkg"), path);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finishedAt(finished, 0).error, QString());
    QCOMPARE(QFileInfo(path).size(), package.size());
    QVERIFY(reports.size() >= 2);
    // The final download report has done == total == 300000 and phase "down".
    QCOMPARE(reports.last(), (QVariantList{qint64(package.size()), qint64(package.size()), "down"}));

    // Uploads report the same way, with phase "up".
    reports.clear();
    // The upload sends back the file just downloaded, so its total is also 300000, and its first
    // report starts at 0.
    client.upload(peer.url("/up"), path);
    QVERIFY(finished.wait(10000));
    // The spy was never cleared, so the upload's result is emission 1.
    QCOMPARE(finishedAt(finished, 1).error, QString());
    QCOMPARE(reports.first(), (QVariantList{qint64(0), qint64(package.size()), "up"}));
    QCOMPARE(reports.last(), (QVariantList{qint64(package.size()), qint64(package.size()), "up"}));
}

void HttpsClientTest::removesGzipAfterTheExchange_data()
{
    QTest::addColumn<bool>("fromNginx");
    QTest::addColumn<QByteArray>("wireBody");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QByteArray catalog;
    // Builds a highly repetitive catalog from 3000 entries; for i = 0 the entry is {"id":"app0"},.
    for (int i = 0; i < 3000; ++i)
        catalog += "{\"id\":\"app" + QByteArray::number(i) + "\"},";
    // Starts with the gzip magic bytes, so it is taken for gzip, but it cannot be inflated.
    const QByteArray garbage = QByteArray("\x1f\x8b", 2) + "definitely not deflate data";
    // wireBody is unused here because the server compresses the file itself. The body must come
    // back inflated while the content-encoding header remains.
    QTest::newRow("nginx gzip") << true << QByteArray() << catalog << "";
    // Two layers of gzip with no Content-Encoding header: both are removed, judged by the bytes
    // alone.
    QTest::newRow("twice gzipped, no header") << false << gzipped(gzipped(catalog)) << catalog << "";
    // In the failure rows the body is delivered unchanged and the error is set.
    QTest::newRow("garbage after the magic") << false << garbage << garbage << "gzip inflate failed";
    QTest::newRow("truncated gzip") << false << gzipped(catalog).left(100) << gzipped(catalog).left(100)
                                    << "gzip inflate failed";
}

void HttpsClientTest::removesGzipAfterTheExchange()
{
    QFETCH(bool, fromNginx);
    QFETCH(QByteArray, wireBody);
    QFETCH(QByteArray, body);
    QString url;
    QTemporaryDir docs;
    // Both peers are built for every row, and only the one chosen by fromNginx is used.
    NginxPeer nginx(docs.path());
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, wireBody)));
    if (fromNginx) {
        QFile file(docs.filePath("apps.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        // Compresses every type at any length, so the file is gzipped regardless of its size.
        nginx.setExtraDirectives("gzip on; gzip_types *; gzip_min_length 0;");
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
        url = nginx.httpUrl("/apps.json");
    } else {
        url = peer.url("/apps.json");
    }
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    client.get(url, {"Accept-Encoding: gzip"});
    QVERIFY(finished.wait(10000));
    const Finished f = finishedAt(finished, 0);
    // QTEST compares against the "error" column, which is empty for the rows that succeed.
    QTEST(f.error, "error");
    QCOMPARE(f.body, body);
    if (fromNginx)
        QCOMPARE(f.headers.value("content-encoding"), QStringLiteral("gzip"));
}

void HttpsClientTest::assemblesRangesWhenAsked()
{
    QByteArray resource(10000, '\0');
    // Byte i is i*13 truncated to char, so byte 20 is 260, stored as 4. The range pieces are taken
    // from the gzipped form of this resource.
    for (int i = 0; i < resource.size(); ++i)
        resource[i] = char(i * 13);
    const QByteArray wire = gzipped(resource);
    ScriptedPeer peer([wire](PeerConnection &c) {
        const QByteArray request = c.readRequest();
        // The first connection announces the full compressed length but sends only its first
        // third. Later connections answer their Range requests from the same compressed bytes.
        if (c.index() == 0) {
            c.send(httpHead(200, {"Content-Length: " + QByteArray::number(wire.size())}) + wire.left(wire.size() / 3));
            return;
        }
        c.send(rangeResponse(request, wire));
    });
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    QSignalSpy progress(&client, &HttpsClient::progress);
    // The third argument asks for range assembly.
    client.get(peer.url("/catalog/apps.json"), {}, true);
    QVERIFY(finished.wait(10000));
    const Finished f = finishedAt(finished, 0);
    QCOMPARE(f.error, QString());
    QCOMPARE(f.status, 200);
    // The assembled body is gzip-free like any other.
    QVERIFY(f.body == resource);
    // More than one connection shows that the remainder was fetched with ranges.
    QVERIFY(peer.connectionCount() > 1);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("down"));
}

void HttpsClientTest::alwaysUsesTheDefaultCaBundle()
{
    // With the bundle override unset, the default path is the assets directory followed by
    // "/cacert.pem".
    qputenv("KESTROVA_ASSETS_DIR", "/nonexistent-assets");
    QCOMPARE(HttpsClient::defaultCaBundlePath(), QStringLiteral("/nonexistent-assets/cacert.pem"));

    TestCa ca;
    QVERIFY2(ca.isValid(), qPrintable(ca.errorString()));
    // A server certificate for localhost, signed by the test CA.
    const TestCa::ServerCert cert = ca.issue({"localhost"});
    QVERIFY(!cert.certPath.isEmpty());
    QTemporaryDir docs;
    QFile file(docs.filePath("hello.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hi");
    file.close();
    NginxPeer nginx(docs.path());
    nginx.setTls(cert.certPath, cert.keyPath);
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));

    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    // The caller's caPath is replaced by the default bundle, which does not
    // exist here: the test CA is unknown.
    client.start({{"method", "GET"}, {"url", nginx.httpsUrl("/hello.txt")}, {"caPath", ca.certPath()}});
    QVERIFY(finished.wait(10000));
    // The failure text must carry the handshake prefix; the whole text is printed if it does not.
    QVERIFY2(finishedAt(finished, 0).error.contains(QLatin1String("SSL handshake failed: ")),
             qPrintable(finishedAt(finished, 0).error));

    // Pointing the override at the test CA makes it the default bundle, so the same client now
    // completes the handshake; its result is emission 1.
    qputenv("KESTROVA_CA_BUNDLE", ca.certPath().toLocal8Bit());
    QCOMPARE(HttpsClient::defaultCaBundlePath(), ca.certPath());
    client.get(nginx.httpsUrl("/hello.txt"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finishedAt(finished, 1).error, QString());
    QCOMPARE(finishedAt(finished, 1).body, QByteArray("hi"));
    // Clears the override so later code starts from the fallback again.
    qunsetenv("KESTROVA_CA_BUNDLE");
}

void HttpsClientTest::destructorBreaksOffStalledExchange()
{
    // The peer announces a body and then goes silent; with the program's own
    // waits the exchange would block for minutes.
    ScriptedPeer peer([](PeerConnection &c) {
        c.readRequest();
        c.send(httpHead(200, {"Content-Length: 1000000"}) + "partial");
        c.holdOpen();
    });
    // Allocated on the heap so it can be deleted mid-exchange; the spy keeps its recorded list
    // after the client is gone.
    auto *client = new HttpsClient;
    QSignalSpy finished(client, &HttpsClient::finished);
    client->download(peer.url("/big.bar"), m_files.filePath("stalled.bar"));
    // Waits until the peer has accepted the connection, then lets the partial bytes arrive before
    // the delete.
    QVERIFY(peer.waitForConnections(1));
    QTest::qWait(100);
    delete client;
    // A broken-off exchange emits no finished at all.
    QCOMPARE(finished.size(), 0);
    // The broken-off download left no partial file.
    QTRY_VERIFY(!QFile::exists(m_files.filePath("stalled.bar")));
}

QTEST_GUILESS_MAIN(HttpsClientTest)
#include "tst_httpsclient.moc"
