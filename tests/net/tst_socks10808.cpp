// The connector: direct-host rules, the SOCKS5 handshake against a scripted
// proxy on 127.0.0.1:10808 and against microsocks, the proxy-state cache on
// an injected clock, and the pure pieces of the handshake.
#include "exchangeresult.h"
#include "httpwire.h"
#include "microsockspeer.h"
#include "net/socks10808.h"
#include "scriptedpeer.h"
#include "socks5script.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
// Fake clock the connector reads once initTestCase installs fakeNow; tests move it by hand, and
// the cache checks below treat one unit as one second.
long long g_now = 1000000;
long long fakeNow()
{
    return g_now;
}

// Outcome of one socks10808_tcp_connect call. The socket is already closed, so fd only tells
// success (zero or more) from failure (-1).
struct ConnectResult
{
    int fd;
    QString error;
};

// The error buffer starts as "untouched" so a test can tell a written message from one left alone;
// success rows expect it to come back empty. The socket is closed at once, so a test that needs a
// live connection cannot use this helper.
ConnectResult tcpConnect(const QByteArray &host, int port)
{
    char error[256] = "untouched";
    const int fd = socks10808_tcp_connect(host.constData(), port, error, sizeof error);
    if (fd >= 0)
        ::close(fd);
    return {fd, QString::fromUtf8(error)};
}

// Script that does nothing with the connection, so the peer only accepts it and drops it; that is
// enough for the connector's up-probe to find a listener on 10808.
ScriptedPeer::Script acceptEverything()
{
    return [](PeerConnection &) {};
}
} // namespace

// Qt Test runs initTestCase once, then init before each run of a test function (once per data
// row), then cleanupTestCase; the proxy-state cache and g_now carry over between all of them.
class Socks10808Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void knowsDirectHosts_data();
    void knowsDirectHosts();
    void parsesIpv4Literals_data();
    void parsesIpv4Literals();
    void rejectsInvalidHostOrPort_data();
    void rejectsInvalidHostOrPort();
    void writesMessagesIntoSmallBuffers();
    void buildsConnectRequests();
    void readsConnectReplies_data();
    void readsConnectReplies();
    void handshakesWithScriptedProxy_data();
    void handshakesWithScriptedProxy();
    void failedHandshakeIsFinal_data();
    void failedHandshakeIsFinal();
    void engineNamesTheProxyInErrors();
    void requestsThroughMicrosocks();
    void cachesProxyState();
    void goesDirectWhenProxyVanished();
    void destructorBreaksOffStalledHandshake();

private:
    TestDeviceRoot m_root;
    // HTTP target behind every connect here: its connectionCount shows whether a connection
    // arrived, and its reply echoes the Host header it was sent.
    std::unique_ptr<ScriptedPeer> m_web;
};

void Socks10808Test::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Answers one request with 200 and the body "host=" plus the received Host header, e.g.
    // "host=LOCALHOST" in requestsThroughMicrosocks.
    m_web = std::make_unique<ScriptedPeer>([](PeerConnection &c) {
        const QByteArray request = c.readRequest();
        c.send(httpResponse(200, "host=" + headerValue(request, "Host")));
    });
    QVERIFY(m_web->isListening());
    // From here on the proxy-state cache ages only when a test changes g_now; cleanupTestCase
    // undoes this.
    socks10808_set_clock(fakeNow);
}

void Socks10808Test::init()
{
    // Every test starts with no cached up or down verdict, and g_now moves forward by 100, far
    // past the 8-unit window for an "up" verdict, so no test sees times from an earlier one as
    // current.
    socks10808_forget_proxy_state();
    g_now += 100;
}

void Socks10808Test::cleanupTestCase()
{
    // Passing nullptr, as requestsThroughMicrosocks also does, takes the injected clock away
    // again.
    socks10808_set_clock(nullptr);
}

// Direct rows cover the empty host, localhost, names ending in .local and addresses in 127/8,
// 10/8, 172.16/12, 192.168/16, 169.254/16 and 100.64/10. The other rows step just outside
// 172.16/12 and 100.64/10 on both sides and show that matching is case-sensitive, needs exactly
// four numbers each at most 255, and needs the dot in ".local".
void Socks10808Test::knowsDirectHosts_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("direct");
    for (const char *host : {"", "localhost", "printer.local", "127.0.0.1", "127.255.0.9", "10.1.2.3", "172.16.0.1",
                             "172.31.255.255", "192.168.0.1", "169.254.9.9", "100.64.0.1", "100.127.255.255"})
        QTest::newRow(*host ? host : "empty") << QByteArray(host) << 1;
    for (const char *host : {"172.32.0.1", "172.15.255.255", "100.128.0.1", "100.63.255.255", "8.8.8.8", "LOCALHOST",
                             "Printer.LOCAL", "api.fernquarry.com", "10.1.2", "10.1.2.3.4", "256.1.1.1", "local"})
        QTest::newRow(host) << QByteArray(host) << 0;
}

