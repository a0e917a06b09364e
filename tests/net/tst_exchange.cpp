// The exchange engine against scripted byte-level peers: framing, limits,
// redirects, method changes, uploads, download files and stalled peers.
#include "exchangeresult.h"
#include "httpwire.h"
#include "net/netwaits.h"
#include "peerprocess.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
QVariantMap getRequest(const QString &url)
{
    return {{"method", "GET"}, {"url", url}};
}

// Serves /hop/<n>: a redirect to /hop/<n+1> until n reaches hops, then 200.
ScriptedPeer::Script redirectChain(int hops, int status = 302)
{
    // Reads one request and picks the hop number out of the request line; it answers with a
    // redirect or with the final 200.
    return [hops, status](PeerConnection &c) {
        const QByteArray line = requestLine(c.readRequest());
        // For "GET /hop/3 HTTP/1.1" the second space-separated field is /hop/3, and its third
        // slash-separated part is 3; a line that does not fit gives 0.
        const int n = line.split(' ').value(1).split('/').value(2).toInt();
        // With hops=5, /hop/0 to /hop/4 redirect and /hop/5 answers 200: six connections, as
        // followsRedirects_data expects.
        if (n < hops)
            c.send(httpResponse(status, "moved", {"Location: /hop/" + QByteArray::number(n + 1)}));
        else
            c.send(httpResponse(200, "arrived"));
    };
}
} // namespace

// Drives HttpsClient::Worker against local scripted peers and checks status, body, error, headers,
// the bytes each peer received, progress reports and log lines.
class ExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsResponseFraming_data();
    void readsResponseFraming();
    void reassemblesHeadSplitOverManyReads();
    void rejectsOversizedHead();
    void sendsRequestHead_data();
    void sendsRequestHead();
    void followsRedirects_data();
    void followsRedirects();
    void changesMethodOnRedirect_data();
    void changesMethodOnRedirect();
    void uploadsFromFile();
    void refusesMissingUploadFile();
    void downloadsIntoFile_data();
    void downloadsIntoFile();
    void reportsUnwritableDownloadPath();
    void endsWhenServerStopsSending_data();
    void endsWhenServerStopsSending();
    void reportsConnectFailure();
    void logsEachStep();

private:
    // Gives the engine a device root for its log, which appLogText reads back.
    TestDeviceRoot m_root;
    // Holds upload sources and download targets; QTemporaryDir removes them when the test object
    // is destroyed.
    QTemporaryDir m_files;
};

// In QtTest a failure in initTestCase stops the whole run, so a broken root or temporary dir ends
// it before any exchange.
void ExchangeTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(m_files.isValid());
    // A stalled peer ends an exchange in seconds, not minutes.
    netwaits::setSeconds(1, 1);
}

