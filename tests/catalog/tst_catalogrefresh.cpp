/*
 * Drives Catalog's network paths against local peers. A DevstorePeer started once for the whole
 * run serves the store over HTTPS, while single tests start their own DevstorePeer with options,
 * or a ScriptedPeer whose handler writes the response. The client finds its servers and CA bundle
 * through environment variables, so init re-exports the shared peer's settings before every test
 * to undo any test that pointed elsewhere. Tests follow status text, signals, the request bytes
 * the peers received and the app log under TestDeviceRoot, and use QTRY macros because fetches
 * finish asynchronously.
 */
#include "catalog/catalog.h"
#include "devstorepeer.h"
#include "httpwire.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QtTest>

namespace {
// One category and one app with an icon path and an escaped accent in the name; the tests expect
// the name cleaned to Cafe.
const QByteArray kSmallCatalog =
    R"({"categories":[{"id":"Tools","title":"Tools"}],"apps":[{"id":"a","name":"Caf\u00e9","category":"Tools","icon_path":"/icons/a.png"}]})";

// Points the client at a scripted origin for the API and a closed port for the fallback.
void pointAt(const QString &apiOrigin)
{
    // qputenv changes the process environment, so these values stay in place until init resets
    // them for the next test.
    qputenv("KESTROVA_API_BASE_URL", apiOrigin.toUtf8());
    qputenv("KESTROVA_FALLBACK_URL", "http://127.0.0.1:9");
}
} // namespace

class TestCatalogRefresh : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstStartFetchesAndCaches();
    void iconsOnDiskAreAnnouncedWithoutDownload();
    void bomAndPinHeader_data();
    void bomAndPinHeader();
    void cutCatalogIsCompletedByRanges();
    void progressShowsKilobytes();
    void refreshWhileIconsDownloadIsRefused();
    void failureProbesCountryOnce_data();
    void failureProbesCountryOnce();
    void chinaMovesToTheFallbackServer();
    void updateCheckAnnouncesOnce();
    void screenshotsArriveOneAtATime();

private:
    DevstorePeer m_store;
};

void TestCatalogRefresh::initTestCase()
{
    // A failure in initTestCase stops the whole run, with the peer's error text as the message.
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
}

void TestCatalogRefresh::init()
{
    m_store.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", m_store.caFile().toLocal8Bit());
}

void TestCatalogRefresh::firstStartFetchesAndCaches()
{
    TestDeviceRoot root;
    Catalog c;
    // The pin starts with 0x; the log line below records only that a pin was sent.
    c.setDevicePin("0xabc");
    c.bootstrap();
    QCOMPARE(c.status(), QString("Fetching catalog..."));
    // Calling refresh while bootstrap's fetch is pending does not change the status text.
    c.refresh();
    QCOMPARE(c.status(), QString("Fetching catalog..."));
    QTRY_VERIFY_WITH_TIMEOUT(c.status().startsWith("Catalog loaded ("), 20000);
    QVERIFY(!c.busy());
    // The store peer serves at least 20 apps, far more than the one-app documents of the scripted
    // tests.
    QVERIFY(c.appCount() >= 20);
    QCOMPARE(c.status(), QString("Catalog loaded (%1 apps)").arg(c.appCount()));
    QCOMPARE(c.baseUrl(), m_store.httpsOrigin());
    // The maker's category is placed first, as in the model tests.
    QCOMPARE(c.categories().first().toMap().value("id").toString(), QString("Fernquarry"));

    const QStringList log = root.appLogMessages();
    QVERIFY(log.contains(QString("catalog GET %1/catalog/apps.json socks=0 pin=yes").arg(m_store.httpsOrigin())));
    // Exactly one success line: the catalog was fetched once although both bootstrap and refresh
    // ran.
    QCOMPARE(countStartingWith(log, "catalog OK socks=0 bytes="), 1);

    // The cache holds the cleaned document, and the next start shows it at once.
    Catalog next;
    next.bootstrap();
    QVERIFY(!next.busy());
    QCOMPARE(next.appCount(), c.appCount());
    QCOMPARE(next.status(), QString("Cached catalog (%1 apps) - updating...").arg(c.appCount()));
    next.refresh();
    // With a cache loaded, refresh reports an update with the current count instead of a first
    // fetch.
    QCOMPARE(next.status(), QString("Updating catalog (%1 apps)...").arg(c.appCount()));

    // Every icon arrives in the background, each announced.
    QTRY_VERIFY_WITH_TIMEOUT(!c.iconLocalPath(c.apps().last().toMap().value("id").toString()).isEmpty(), 20000);
}