void Socks10808Test::knowsDirectHosts()
{
    QFETCH(QByteArray, host);
    // QTEST compares the returned int with the column, so a direct host must give exactly 1, not
    // just any nonzero value.
    QTEST(socks10808_host_is_direct(host.constData()), "direct");
}

void Socks10808Test::parsesIpv4Literals_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("plain") << QByteArray("1.2.3.4") << 1 << quint32(0x01020304);
    QTest::newRow("edges") << QByteArray("255.0.0.255") << 1 << quint32(0xFF0000FF);
    QTest::newRow("leading zeros") << QByteArray("010.001.0.9") << 1 << quint32(0x0A010009);
    QTest::newRow("number too big") << QByteArray("256.0.0.1") << 0 << quint32(0);
    QTest::newRow("three parts") << QByteArray("1.2.3") << 0 << quint32(0);
    QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << 0 << quint32(0);
    QTest::newRow("trailing text") << QByteArray("1.2.3.4x") << 0 << quint32(0);
    QTest::newRow("empty part") << QByteArray("1..3.4") << 0 << quint32(0);
    QTest::newRow("sign") << QByteArray("+1.2.3.4") << 0 << quint32(0);
    QTest::newRow("many digits") << QByteArray("0001.2.3.4") << 0 << quint32(0);
}

void Socks10808Test::parsesIpv4Literals()
{
    QFETCH(QByteArray, text);
    // Starts at zero, so the failing rows, which expect 0, show that a rejected literal leaves no
    // other value behind.
    uint32_t value = 0;
    QTEST(socks10808_parse_ipv4(text.constData(), &value), "ok");
    QTEST(quint32(value), "value");
}

// Each row breaks one rule: a port outside 1 to 65535 or an empty host. LOCALHOST is not a direct
// host, so without the check those rows would go to the proxy.
void Socks10808Test::rejectsInvalidHostOrPort_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("port 0") << QByteArray("LOCALHOST") << 0;
    QTest::newRow("port 65536") << QByteArray("LOCALHOST") << 65536;
    QTest::newRow("negative port") << QByteArray("127.0.0.1") << -1;
    QTest::newRow("empty host") << QByteArray("") << 80;
}

void Socks10808Test::rejectsInvalidHostOrPort()
{
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    // A listening proxy would see a probe if one were made.
    ScriptedPeer proxy(acceptEverything(), 10808);
    QVERIFY(proxy.isListening());
    const ConnectResult r = tcpConnect(host, port);
    QCOMPARE(r.fd, -1);
    QCOMPARE(r.error, QStringLiteral("invalid host/port"));
    // A null host is refused too; the 8-byte buffer is smaller than the message, so only the
    // return value is checked.
    char error[8] = "x";
    QCOMPARE(socks10808_tcp_connect(nullptr, 80, error, sizeof error), -1);
    // Validation comes before any probe: the proxy listening on 10808 saw no connection.
    QCOMPARE(proxy.connectionCount(), 0);
}

// The message "invalid host/port" is cut to fit, as snprintf would: a 1-byte buffer gets only the
// terminator, a 5-byte one gets "inva" and the terminator. A null buffer or a size of 0 is not
// written, and the call still returns -1.
void Socks10808Test::writesMessagesIntoSmallBuffers()
{
    char one[1] = {'x'};
    QCOMPARE(socks10808_tcp_connect("", 80, one, sizeof one), -1);
    QCOMPARE(one[0], '\0');
    char five[5] = "abcd";
    QCOMPARE(socks10808_tcp_connect("", 80, five, sizeof five), -1);
    QCOMPARE(QByteArray(five), QByteArray("inva"));
    QCOMPARE(socks10808_tcp_connect("", 80, nullptr, 100), -1);
    char untouched[4] = "abc";
    QCOMPARE(socks10808_tcp_connect("", 80, untouched, 0), -1);
    QCOMPARE(QByteArray(untouched), QByteArray("abc"));
}