void ExchangeTest::readsResponseFraming_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QByteArray letters = "abcdefghijklmnopqrstuvwxyz";
    QTest::newRow("content-length") << "GET" << httpResponse(200, "hello") << 200 << QByteArray("hello") << "";
    // Bytes that arrive with the head beyond Content-Length are kept: 5 announced plus EXTRA gives
    // a 10-byte body.
    QTest::newRow("bytes past the length that came with the head are kept")
        << "GET" << httpResponse(200, "hello") + "EXTRA" << 200 << QByteArray("helloEXTRA") << "";
    // With no length and no chunking, the body runs until the peer closes.
    QTest::newRow("until close") << "GET" << httpHead(200) + "streamed to the end" << 200
                                 << QByteArray("streamed to the end") << "";
    // 204 and 304 end at the head, whatever Content-Length or trailing bytes say.
    QTest::newRow("204 ignores bytes after the head")
        << "GET" << httpHead(204, {"Content-Length: 4"}) + "junk" << 204 << QByteArray() << "";
    QTest::newRow("304 has no body") << "GET" << httpHead(304) + "junk" << 304 << QByteArray() << "";
    // A HEAD reply announcing 100000 bytes must finish at once with an empty body.
    QTest::newRow("HEAD does not wait for the announced body")
        << "HEAD" << httpHead(200, {"Content-Length: 100000"}) << 200 << QByteArray() << "";
    // For HEAD the 302 comes back as the result and no second request is made.
    QTest::newRow("HEAD ends at a redirect") << "HEAD" << httpResponse(302, "moved", {"Location: /elsewhere"}) << 302
                                             << QByteArray() << "";
    QTest::newRow("500 with a body is a completed exchange")
        << "GET" << httpResponse(500, "broken") << 500 << QByteArray("broken") << "";
    QTest::newRow("chunk extension")
        << "GET"
        << httpHead(200, {"Transfer-Encoding: chunked"}) + "1a;name=value\r\n" + letters + "\r\n0\r\n\r\n"
        << 200 << letters << "";
    // Transfer-Encoding is matched within a list and without regard to case; chunked decoding
    // overrides the Content-Length of 3 and gives all six bytes.
    QTest::newRow("chunked wins over a length")
        << "GET" << httpHead(200, {"Content-Length: 3", "Transfer-Encoding: gzip, Chunked"}) + chunkedBody({"ab", "cdef"})
        << 200 << QByteArray("abcdef") << "";
    // A bad chunk size keeps the status 200 but gives an empty body and an error.
    QTest::newRow("chunk size zz") << "GET" << httpHead(200, {"Transfer-Encoding: chunked"}) + "zz\r\nabc" << 200
                                   << QByteArray() << "bad chunk size";
    QTest::newRow("chunked body cut short")
        << "GET" << httpHead(200, {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n3\r\nab" << 200
        << QByteArray("helloab") << "truncated chunked body";
    // The size 7fffffffffffffff is the largest signed 64-bit value; the exchange must still end
    // with just the four bytes that arrived.
    QTest::newRow("huge chunk size does not exhaust memory")
        << "GET" << httpHead(200, {"Transfer-Encoding: chunked"}) + "7fffffffffffffff\r\nsome" << 200
        << QByteArray("some") << "truncated chunked body";
    // The error gives bytes received over bytes announced, 40/100, and the partial body is kept.
    QTest::newRow("length body cut short") << "GET" << httpHead(200, {"Content-Length: 100"}) + QByteArray(40, 'x')
                                           << 200 << QByteArray(40, 'x') << "truncated body 40/100";
    // A negative Content-Length is read as zero, so the exchange ends at the head with no error.
    QTest::newRow("unparsable length counts as 0")
        << "GET" << httpHead(200, {"Content-Length: -5"}) << 200 << QByteArray() << "";
    // A head that never reaches its blank line gives status 0 and no body.
    QTest::newRow("closed before the head ends") << "GET" << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n") << 0
                                                 << QByteArray() << "Connection closed before headers";
    QTest::newRow("nothing at all") << "GET" << QByteArray() << 0 << QByteArray()
                                    << "Connection closed before headers";
    // A status line that cannot be parsed still frames the exchange: status 0, no error, and the
    // bytes after the blank line become the body.
    QTest::newRow("garbage head") << "GET" << QByteArray("\x01\x02 garbage\r\n\r\nrest") << 0
                                  << QByteArray("rest") << "";
}

void ExchangeTest::readsResponseFraming()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, response);
    ScriptedPeer peer(ScriptedPeer::replyWith(response));
    QVERIFY(peer.isListening());
    const ExchangeResult r = runExchange({{"method", method}, {"url", peer.url("/x")}});
    QTEST(r.status, "status");
    QTEST(r.body, "body");
    QTEST(r.error, "error");
    // Exactly one connection in every row: no response here leads to a retry or a redirect.
    QCOMPARE(peer.connectionCount(), 1);
}

void ExchangeTest::reassemblesHeadSplitOverManyReads()
{
    // Two Set-Cookie lines and a 200-byte header, sent in small pieces, check that the head is put
    // together across many reads.
    const QByteArray response = httpResponse(200, "split body", {"Set-Cookie: a=1", "Set-Cookie: b=2", "X-Long: "
                                                                 + QByteArray(200, 'v')});
    ScriptedPeer peer([response](PeerConnection &c) {
        c.readRequest();
        c.sendInPieces(response, 3, 1);
    });
    const ExchangeResult r = runExchange(getRequest(peer.url("/")));
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray("split body"));
    // A repeated header keeps only its last value, and names are looked up in lower case.
    QCOMPARE(r.headers.value("set-cookie"), QStringLiteral("b=2"));
    QCOMPARE(r.headers.value("x-long"), QString(200, QLatin1Char('v')));
}

