// The local SOCKS5 proxy on 127.0.0.1:10808 going away: killed between two
// catalog refreshes (microsocks), and closing in the middle of the handshake
// (a scripted proxy). LOCALHOST is not a direct host, so requests for it go
// through the proxy while everything stays on loopback.
#include "catalog/catalog.h"
#include "httpwire.h"
#include "microsockspeer.h"
#include "net/httpsclient.h"
#include "net/socks10808.h"
#include "scriptedpeer.h"
#include "socks5script.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
long long g_now = 5000000;
long long fakeNow()
{
    return g_now;
}

// No icons: no icon download keeps the catalog's client busy between refreshes.
const QByteArray kCatalog = R"({"categories":[{"id":"Tools","title":"Tools"}],)"
                            R"("apps":[{"id":"torch","name":"Torch","category":"Tools"},)"
                            R"({"id":"notes","name":"Notes","category":"Tools"}]})";

const QString kVia = QStringLiteral(" via V2Ray");
const QString kProxyPrefix = QStringLiteral("via V2Ray SOCKS5: ");
constexpr int kWaitMs = 20000;

QByteArray readCache(const Catalog &catalog)
{
    QFile file(catalog.catalogCachePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class ProxyDeathTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void proxyKilledBetweenRequests_data();
    void proxyKilledBetweenRequests();
    void proxyClosesMidHandshake_data();
    void proxyClosesMidHandshake();

private:
    QString catalogOrigin() const { return QStringLiteral("http://LOCALHOST:%1").arg(m_web->port()); }

    std::unique_ptr<ScriptedPeer> m_web;
};

void ProxyDeathTest::initTestCase()
{
    m_web = std::make_unique<ScriptedPeer>([](PeerConnection &c) {
        if (!c.readRequest().isEmpty())
            c.send(httpResponse(200, kCatalog, {"Content-Type: application/json"}));
    });
    QVERIFY(m_web->isListening());
    socks10808_set_clock(fakeNow);
}

void ProxyDeathTest::init()
{
    socks10808_forget_proxy_state();
    g_now += 100;
    qputenv("KESTROVA_API_BASE_URL", catalogOrigin().toUtf8());
    qputenv("KESTROVA_FALLBACK_URL", "http://127.0.0.1:9");
}

void ProxyDeathTest::cleanupTestCase()
{
    socks10808_set_clock(nullptr);
}

void ProxyDeathTest::proxyKilledBetweenRequests_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<QString>("viaAtStart");
    // Past the 8 seconds an "up" answer is trusted, the next refresh probes
    // the port, finds it closed and says nothing of the proxy.
    QTest::newRow("after the proxy state expired") << 8 << QString();
    // Within them the refresh still names the proxy, its connect finds the
    // port closed, marks the proxy down and goes direct.
    QTest::newRow("while the proxy state is trusted") << 1 << kVia;
}

void ProxyDeathTest::proxyKilledBetweenRequests()
{
    QFETCH(int, secondsLater);
    QFETCH(QString, viaAtStart);
    TestDeviceRoot root;
    MicrosocksPeer microsocks;
    QVERIFY2(microsocks.start(), qPrintable(microsocks.errorString()));
    const int webBefore = m_web->connectionCount();

    Catalog catalog;
    catalog.refresh();
    QCOMPARE(catalog.status(), "Fetching catalog" + kVia + "...");
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog loaded (2 apps)"), kWaitMs);
    QCOMPARE(catalog.error(), QString());
    QCOMPARE(m_web->connectionCount(), webBefore + 1);
    // microsocks made the connection, not the store.
    QVERIFY(microsocks.output().contains(QStringLiteral("connected to LOCALHOST:%1").arg(m_web->port()).toUtf8()));
    const QString connectLine = QStringLiteral("https connect LOCALHOST:%1 socks=").arg(m_web->port());
    QCOMPARE(countStartingWith(root.appLogMessages(), connectLine + "1"), 1);

    microsocks.stop(); // SIGTERM ends it on the spot
    g_now += secondsLater;
    catalog.refresh();
    QCOMPARE(catalog.status(), "Updating catalog (2 apps)" + viaAtStart + "...");
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog loaded (2 apps)"), kWaitMs);
    QCOMPARE(catalog.error(), QString());
    QCOMPARE(catalog.appCount(), 2);
    QCOMPARE(m_web->connectionCount(), webBefore + 2);
    const QStringList log = root.appLogMessages();
    QCOMPARE(countStartingWith(log, connectLine + "0"), 1);
    QCOMPARE(countStartingWith(log, "catalog OK socks=0 "), 1);
    QCOMPARE(countStartingWith(log, "catalog error"), 0);

    // From now on the proxy is down, and the status says so.
    QCOMPARE(socks10808_is_up(), 0);
    catalog.refresh();
    QCOMPARE(catalog.status(), QStringLiteral("Updating catalog (2 apps)..."));
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog loaded (2 apps)"), kWaitMs);
    QCOMPARE(m_web->connectionCount(), webBefore + 3);
}