// An IPv4 literal gives the 10-byte form: version 5, command 1, reserved 0, type 1, four address
// bytes, then port 443 big-endian as 0x01 0xbb. A 300-character name is cut to 255 with type 3 and
// length byte 0xff, followed by port 8080 as 0x1f 0x90. That makes 4 + 1 + 255 + 2 = 262 bytes,
// the longest request, hence the buffer size.
void Socks10808Test::buildsConnectRequests()
{
    unsigned char out[262];
    QCOMPARE(socks10808_build_connect_request("8.8.4.4", 443, out), size_t(10));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 10), QByteArray("\x05\x01\x00\x01\x08\x08\x04\x04\x01\xbb", 10));
    const QByteArray name(300, 'n');
    QCOMPARE(socks10808_build_connect_request(name.constData(), 8080, out), size_t(255 + 7));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 5), QByteArray("\x05\x01\x00\x03\xff", 5));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out) + 5, 255), name.left(255));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out) + 260, 2), QByteArray("\x1f\x90", 2));
}

// Success rows have full lengths: 10 bytes for an IPv4 bound address, 4 + 1 + 2 + 2 = 9 for the
// two-letter name, 4 + 16 + 2 = 22 for IPv6. Failures show the order of checks: fewer than four
// bytes or a version other than 5 give "bad connect reply"; a nonzero reply code is reported from
// the first four bytes alone, with 255 printed as 255; then come the address type, the name's
// length byte, and last the address and port bytes.
void Socks10808Test::readsConnectReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("IPv4 bound address") << QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10) << 1 << "";
    QTest::newRow("name bound address") << QByteArray("\x05\x00\x00\x03\x02hi\x00\x50", 9) << 1 << "";
    QTest::newRow("IPv6 bound address") << QByteArray("\x05\x00\x00\x04", 4) + QByteArray(18, '\0') << 1 << "";
    QTest::newRow("code 5") << QByteArray("\x05\x05\x00\x01", 4) << 0 << "SOCKS5: proxy refused connection (code 5)";
    QTest::newRow("code 255") << QByteArray("\x05\xff\x00\x01", 4) << 0
                              << "SOCKS5: proxy refused connection (code 255)";
    QTest::newRow("wrong version") << QByteArray("\x04\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10) << 0
                                   << "SOCKS5: bad connect reply";
    QTest::newRow("short") << QByteArray("\x05\x00", 2) << 0 << "SOCKS5: bad connect reply";
    QTest::newRow("empty") << QByteArray() << 0 << "SOCKS5: bad connect reply";
    QTest::newRow("unknown address type") << QByteArray("\x05\x00\x00\x07", 4) << 0
                                          << "SOCKS5: unknown reply address type";
    QTest::newRow("name length missing") << QByteArray("\x05\x00\x00\x03", 4) << 0 << "SOCKS5: short reply";
    QTest::newRow("name cut") << QByteArray("\x05\x00\x00\x03\x09" "ab", 7) << 0 << "SOCKS5: short bind address";
    QTest::newRow("port missing") << QByteArray("\x05\x00\x00\x01\x01\x02\x03\x04\x00", 9) << 0
                                  << "SOCKS5: short bind address";
}

void Socks10808Test::readsConnectReplies()
{
    QFETCH(QByteArray, reply);
    // Empty at the start, so the success rows confirm that no message was written.
    char error[256] = "";
    QTEST(socks10808_parse_connect_reply(reinterpret_cast<const unsigned char *>(reply.constData()),
                                         size_t(reply.size()), error, sizeof error),
          "ok");
    QTEST(QString::fromUtf8(error), "error");
}

// Show how the target host is encoded in the request the proxy reads: a name as type 3 with no
// change, a name over 255 bytes cut to 255, and a public IPv4 literal as type 1 with its four raw
// bytes.
void Socks10808Test::handshakesWithScriptedProxy_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("addressType");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("DNS name as type 3") << QByteArray("api.fernquarry.com") << 3 << QByteArray("api.fernquarry.com");
    QTest::newRow("300-character name cut to 255") << QByteArray(300, 'a') << 3 << QByteArray(255, 'a');
    QTest::newRow("public IPv4 literal as type 1") << QByteArray("8.8.8.8") << 1 << QByteArray("\x08\x08\x08\x08", 4);
}

void Socks10808Test::handshakesWithScriptedProxy()
{
    QFETCH(QByteArray, host);
    Socks5Request seen;
    ScriptedPeer proxy(
        [&seen](PeerConnection &c) {
            if (!socks5AcceptGreeting(c))
                return; // the up-probe connects and leaves at once
            // Only the real handshake gets this far; the parsed request is copied out for the
            // checks below.
            seen = socks5ReadRequest(c);
            c.send(socks5Reply(0));
            // Keeps the connection open after the success reply, as a relaying proxy would.
            c.holdOpen();
        },
        10808);
    QVERIFY(proxy.isListening());
    const ConnectResult r = tcpConnect(host, 4443);
    QVERIFY2(r.fd >= 0, qPrintable(r.error));
    QCOMPARE(r.error, QString());
    // The script runs on the peer's side, so seen may be filled after tcpConnect has returned;
    // QTRY_VERIFY waits for it.
    QTRY_VERIFY(seen.valid);
    QTEST(int(seen.addressType), "addressType");
    QTEST(seen.address, "address");
    QCOMPARE(seen.port, quint16(4443));
    // The probe made during the connect left an "up" verdict in the cache.
    QCOMPARE(socks10808_is_up(), 1);
}