void ExchangeTest::rejectsOversizedHead()
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    // Each padding line is 7 + 100 + 2 = 109 bytes; they are added until the head passes 300 KiB,
    // which must be refused before the body is read.
    while (head.size() < 300 * 1024)
        head += "X-Pad: " + QByteArray(100, 'p') + "\r\n";
    ScriptedPeer peer(ScriptedPeer::replyWith(head + "\r\nbody"));
    const ExchangeResult r = runExchange(getRequest(peer.url("/")));
    QCOMPARE(r.error, QStringLiteral("Response headers too large"));
    // An oversized head reports status 0, since no status is taken from it.
    QCOMPARE(r.status, 0);
}

void ExchangeTest::sendsRequestHead_data()
{
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<QByteArray>("expectedStart");
    QTest::addColumn<QList<QByteArray>>("present");
    QTest::addColumn<QList<QByteArray>>("absent");
    QTest::addColumn<QByteArray>("body");

    // An empty request map gives POST; Host carries no port even though the URL has one, and a
    // POST with no body still sends Content-Length: 0 but no Content-Type.
    QTest::newRow("no method means POST")
        << QVariantMap{} << QByteArray("POST /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n")
        << QList<QByteArray>{"Content-Length: 0", "User-Agent: FernquarryKestrova/2.0.31.108 (BB10)", "Accept: */*"}
        << QList<QByteArray>{"Content-Type:"} << QByteArray();
    // The caller's length is dropped and the real body size of 2 is sent; a body with no caller
    // type gets application/octet-stream.
    QTest::newRow("caller length dropped, own length sent")
        << QVariantMap{{"method", "PUT"}, {"body", QByteArray("12")}, {"headers", QStringList{"content-length: 5"}}}
        << QByteArray("PUT /p?q=1 HTTP/1.1\r\n")
        << QList<QByteArray>{"Content-Length: 2", "Content-Type: application/octet-stream"}
        << QList<QByteArray>{"content-length: 5"} << QByteArray("12");
    QTest::newRow("GET without body has no length")
        << QVariantMap{{"method", "GET"}, {"headers", QStringList{"Accept: application/json", "X-BB-PIN: 2A3B"}}}
        << QByteArray("GET /p?q=1 HTTP/1.1\r\n") << QList<QByteArray>{"Accept: application/json", "X-BB-PIN: 2A3B"}
        << QList<QByteArray>{"Content-Length", "Accept: */*"} << QByteArray();
}

void ExchangeTest::sendsRequestHead()
{
    QFETCH(QVariantMap, request);
    QFETCH(QByteArray, expectedStart);
    QFETCH(QList<QByteArray>, present);
    QFETCH(QList<QByteArray>, absent);
    QFETCH(QByteArray, body);
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, "ok")));
    // The fragment must not reach the wire: expectedStart shows the path as /p?q=1.
    request.insert("url", peer.url("/p?q=1#fragment"));
    QCOMPARE(runExchange(request).error, QString());
    // value(0) gives an empty array if nothing arrived, so the startsWith check then fails and
    // prints the empty text.
    const QByteArray sent = peer.received().value(0);
    QVERIFY2(sent.startsWith(expectedStart), sent.constData());
    for (const QByteArray &line : present)
        QVERIFY2(sent.contains(line + "\r\n"), line.constData());
    for (const QByteArray &text : absent)
        QVERIFY2(!sent.contains(text), text.constData());
    // requestBody takes the bytes after the head, which must match the expected body exactly.
    QCOMPARE(requestBody(sent), body);
}

void ExchangeTest::followsRedirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("redirectStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("connections");

    // Five redirects plus the final 200 make six connections; with six redirects the exchange
    // stops after six connections and returns the last 301 and its body with an error.
    QTest::newRow("five hops are followed") << 5 << 302 << 200 << QByteArray("arrived") << "" << 6;
    QTest::newRow("the sixth fails") << 6 << 301 << 301 << QByteArray("moved") << "Too many redirects" << 6;
    QTest::newRow("308 chain") << 2 << 308 << 200 << QByteArray("arrived") << "" << 3;
}