void ProxyDeathTest::proxyClosesMidHandshake_data()
{
    QTest::addColumn<QString>("closesAfter");
    QTest::addColumn<QString>("error");
    QTest::newRow("reading the greeting") << "greeting" << "SOCKS5: bad greeting reply";
    QTest::newRow("the method reply") << "methodReply" << "SOCKS5: bad connect reply";
    QTest::newRow("part of the connect reply") << "partialReply" << "SOCKS5: short bind address";
}

void ProxyDeathTest::proxyClosesMidHandshake()
{
    QFETCH(QString, closesAfter);
    QFETCH(QString, error);
    TestDeviceRoot root;
    auto proxy = std::make_unique<ScriptedPeer>(
        [closesAfter](PeerConnection &c) {
            if (c.readExactly(3).isEmpty() || closesAfter == "greeting")
                return; // the up-probe connects and leaves at once
            c.send(QByteArray("\x05\x00", 2));
            socks5ReadRequest(c);
            if (closesAfter == "partialReply")
                c.send(socks5Reply(0).left(6));
        },
        10808);
    QVERIFY(proxy->isListening());
    const int webBefore = m_web->connectionCount();

    // The engine: one answer, an error naming the proxy, no status, no body.
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    client.get(catalogOrigin() + "/catalog/apps.json");
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().at(0).toInt(), 0);
    QCOMPARE(finished.first().at(1).toByteArray(), QByteArray());
    QCOMPARE(finished.first().at(2).toString(), kProxyPrefix + error);
    QCOMPARE(proxy->connectionCount(), 2); // the probe, then the handshake

    // The catalog: the failure is shown, the cached model and its file stay.
    Catalog seed;
    seed.saveCatalogCache(kCatalog);
    Catalog catalog;
    catalog.bootstrap();
    QCOMPARE(catalog.appCount(), 2);
    catalog.refresh();
    QCOMPARE(catalog.status(), "Updating catalog (2 apps)" + kVia + "...");
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog error"), kWaitMs);
    QVERIFY(!catalog.busy());
    QCOMPARE(catalog.error(), kProxyPrefix + error);
    QCOMPARE(catalog.appCount(), 2);
    QCOMPARE(readCache(catalog), kCatalog);
    QStringList log = root.appLogMessages();
    QVERIFY(log.contains("catalog error socks=1 " + kProxyPrefix + error));
    // With the proxy up the country is never probed.
    QCOMPARE(countStartingWith(log, "catalog failed ("), 0);
    QCOMPARE(countStartingWith(log, "catalog OK"), 0);
    QCOMPARE(proxy->connectionCount(), 3); // the state was trusted: no new probe

    // A failed handshake leaves the proxy marked up: the next request goes
    // through it again and fails the same way, never directly.
    QCOMPARE(socks10808_is_up(), 1);
    catalog.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog error"), kWaitMs);
    QCOMPARE(catalog.error(), kProxyPrefix + error);
    QCOMPARE(proxy->connectionCount(), 4);
    QCOMPARE(m_web->connectionCount(), webBefore);

    // Once the proxy is gone for good the next request finds its port
    // closed, marks it down and goes direct at once.
    proxy.reset();
    catalog.refresh();
    QCOMPARE(catalog.status(), "Updating catalog (2 apps)" + kVia + "...");
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog loaded (2 apps)"), kWaitMs);
    QCOMPARE(catalog.error(), QString());
    QCOMPARE(m_web->connectionCount(), webBefore + 1);
    QCOMPARE(socks10808_is_up(), 0);
    log = root.appLogMessages();
    QCOMPARE(countStartingWith(log, QStringLiteral("https connect LOCALHOST:%1 socks=0").arg(m_web->port())), 1);
}

QTEST_GUILESS_MAIN(ProxyDeathTest)
#include "tst_proxydeath.moc"
