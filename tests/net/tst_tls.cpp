// HTTPS through nginx with certificates from a CA made in this run: a
// trusted certificate works, a wrong host name and an unknown CA fail the
// handshake; plain HTTP, Range and HEAD against the same real server.
#include "exchangeresult.h"
#include "httpwire.h"
#include "net/netwaits.h"
#include "nginxpeer.h"
#include "scriptedpeer.h"
#include "testca.h"
#include "testdeviceroot.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TlsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trustedCertificateWorks_data();
    void trustedCertificateWorks();
    void downloadsOverTls();
    void handshakeFailures_data();
    void handshakeFailures();
    void plainHttpFromNginx_data();
    void plainHttpFromNginx();
    void scriptedTlsPeer_data();
    void scriptedTlsPeer();

private:
    std::unique_ptr<NginxPeer> startNginx(const TestCa::ServerCert &cert);

    TestDeviceRoot m_root;
    QTemporaryDir m_docs;
    QTemporaryDir m_out;
    TestCa m_ca;
    // Second CA whose certificates carry the right names but are trusted by no exchange here.
    TestCa m_otherCa{QStringLiteral("Unknown Test CA")};
    // Kept for scriptedTlsPeer, which serves the same trusted certificate from a scripted peer.
    TestCa::ServerCert m_goodCert;
    // Random package contents that downloadsOverTls compares byte for byte with the downloaded
    // file.
    QByteArray m_package;
    std::unique_ptr<NginxPeer> m_trusted;
    std::unique_ptr<NginxPeer> m_wrongHost;
    std::unique_ptr<NginxPeer> m_unknownCa;
};

// A failed start only produces a warning, and the peer is still returned; initTestCase then
// requires a nonzero HTTPS port from each server.
std::unique_ptr<NginxPeer> TlsTest::startNginx(const TestCa::ServerCert &cert)
{
    auto nginx = std::make_unique<NginxPeer>(m_docs.path());
    nginx->setTls(cert.certPath, cert.keyPath);
    if (!nginx->start())
        qWarning("%s", qPrintable(nginx->errorString()));
    return nginx;
}

void TlsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A stalled TLS peer ends an exchange in seconds, not minutes.
    netwaits::setSeconds(1, 1);
    QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_otherCa.isValid(), qPrintable(m_otherCa.errorString()));
    // The seeded generator (seed 7) gives the same contents on every run.
    m_package.resize(3 * 1024 * 1024 + 17);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(m_package.data()), m_package.size() / 4);
    QFile package(m_docs.filePath("app.bar"));
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write(m_package);
    package.close();
    QFile hello(m_docs.filePath("hello.txt"));
    QVERIFY(hello.open(QIODevice::WriteOnly));
    hello.write("hello over nginx\n");
    hello.close();

    const TestCa::ServerCert good = m_ca.issue({"localhost"}, {"127.0.0.1"});
    m_goodCert = good;
    const TestCa::ServerCert wrongName = m_ca.issue({"wrong.test"});
    const TestCa::ServerCert strange = m_otherCa.issue({"localhost"}, {"127.0.0.1"});
    // An empty certificate path means issuing failed.
    QVERIFY2(!good.certPath.isEmpty() && !wrongName.certPath.isEmpty() && !strange.certPath.isEmpty(),
             qPrintable(m_ca.errorString() + m_otherCa.errorString()));
    m_trusted = startNginx(good);
    m_wrongHost = startNginx(wrongName);
    m_unknownCa = startNginx(strange);
    QVERIFY(m_trusted->httpsPort() && m_wrongHost->httpsPort() && m_unknownCa->httpsPort());
}

void TlsTest::trustedCertificateWorks_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("host name") << "localhost";
    QTest::newRow("IP address") << "127.0.0.1";
}

// The expected content-length of 17 is the length of "hello over nginx\n".
void TlsTest::trustedCertificateWorks()
{
    QFETCH(QString, host);
    const ExchangeResult r = runExchange(
        {{"method", "GET"}, {"url", m_trusted->httpsUrl("/hello.txt", host)}, {"caPath", m_ca.certPath()}});
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray("hello over nginx\n"));
    QCOMPARE(r.headers.value("content-length"), QStringLiteral("17"));
}

void TlsTest::downloadsOverTls()
{
    const QString path = m_out.filePath("app.bar");
    const ExchangeResult r = runExchange(
        {{"method", "GET"}, {"url", m_trusted->httpsUrl("/app.bar")}, {"caPath", m_ca.certPath()}, {"downloadPath", path}});
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_package);
}

// server picks 0 for the wrong-name server, 1 for the unknown-CA server and 2 for the trusted
// server. The last row leaves caPath empty, so the test CA is not trusted and even the good
// certificate fails.
void TlsTest::handshakeFailures_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("withCa");
    QTest::newRow("wrong host name") << 0 << true;
    QTest::newRow("unknown CA") << 1 << true;
    QTest::newRow("test CA not handed over") << 2 << false;
}