// Each behaviour breaks the handshake at one step. "close" ends after reading the greeting, and
// "greetOnly" ends after the greeting reply. "socks4", "noMethod" and "password" answer the
// greeting with version 4, method 0xff or method 2. "shortBind" sends a success reply that has
// only two of the four IPv4 address bytes.
void Socks10808Test::failedHandshakeIsFinal_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("error");
    QTest::newRow("reply code 5") << "code5" << "SOCKS5: proxy refused connection (code 5)";
    QTest::newRow("closes before greeting reply") << "close" << "SOCKS5: bad greeting reply";
    QTest::newRow("closes mid-handshake") << "greetOnly" << "SOCKS5: bad connect reply";
    QTest::newRow("wrong version") << "socks4" << "SOCKS5: bad greeting reply";
    QTest::newRow("no acceptable method") << "noMethod" << "SOCKS5: no acceptable auth method";
    QTest::newRow("password method") << "password" << "SOCKS5: unsupported auth method";
    QTest::newRow("bound address cut") << "shortBind" << "SOCKS5: short bind address";
}

void Socks10808Test::failedHandshakeIsFinal()
{
    QFETCH(QString, behaviour);
    ScriptedPeer proxy(
        [behaviour](PeerConnection &c) {
            // The probe leaves without a greeting, so an empty read marks its connection and ends
            // the script.
            const QByteArray greeting = c.readExactly(3);
            if (greeting.isEmpty() || behaviour == "close")
                return;
            if (behaviour == "socks4")
                c.send(QByteArray("\x04\x00", 2));
            else if (behaviour == "noMethod")
                c.send(QByteArray("\x05\xff", 2));
            else if (behaviour == "password")
                c.send(QByteArray("\x05\x02", 2));
            else
                c.send(QByteArray("\x05\x00", 2));
            if (behaviour == "greetOnly")
                return;
            socks5ReadRequest(c);
            // The six-byte reply has version 5, code 0 and type 1 but stops after two address
            // bytes.
            c.send(behaviour == "code5" ? socks5Reply(5) : QByteArray("\x05\x00\x00\x01\x7f\x00", 6));
        },
        10808);
    QVERIFY(proxy.isListening());
    // LOCALHOST is not a direct host: it goes through the proxy, and a failed
    // handshake must not fall back to the reachable web peer.
    const ConnectResult r = tcpConnect("LOCALHOST", m_web->port());
    QCOMPARE(r.fd, -1);
    QTEST(r.error, "error");
    // Waiting 50 ms and finding the web peer's count unchanged shows that no direct connection was
    // made after the failure, not even a late one.
    const int webConnections = m_web->connectionCount();
    QTest::qWait(50);
    QCOMPARE(m_web->connectionCount(), webConnections);
}

// Through the full engine, a proxy refusal gives status 0 and the connector's message behind the
// prefix "via V2Ray SOCKS5: ". The same text is written to the app log after "https connect fail"
// and the host and port.
void Socks10808Test::engineNamesTheProxyInErrors()
{
    ScriptedPeer proxy(
        [](PeerConnection &c) {
            if (!socks5AcceptGreeting(c))
                return;
            socks5ReadRequest(c);
            c.send(socks5Reply(5));
        },
        10808);
    const QString url = QStringLiteral("http://LOCALHOST:%1/x").arg(m_web->port());
    const ExchangeResult r = runExchange({{"method", "GET"}, {"url", url}});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.error, QStringLiteral("via V2Ray SOCKS5: SOCKS5: proxy refused connection (code 5)"));
    QVERIFY(appLogText().contains(QStringLiteral("https connect fail LOCALHOST:%1 %2\n").arg(m_web->port()).arg(r.error).toUtf8()));
}