void TestCatalogRefresh::iconsOnDiskAreAnnouncedWithoutDownload()
{
    TestDeviceRoot root;
    Catalog c;
    // This first instance only serves to find the icon cache folder, which bootstrap creates.
    c.bootstrap();
    const QString iconDir = c.iconCacheDir();
    ScriptedPeer api([](PeerConnection &conn) {
        conn.readRequest();
        conn.send(httpResponse(200, kSmallCatalog));
    });
    // The scripted peer answers each connection with the small catalog, so any icon request would
    // also show up in connectionCount.
    pointAt(api.url(""));
    Catalog fresh;
    // The file is named after the last part of the app's icon path and is placed in the cache
    // before the refresh.
    QFile icon(iconDir + "/a.png");
    QVERIFY(icon.open(QIODevice::WriteOnly));
    icon.write("png");
    icon.close();
    QSignalSpy icons(&fresh, &Catalog::iconsChanged);
    fresh.refresh();
    QTRY_VERIFY(fresh.status().startsWith("Catalog loaded"));
    // The icon found on disk is announced with exactly one iconsChanged.
    QCOMPARE(icons.count(), 1);
    // The short wait gives a late icon request time to arrive before the connections are counted.
    QTest::qWait(100);
    QCOMPARE(api.connectionCount(), 1); // the catalog only, no icon request
    QCOMPARE(fresh.iconLocalPath("a"), "file://" + iconDir + "/a.png");
    QCOMPARE(fresh.appById("a").value("name").toString(), QString("Cafe"));
}

void TestCatalogRefresh::bomAndPinHeader_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("sentPin");
    // Trimmed, stripped of 0x and upper-cased: " 0x2a3b " goes out as 2A3B.
    QTest::newRow("pin") << " 0x2a3b " << QByteArray("2A3B");
    // An empty pin sends no header at all, not an empty one.
    QTest::newRow("no pin") << "" << QByteArray();
}

void TestCatalogRefresh::bomAndPinHeader()
{
    QFETCH(QString, pin);
    QFETCH(QByteArray, sentPin);
    TestDeviceRoot root;
    ScriptedPeer api([](PeerConnection &conn) {
        conn.readRequest();
        // The body starts with a byte order mark, which the client must skip to parse the JSON.
        conn.send(httpResponse(200, "\xEF\xBB\xBF" + kSmallCatalog));
    });
    pointAt(api.url(""));
    Catalog c;
    c.setDevicePin(pin);
    c.refresh();
    QTRY_COMPARE(c.status(), QString("Catalog loaded (1 apps)"));
    const QByteArray request = api.received().first();
    QCOMPARE(headerValue(request, "X-BB-PIN"), sentPin);
    QCOMPARE(request.contains("X-BB-PIN"), !sentPin.isEmpty());
    // The catalog request carries the full four-part client version, while the screenshot requests
    // in the last test send a shorter one.
    QCOMPARE(headerValue(request, "User-Agent"), QByteArray("FernquarryKestrova/2.0.31.108 (BB10)"));
    QCOMPARE(headerValue(request, "Accept-Encoding"), QByteArray("gzip"));
    const QStringList log = root.appLogMessages();
    const auto ok = std::find_if(log.begin(), log.end(), [](const QString &l) { return l.startsWith("catalog OK"); });
    QVERIFY(ok != log.end());
    // The success log line ends with pin=yes or pin=no to match.
    QVERIFY(ok->endsWith(sentPin.isEmpty() ? "pin=no" : "pin=yes"));
}

void TestCatalogRefresh::cutCatalogIsCompletedByRanges()
{
    TestDeviceRoot root;
    DevstorePeer cut;
    // This peer is started with a cut-after option of 3000, and the full catalog must still
    // arrive.
    QVERIFY2(cut.start({"--cut-after", "3000"}), qPrintable(cut.errorString()));
    // Its settings replace the shared peer's for this test only, because init restores them for
    // the next one.
    cut.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", cut.caFile().toLocal8Bit());
    Catalog c;
    c.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(c.status().startsWith("Catalog loaded ("), 20000);
    // The same bound as for the uncut store, so the cut must not leave a shorter catalog.
    QVERIFY(c.appCount() >= 20);
}