void ExchangeTest::followsRedirects()
{
    QFETCH(int, hops);
    QFETCH(int, redirectStatus);
    ScriptedPeer peer(redirectChain(hops, redirectStatus));
    const ExchangeResult r = runExchange(getRequest(peer.url("/hop/0")));
    QTEST(r.status, "status");
    QTEST(r.body, "body");
    QTEST(r.error, "error");
    QTEST(peer.connectionCount(), "connections");
    // location is empty exactly when the final status is 200, so a chain that fails hands back the
    // redirect's own headers.
    QCOMPARE(r.headers.value("location").isEmpty(), r.status == 200);
}

void ExchangeTest::changesMethodOnRedirect_data()
{
    QTest::addColumn<int>("redirectStatus");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QByteArray>("secondLine");
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<QString>("error");

    // A relative location resolves against the directory of /dir/start, so next?a=1 becomes
    // /dir/next?a=1; 302 and 303 also drop the body.
    QTest::newRow("302 turns POST into GET without body")
        << 302 << "next?a=1" << QByteArray("GET /dir/next?a=1 HTTP/1.1") << QByteArray() << "";
    QTest::newRow("303 turns POST into GET") << 303 << "/other" << QByteArray("GET /other HTTP/1.1") << QByteArray()
                                             << "";
    // ../up from /dir/start resolves to /up; 307 and 308 send the POST again with its body.
    QTest::newRow("307 keeps POST and body") << 307 << "../up" << QByteArray("POST /up HTTP/1.1")
                                             << QByteArray("{\"k\":1}") << "";
    QTest::newRow("308 keeps POST and body") << 308 << "/p" << QByteArray("POST /p HTTP/1.1")
                                             << QByteArray("{\"k\":1}") << "";
    // A scheme other than http or https ends the exchange with an error after one connection, and
    // the status stays 302.
    QTest::newRow("location without a web scheme")
        << 302 << "ftp://127.0.0.1/x" << QByteArray() << QByteArray() << "Redirect to unsupported URL rejected";
    // An empty Location is not followed, and the 3xx comes back without an error.
    QTest::newRow("empty location ends with the 3xx") << 302 << "" << QByteArray() << QByteArray() << "";
}

void ExchangeTest::changesMethodOnRedirect()
{
    QFETCH(int, redirectStatus);
    QFETCH(QString, location);
    QFETCH(QByteArray, secondLine);
    QFETCH(QByteArray, secondBody);
    const QByteArray locationLine = "Location: " + location.toUtf8();
    // The first connection gets the redirect and any later one the 200.
    ScriptedPeer peer([=](PeerConnection &c) {
        c.readRequest();
        if (c.index() == 0)
            c.send(httpResponse(redirectStatus, "", {locationLine}));
        else
            c.send(httpResponse(200, "done"));
    });
    const ExchangeResult r =
        runExchange({{"method", "POST"}, {"url", peer.url("/dir/start")}, {"body", QByteArray("{\"k\":1}")}});
    QTEST(r.error, "error");
    // Rows with no second request must show one connection and the redirect status as the final
    // result.
    if (secondLine.isEmpty()) {
        QCOMPARE(peer.connectionCount(), 1);
        QCOMPARE(r.status, redirectStatus);
        return;
    }
    // The second connection is confirmed before received().value(1) is read.
    QVERIFY(peer.waitForConnections(2));
    const QByteArray second = peer.received().value(1);
    QCOMPARE(requestLine(second), secondLine);
    QCOMPARE(requestBody(second), secondBody);
    QCOMPARE(r.body, QByteArray("done"));
}