// The real clock is used while microsocks carries the request. fakeNow is put back before the
// first QCOMPARE, because a failing check returns from the function and would leave the real clock
// in place for every later test.
void Socks10808Test::requestsThroughMicrosocks()
{
    socks10808_set_clock(nullptr);
    MicrosocksPeer microsocks;
    QVERIFY2(microsocks.start(), qPrintable(microsocks.errorString()));
    const int before = m_web->connectionCount();
    const ExchangeResult r =
        runExchange({{"method", "GET"}, {"url", QStringLiteral("http://LOCALHOST:%1/via-proxy").arg(m_web->port())}});
    socks10808_set_clock(fakeNow);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, 200);
    // The Host header reached the web peer as given, in upper case.
    QCOMPARE(r.body, QByteArray("host=LOCALHOST"));
    // Exactly one connection reached the web peer, and the log's socks=1 shows it came through the
    // proxy.
    QCOMPARE(m_web->connectionCount(), before + 1);
    QVERIFY(appLogText().contains(QStringLiteral("https connect LOCALHOST:%1 socks=1\n").arg(m_web->port()).toUtf8()));
}

// Traced from the first probe at time t: down at t, still down at t+1 with no probe, then probed
// and up at t+2. That up verdict is still given at t+9 after the proxy is gone, and a re-probe at
// t+10 finds it down. So a verdict is reused while less than 2 (down) or 8 (up) units have passed,
// and the connector probes again once that much time has passed.
void Socks10808Test::cachesProxyState()
{
    QCOMPARE(socks10808_is_up(), 0); // nothing listens: probed, down
    auto proxy = std::make_unique<ScriptedPeer>(acceptEverything(), 10808);
    QVERIFY(proxy->isListening());
    g_now += 1;
    QCOMPARE(socks10808_is_up(), 0); // "down" is trusted for 2 s
    QCOMPARE(proxy->connectionCount(), 0);
    g_now += 1;
    QCOMPARE(socks10808_is_up(), 1); // probed again
    QVERIFY(proxy->waitForConnections(1));

    proxy.reset();
    g_now += 7;
    QCOMPARE(socks10808_is_up(), 1); // "up" is trusted for 8 s
    g_now += 1;
    QCOMPARE(socks10808_is_up(), 0);

    // A clock that went backwards forces a new probe.
    proxy = std::make_unique<ScriptedPeer>(acceptEverything(), 10808);
    g_now -= 1;
    QCOMPARE(socks10808_is_up(), 1);
    QVERIFY(proxy->waitForConnections(1));
}

// When the cached verdict is up but the proxy no longer listens, the connect still succeeds by
// going straight to the web peer. This differs from failedHandshakeIsFinal, where a proxy that
// answers and then fails ends the connect. The failed attempt here also caches a down verdict.
void Socks10808Test::goesDirectWhenProxyVanished()
{
    auto proxy = std::make_unique<ScriptedPeer>(acceptEverything(), 10808);
    QCOMPARE(socks10808_is_up(), 1);
    proxy.reset();
    const int before = m_web->connectionCount();
    const ConnectResult r = tcpConnect("LOCALHOST", m_web->port());
    QVERIFY2(r.fd >= 0, qPrintable(r.error));
    // The peer counts connections as it accepts them, so the count is polled until it rises.
    QTRY_COMPARE(m_web->connectionCount(), before + 1);

    // Marked down: no probe for the next 2 seconds even though a proxy is back.
    proxy = std::make_unique<ScriptedPeer>(acceptEverything(), 10808);
    g_now += 1;
    QCOMPARE(socks10808_is_up(), 0);
    QCOMPARE(proxy->connectionCount(), 0);
    g_now += 1;
    QCOMPARE(socks10808_is_up(), 1);
}

void Socks10808Test::destructorBreaksOffStalledHandshake()
{
    // The proxy takes the greeting and then says nothing: with the program's
    // waits the handshake would block for two minutes.
    ScriptedPeer proxy(
        [](PeerConnection &c) {
            // The probe's connection reads nothing and ends; the handshake's connection gets its
            // greeting and is then held with no reply.
            if (c.readExactly(3).isEmpty())
                return;
            c.holdOpen();
        },
        10808);
    // Made on the heap so it can be deleted while its handshake is still blocked.
    auto *client = new HttpsClient;
    QSignalSpy finished(client, &HttpsClient::finished);
    client->get(QStringLiteral("http://LOCALHOST:%1/").arg(m_web->port()));
    // Two connections: the probe, then the handshake.
    QVERIFY(proxy.waitForConnections(2)); // the probe, then the handshake
    // Gives the client time to reach the stalled greeting reply.
    QTest::qWait(100);
    // The test only goes on if the destructor returns without waiting out the handshake, and the
    // finished signal must not fire for a deleted client.
    delete client;
    QCOMPARE(finished.size(), 0);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(Socks10808Test)
#include "tst_socks10808.moc"