void TestCatalogRefresh::progressShowsKilobytes()
{
    TestDeviceRoot root;
    Catalog c;
    c.refresh();
    QSignalSpy statuses(&c, &Catalog::statusChanged);
    // onHttpsProgress is called by name through the meta-object: 1536 of 10240 bytes is 1.5 of 10
    // KB, which shows as 2/10 KB.
    QMetaObject::invokeMethod(&c, "onHttpsProgress", Q_ARG(qint64, 1536), Q_ARG(qint64, 10240), Q_ARG(QString, "down"));
    QCOMPARE(c.status(), QString("Updating catalog 2/10 KB..."));
    // A report with a total of 0 leaves the previous text in place.
    QMetaObject::invokeMethod(&c, "onHttpsProgress", Q_ARG(qint64, 5), Q_ARG(qint64, 0), Q_ARG(QString, "down"));
    QCOMPARE(c.status(), QString("Updating catalog 2/10 KB..."));
    // Waits for the real fetch started by refresh to end before the test returns.
    QTRY_VERIFY(!c.busy());
}

void TestCatalogRefresh::refreshWhileIconsDownloadIsRefused()
{
    TestDeviceRoot root;
    Catalog c;
    QString statusAfterRefusal;
    // The handler runs on every status change but acts only once, on the first Catalog loaded
    // status.
    connect(&c, &Catalog::statusChanged, &c, [&c, &statusAfterRefusal] {
        if (!c.status().startsWith("Catalog loaded") || !statusAfterRefusal.isEmpty())
            return;
        // Right after the load, the first icon is on its way.
        QTimer::singleShot(0, &c, [&c, &statusAfterRefusal] {
            const int apps = c.appCount();
            c.refresh();
            statusAfterRefusal = c.status();
            // The refused refresh changes only the status text: the app count stays the same and
            // busy stays false.
            QCOMPARE(c.appCount(), apps);
            QVERIFY(!c.busy());
        });
    });
    c.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!statusAfterRefusal.isEmpty(), 20000);
    QCOMPARE(statusAfterRefusal, QString("Busy - try again"));
}

void TestCatalogRefresh::failureProbesCountryOnce_data()
{
    QTest::addColumn<QString>("geo");
    // A lower-case cn must not count as China: this row ends on the error with the HTTPS base,
    // unlike the CN test below.
    QTest::newRow("lower-case cn") << "cn";
    QTest::newRow("US") << "US";
}