void TlsTest::handshakeFailures()
{
    QFETCH(int, server);
    QFETCH(bool, withCa);
    const NginxPeer *nginx = server == 0 ? m_wrongHost.get() : server == 1 ? m_unknownCa.get() : m_trusted.get();
    const ExchangeResult r = runExchange(
        {{"method", "GET"}, {"url", nginx->httpsUrl("/hello.txt")}, {"caPath", withCa ? m_ca.certPath() : QString()}});
    QCOMPARE(r.status, 0);
    QVERIFY(r.body.isEmpty());
    // The proxy prefix depends on whether a local proxy runs right now.
    const QRegularExpression message(QStringLiteral("^(via V2Ray SOCKS5: )?SSL handshake failed: .*certificate verify failed"));
    QVERIFY2(message.match(r.error).hasMatch(), qPrintable(r.error));
    // The same error text is also written to the app log.
    QVERIFY(appLogText().contains(r.error.toUtf8()));
}

// Plain HTTP to the trusted server. Range bytes=6-9 is inclusive: bytes 6 to 9 of "hello over
// nginx\n" are "over", and Content-Range gives the total of 17. "/sub" is a folder, so once the
// redirect is followed the body "inside\n" comes from sub/index.html.
void TlsTest::plainHttpFromNginx_data()
{
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contentRange");

    QTest::newRow("GET") << QVariantMap{{"method", "GET"}, {"url", "/hello.txt"}} << 200
                         << QByteArray("hello over nginx\n") << "";
    QTest::newRow("Range") << QVariantMap{{"method", "GET"}, {"url", "/hello.txt"}, {"headers", QStringList{"Range: bytes=6-9"}}}
                           << 206 << QByteArray("over") << "bytes 6-9/17";
    QTest::newRow("HEAD") << QVariantMap{{"method", "HEAD"}, {"url", "/app.bar"}} << 200 << QByteArray() << "";
    QTest::newRow("404 page") << QVariantMap{{"method", "GET"}, {"url", "/missing"}} << 404 << QByteArray() << "";
    QTest::newRow("folder redirect followed")
        << QVariantMap{{"method", "GET"}, {"url", "/sub"}} << 200 << QByteArray("inside\n") << "";
}

void TlsTest::plainHttpFromNginx()
{
    QFETCH(QVariantMap, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, contentRange);
    // The folder and file are written before every row; only the redirect row reads them.
    QDir(m_docs.path()).mkpath("sub");
    QFile index(m_docs.filePath("sub/index.html"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("inside\n");
    index.close();

    // Turns the row's path into a plain HTTP URL on the trusted server.
    request.insert("url", m_trusted->httpUrl(request.value("url").toString()));
    const ExchangeResult r = runExchange(request);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, status);
    // The 404 page is nginx's own, so only the status number is looked for in it.
    if (status != 404)
        QCOMPARE(r.body, body);
    else
        QVERIFY(r.body.contains("404"));
    QCOMPARE(r.headers.value("content-range"), contentRange);
}

// "pieces" sends the response in pieces with a 100-byte padding header, so the head spans many
// small records. "abrupt" has no Content-Length and ends the body by closing without a close
// notification. "stall" promises 100 bytes, sends 10 and holds the connection until the short
// waits set in initTestCase end it. "handshake" reads part of the client's first message and
// leaves.
void TlsTest::scriptedTlsPeer_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("head in many small records") << "pieces" << 200 << QByteArray("tls body") << "";
    QTest::newRow("until close, no close notification") << "abrupt" << 200 << QByteArray("to the end") << "";
    QTest::newRow("server stalls inside the body") << "stall" << 200 << QByteArray("0123456789")
                                                   << "truncated body 10/100";
    QTest::newRow("server gives up during the handshake") << "handshake" << 0 << QByteArray()
                                                          << "SSL handshake failed: ";
}

void TlsTest::scriptedTlsPeer()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, error);
    const TestCa::ServerCert cert = m_goodCert;
    ScriptedPeer peer([behaviour, cert](PeerConnection &c) {
        // Reads ten bytes of the client's first TLS record and drops the connection without
        // answering.
        if (behaviour == "handshake") {
            c.readExactly(10);
            return;
        }
        // A failed server-side handshake ends the script.
        if (!c.startTls(cert.certPath, cert.keyPath))
            return;
        c.readRequest();
        if (behaviour == "pieces") {
            c.sendInPieces(httpResponse(200, "tls body", {"X-Padding: " + QByteArray(100, 'p')}), 5);
        } else if (behaviour == "abrupt") {
            c.send(httpHead(200) + "to the end");
        } else {
            c.send(httpHead(200, {"Content-Length: 100"}) + "0123456789");
            c.holdOpen();
        }
    });
    const ExchangeResult r = runExchange({{"method", "GET"},
                                          {"url", QStringLiteral("https://localhost:%1/").arg(peer.port())},
                                          {"caPath", m_ca.certPath()}});
    QTEST(r.status, "status");
    QTEST(r.body, "body");
    // The handshake row's expected text ends in ": ", so only that prefix is looked for; the
    // library's text after it varies.
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
    else
        QCOMPARE(r.error, error);
    // The close without notification is still logged by the read loop, and the stall ends in a
    // logged read timeout.
    if (behaviour == "abrupt")
        QVERIFY(appLogText().contains("https SSL_read n="));
    if (behaviour == "stall")
        QVERIFY(appLogText().contains("https SSL_read timeout ssl_err=2\n"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