void ExchangeTest::uploadsFromFile()
{
    const QString path = m_files.filePath("upload.zip");
    QByteArray content;
    // 100000 bytes cycling through all 256 byte values, so a wrong offset or a cut-short resend
    // shows up in the comparison.
    for (int i = 0; i < 100000; ++i)
        content += char(i * 7);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // A 301 keeps an upload a POST and sends the file again.
    ScriptedPeer peer([](PeerConnection &c) {
        c.readRequest();
        c.send(c.index() == 0 ? httpResponse(301, "", {"Location: /stored"}) : httpResponse(200, "{\"ok\":true}"));
    });
    HttpsClient::Worker worker;
    QList<QVariantList> reports;
    QObject::connect(&worker, &HttpsClient::Worker::progress,
                     [&](qint64 done, qint64 total, const QString &phase) { reports << QVariantList{done, total, phase}; });
    ExchangeResult r;
    // uploadPath wins over body: the ignored bytes never reach the peer, as the body checks on
    // each request show.
    worker.doRequest({{"method", "POST"},
                      {"url", peer.url("/upload")},
                      {"uploadPath", path},
                      {"body", QByteArray("ignored")},
                      {"headers", QStringList{"Content-Type: application/zip"}}},
                     r.status, r.body, r.error, r.headers);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.body, QByteArray("{\"ok\":true}"));
    QVERIFY(peer.waitForConnections(2));
    // Both the first request and the one after the 301 must carry the whole file, with its real
    // length and the caller's Content-Type.
    for (const QByteArray &sent : peer.received()) {
        QVERIFY(sent.startsWith("POST "));
        QCOMPARE(headerValue(sent, "Content-Type"), QByteArray("application/zip"));
        QCOMPARE(headerValue(sent, "Content-Length"), QByteArray::number(content.size()));
        QCOMPARE(requestBody(sent), content);
    }
    QVERIFY(!reports.isEmpty());
    // Upload progress is tagged up and runs from 0 to the file size; only the first and last
    // reports are checked.
    QCOMPARE(reports.first(), (QVariantList{qint64(0), qint64(content.size()), QStringLiteral("up")}));
    QCOMPARE(reports.last(), (QVariantList{qint64(content.size()), qint64(content.size()), QStringLiteral("up")}));
}

void ExchangeTest::refusesMissingUploadFile()
{
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, "")));
    const QString path = m_files.filePath("missing.zip");
    // No method is given, so this is a POST; the missing file must fail before any connection,
    // leaving status 0.
    const ExchangeResult r = runExchange({{"url", peer.url("/")}, {"uploadPath", path}});
    QCOMPARE(r.error, QStringLiteral("Cannot open %1").arg(path));
    QCOMPARE(r.status, 0);
    QCOMPARE(peer.connectionCount(), 0);
}

void ExchangeTest::downloadsIntoFile_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("fileContent");

    // A 200000-byte package checks that a large body goes entirely to the file and none of it to
    // body.
    const QByteArray package(200000, 'P');
    QTest::newRow("200 goes to the file") << httpResponse(200, package) << 200 << QByteArray() << "" << true
                                          << package;
    QTest::newRow("chunked 200 goes to the file")
        << httpHead(200, {"Transfer-Encoding: chunked"}) + chunkedBody({"ab", "cd"}) << 200 << QByteArray() << ""
        << true << QByteArray("abcd");
    QTest::newRow("200 empty leaves an empty file") << httpResponse(200, "") << 200 << QByteArray() << "" << true
                                                    << QByteArray();
    // A 404 lands in body, and the file written beforehand keeps its old content.
    QTest::newRow("404 stays in memory, old file untouched")
        << httpResponse(404, "not here") << 404 << QByteArray("not here") << "" << true << QByteArray("old");
    // A cut-short or malformed body removes the file, including what was there before the request.
    QTest::newRow("cut short deletes the partial file")
        << httpHead(200, {"Content-Length: 5000"}) + QByteArray(1234, 'c') << 200 << QByteArray()
        << "truncated body 1234/5000" << false << QByteArray();
    QTest::newRow("bad chunk deletes the partial file")
        << httpHead(200, {"Transfer-Encoding: chunked"}) + "2\r\nab\r\nzz\r\n" << 200 << QByteArray()
        << "bad chunk size" << false << QByteArray();
}