void TestCatalogRefresh::failureProbesCountryOnce()
{
    QFETCH(QString, geo);
    TestDeviceRoot root;
    DevstorePeer store;
    // The peer answers the HTTPS catalog with 503 and reports the given country code to the probe.
    QVERIFY2(store.start({"--catalog-503", "https", "--geo", geo}), qPrintable(store.errorString()));
    store.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", store.caFile().toLocal8Bit());

    // A cached model that a failed fetch must not disturb.
    Catalog seed;
    // A separate instance writes the cache, so c starts from it through bootstrap.
    seed.saveCatalogCache(kSmallCatalog);
    Catalog c;
    c.bootstrap();
    c.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(c.status(), QString("Catalog error"), 20000);
    QCOMPARE(c.error(), QString("HTTP 503"));
    // For both rows the base stays on HTTPS, so neither cn nor US moves to the fallback server.
    QCOMPARE(c.baseUrl(), store.httpsOrigin());
    QCOMPARE(c.appCount(), 1);
    QStringList log = root.appLogMessages();
    // The first failure logs one probing line and one probe result whose body is the code the peer
    // sent.
    QCOMPARE(countStartingWith(log, "catalog failed (HTTP 503); probing country"), 1);
    QVERIFY(log.contains("country probe status=200 err= body=" + geo));
    QVERIFY(countStartingWith(log, "catalog HTTP 503 socks=0 bytes=") == 1);

    // A later failure goes straight to the error.
    c.refresh();
    QTRY_COMPARE(c.status(), QString("Catalog error"));
    QTRY_COMPARE(countStartingWith(root.appLogMessages(), "catalog HTTP 503"), 2);
    QCOMPARE(countStartingWith(root.appLogMessages(), "catalog failed ("), 1);
    QCOMPARE(c.appCount(), 1);
    QFile cache(c.catalogCachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    // The cache file still holds the seed bytes exactly, because neither failure overwrote it.
    QCOMPARE(cache.readAll(), kSmallCatalog);
}

void TestCatalogRefresh::chinaMovesToTheFallbackServer()
{
    TestDeviceRoot root;
    DevstorePeer store;
    // Upper-case CN is the case that switches servers.
    QVERIFY2(store.start({"--catalog-503", "https", "--geo", "CN"}), qPrintable(store.errorString()));
    store.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", store.caFile().toLocal8Bit());
    Catalog c;
    QSignalSpy baseChanged(&c, &Catalog::baseUrlChanged);
    c.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(c.status().startsWith("Catalog loaded ("), 20000);
    // After the 503 and the probe, the base moves to the peer's HTTP origin and the catalog loads
    // from there.
    QCOMPARE(c.baseUrl(), store.httpOrigin());
    // baseUrlChanged fires once for the switch.
    QCOMPARE(baseChanged.count(), 1);
    QVERIFY(root.appLogMessages().contains("catalog using VPS for Kestrova APIs"));
    // The update check runs at once against the fallback server.
    QTRY_VERIFY_WITH_TIMEOUT(c.updateAvailable(), 10000);
    QCOMPARE(c.latestVersion(), QString("2.0.32.109"));
    // Catalog URLs on the default host now lead to the fallback server.
    const QString anyIcon = c.iconUrlFor(c.apps().first().toMap().value("id").toString());
    QVERIFY2(anyIcon.startsWith(store.httpOrigin() + "/icons/"), qPrintable(anyIcon));
}

void TestCatalogRefresh::updateCheckAnnouncesOnce()
{
    TestDeviceRoot root;
    Catalog c;
    QSignalSpy announced(&c, &Catalog::updateAvailableChanged);
    c.checkForClientUpdate();
    QTRY_VERIFY(c.updateAvailable());
    QCOMPARE(c.latestVersion(), QString("2.0.32.109"));
    c.checkForClientUpdate(); // already known: nothing is asked
    // The wait gives a second answer time to arrive if one were requested; the signal count stays
    // at 1.
    QTest::qWait(200);
    QCOMPARE(announced.count(), 1);
}

void TestCatalogRefresh::screenshotsArriveOneAtATime()
{
    TestDeviceRoot root;
    // The first and third screenshots fail; only the second lands.
    ScriptedPeer shots([](PeerConnection &conn) {
        const QByteArray request = conn.readRequest();
        if (requestLine(request).contains("/2.png"))
            conn.send(httpResponse(200, "PNGDATA"));
        else
            conn.send(httpResponse(404, "missing"));
    });
    Catalog c;
    const QVariantList urls{shots.url("/1.png"), shots.url("/2.png"), shots.url("/3.png")};
    // An app with three absolute screenshot URLs on the scripted peer.
    const QVariantMap app{{"id", "a"}, {"screenshot_urls", urls}};
    c.applyCatalog({{"apps", QVariantList{app}}});
    QSignalSpy changed(&c, &Catalog::screenshotsChanged);
    c.prefetchScreenshots("a");
    c.prefetchScreenshots("a"); // neither the queued nor the running one is asked twice
    // Three connections means each URL was requested once, failures included.
    QTRY_COMPARE(shots.connectionCount(), 3);
    // One signal for three requests, of which one succeeded.
    QTRY_COMPARE(changed.count(), 1);
    QTest::qWait(200);
    // After a further wait, no retry of the failed ones has started.
    QCOMPARE(shots.connectionCount(), 3);
    const QVariantList local = c.screenshotLocalPaths("a");
    QCOMPARE(local.size(), 1);
    // The only local path is the shotFilePath of the URL that succeeded, given as a file URL.
    QCOMPARE(local.first().toString(), "file://" + c.shotFilePath("a", shots.url("/2.png")));
    const QList<QByteArray> requests = shots.received();
    QCOMPARE(headerValue(requests.first(), "User-Agent"), QByteArray("FernquarryKestrova/2.0 (BB10)"));
}

QTEST_GUILESS_MAIN(TestCatalogRefresh)
#include "tst_catalogrefresh.moc"