void ExchangeTest::downloadsIntoFile()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileContent);
    // Each row gets its own file named after its data tag, filled with old first so a test can
    // tell overwritten from untouched.
    const QString path = m_files.filePath(QStringLiteral("download-%1.bar").arg(QTest::currentDataTag()));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    ScriptedPeer peer(ScriptedPeer::replyWith(response));
    HttpsClient::Worker worker;
    QList<QVariantList> reports;
    QObject::connect(&worker, &HttpsClient::Worker::progress,
                     [&](qint64 done, qint64 total, const QString &phase) { reports << QVariantList{done, total, phase}; });
    ExchangeResult r;
    worker.doRequest({{"method", "GET"}, {"url", peer.url("/pkg.bar")}, {"downloadPath", path}}, r.status, r.body,
                     r.error, r.headers);
    QTEST(r.status, "status");
    QTEST(r.body, "body");
    QTEST(r.error, "error");
    QCOMPARE(QFile::exists(path), fileExists);
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileContent);
    }
    // Progress is checked only for the plain 200 row: the last report is down with done and total
    // both 200000.
    if (QByteArray(QTest::currentDataTag()) == "200 goes to the file") {
        QCOMPARE(reports.last(), (QVariantList{qint64(fileContent.size()), qint64(fileContent.size()), "down"}));
    }
}

void ExchangeTest::reportsUnwritableDownloadPath()
{
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, "data")));
    // The parent folder does not exist, so the file cannot be opened; the error names the path,
    // but the status keeps the 200 from the head.
    const QString path = m_files.filePath("no-such-folder/file.bar");
    const ExchangeResult r = runExchange({{"method", "GET"}, {"url", peer.url("/")}, {"downloadPath", path}});
    QCOMPARE(r.error, QStringLiteral("Cannot write %1").arg(path));
    QCOMPARE(r.status, 200);
}

void ExchangeTest::endsWhenServerStopsSending_data()
{
    QTest::addColumn<QByteArray>("sentBeforeStall");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("before the head") << QByteArray("HTTP/1.1 200 OK\r\n") << "Connection closed before headers"
                                     << QByteArray();
    QTest::newRow("inside a length body") << httpHead(200, {"Content-Length: 100"}) + "0123456789"
                                          << "truncated body 10/100" << QByteArray("0123456789");
    QTest::newRow("inside a chunked body")
        << httpHead(200, {"Transfer-Encoding: chunked"}) + "a\r\n01234" << "truncated chunked body"
        << QByteArray("01234");
}

void ExchangeTest::endsWhenServerStopsSending()
{
    QFETCH(QByteArray, sentBeforeStall);
    ScriptedPeer peer([sentBeforeStall](PeerConnection &c) {
        c.readRequest();
        c.send(sentBeforeStall);
        // After the partial send the peer stalls, so only the waits shortened in initTestCase end
        // the exchange, and the partial bytes stay in the body.
        c.holdOpen();
    });
    const ExchangeResult r = runExchange(getRequest(peer.url("/")));
    QTEST(r.error, "error");
    QTEST(r.body, "body");
}

void ExchangeTest::reportsConnectFailure()
{
    // A port from freeLoopbackPort is expected to have no listener, so the connect fails.
    const quint16 closedPort = freeLoopbackPort();
    const ExchangeResult r = runExchange(getRequest(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    QCOMPARE(r.status, 0);
    // The proxy prefix depends on whether a local proxy runs right now.
    QVERIFY2(r.error.endsWith(QLatin1String("TCP connect failed")), qPrintable(r.error));
    // The log line ends the host:port with a space, so a port that merely starts with the same
    // digits does not match.
    QVERIFY(appLogText().contains(QStringLiteral("https connect fail 127.0.0.1:%1 ").arg(closedPort).toUtf8()));
}

void ExchangeTest::logsEachStep()
{
    ScriptedPeer peer(ScriptedPeer::replyWith(httpResponse(200, "hello")));
    QCOMPARE(runExchange(getRequest(peer.url("/logged?x=1"))).error, QString());
    const QByteArray log = appLogText();
    // socks may be 0 or 1 depending on the proxy in use, so the pattern accepts either.
    QVERIFY(QRegularExpression(QStringLiteral("https connect 127\\.0\\.0\\.1:%1 socks=[01]\n").arg(peer.port()))
                .match(QString::fromUtf8(log))
                .hasMatch());
    // The whole line is compared, so any change to its fields or their order breaks this test.
    QVERIFY2(log.contains("https resp 127.0.0.1/logged?x=1 status=200 cl=5 te=- leftover=5\n"), log.constData());
}

// QTEST_GUILESS_MAIN gives a QCoreApplication: sockets get an event loop but no GUI is needed.
QTEST_GUILESS_MAIN(ExchangeTest)
#include "tst_exchange.moc"
