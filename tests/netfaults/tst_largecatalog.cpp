// A catalog of about 50 MB served by the development store: the refresh
// completes with every app, the cache file is written and a fresh start
// loads it, and gzip-encoded in chunks the body arrives whole. The peak
// memory of each step is held against a start that loads the same bytes
// from its cache. A cache that cannot be written leaves the previous one as
// it was.
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "devstorepeer.h"
#include "httpwire.h"
#include "net/httpsclient.h"
#include "peakmemory.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {
// About 50 MB with the fixture's apps.
constexpr int kAppCount = 86000;
constexpr qint64 kMinCatalogBytes = 45'000'000;
constexpr qint64 kMaxCatalogBytes = 60'000'000;
constexpr int kCategoryCount = 8;
const QString kSampleId = QStringLiteral("app-31415");
constexpr int kSmallerAppCount = 2000;
constexpr int kLoadWaitMs = 240000;

const QByteArray kSmallCatalog =
    R"({"categories":[{"id":"Tools","title":"Tools"}],"apps":[{"id":"torch","name":"Torch","category":"Tools"}]})";

// While it lives, no file of this process may grow past the given size: a
// write beyond it fails as on a full disk (EFBIG, the signal ignored).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        m_valid = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool isValid() const { return m_valid; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_valid = false;
};
} // namespace

class LargeCatalogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refreshCompletesAndCaches();
    void cacheReloads();
    void gzipChunkedBodyArrivesWhole();
    void cacheThatCannotBeWrittenKeepsThePrevious();

private:
    QByteArray m_catalog;
    DevstorePeer m_store;
    // Where the refresh writes its cache and the reload reads it.
    std::unique_ptr<TestDeviceRoot> m_root;
    // Peak growth of a start that loads the catalog from its cache.
    qint64 m_loadPeakKiB = -1;
    qint64 m_refreshPeakKiB = -1;
    QVariantMap m_sample;
};

void LargeCatalogTest::initTestCase()
{
    m_catalog = makeCatalogJson(kAppCount);
    QVERIFY2(m_catalog.size() > kMinCatalogBytes && m_catalog.size() < kMaxCatalogBytes,
             qPrintable(QString::number(m_catalog.size())));

    // The first start makes the sample store; its catalog is then replaced.
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    QFile file(m_store.storeDir() + QStringLiteral("/catalog.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(m_catalog), qint64(m_catalog.size()));
    file.close();
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    m_store.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", m_store.caFile().toLocal8Bit());

    // The load path on its own: a start with the same bytes in its cache.
    {
        TestDeviceRoot root;
        Catalog().saveCatalogCache(m_catalog);
        PeakMemory peak;
        Catalog cached;
        cached.bootstrap();
        m_loadPeakKiB = peak.growthKiB();
        QCOMPARE(cached.appCount(), kAppCount);
    }
    qInfo("catalog %lld bytes, %d apps; load from a cache peak +%lld KiB", qint64(m_catalog.size()), kAppCount,
          m_loadPeakKiB);
    m_root = std::make_unique<TestDeviceRoot>();
}

void LargeCatalogTest::refreshCompletesAndCaches()
{
    auto catalog = std::make_unique<Catalog>();
    PeakMemory peak;
    catalog->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(catalog->status().startsWith("Catalog "), kLoadWaitMs);
    m_refreshPeakKiB = peak.growthKiB();
    QCOMPARE(catalog->error(), QString());
    QCOMPARE(catalog->status(), QStringLiteral("Catalog loaded (%1 apps)").arg(kAppCount));
    QCOMPARE(catalog->appCount(), kAppCount);
    QCOMPARE(catalog->categories().size(), kCategoryCount);
    m_sample = catalog->appById(kSampleId);
    QCOMPARE(m_sample.value("package_id").toString(), QStringLiteral("com.example.app31415"));
    const QStringList log = m_root->appLogMessages();
    const QString ok = QStringLiteral("catalog OK socks=0 bytes=%1 src=devstore plain pin=no").arg(m_catalog.size());
    QVERIFY2(log.contains(ok), qPrintable(log.join('\n')));
    const QFileInfo cache(catalog->catalogCachePath());
    QVERIFY2(cache.size() > kMinCatalogBytes, qPrintable(QString::number(cache.size())));
    catalog.reset(); // breaks off the icon downloads that started behind the load

    qInfo("refresh peak +%lld KiB", m_refreshPeakKiB);
    // The refresh does the load and then serialises the cleaned document for
    // the cache while the model stays: at most the load's peak once more.
    if (PeakMemory::measuresProgramUse() && m_loadPeakKiB >= 0)
        QVERIFY2(m_refreshPeakKiB <= 2 * m_loadPeakKiB, qPrintable(QString::number(m_refreshPeakKiB)));
}

void LargeCatalogTest::cacheReloads()
{
    QVERIFY(!m_sample.isEmpty()); // the refresh left its cache
    PeakMemory peak;
    Catalog next;
    next.bootstrap();
    const qint64 reloadPeakKiB = peak.growthKiB();
    QVERIFY(!next.busy());
    QCOMPARE(next.status(), QStringLiteral("Cached catalog (%1 apps) - updating...").arg(kAppCount));
    QCOMPARE(next.appCount(), kAppCount);
    QCOMPARE(next.categories().size(), kCategoryCount);
    QCOMPARE(next.appById(kSampleId), m_sample);
    qInfo("reload from the refreshed cache peak +%lld KiB", reloadPeakKiB);
    // The same work as the measured load, on the cleaned copy of the bytes.
    if (PeakMemory::measuresProgramUse() && m_loadPeakKiB >= 0)
        QVERIFY2(reloadPeakKiB <= m_loadPeakKiB + m_catalog.size() / 1024, qPrintable(QString::number(reloadPeakKiB)));
}

void LargeCatalogTest::gzipChunkedBodyArrivesWhole()
{
    DevstorePeer store;
    QVERIFY2(store.start({"--catalog-gzip", "--catalog-chunked"}), qPrintable(store.errorString()));
    qputenv("KESTROVA_CA_BUNDLE", store.caFile().toLocal8Bit());
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    PeakMemory peak;
    client.get(store.httpsOrigin() + "/catalog/apps.json", {"Accept-Encoding: gzip"});
    QVERIFY(finished.wait(kLoadWaitMs));
    const qint64 peakKiB = peak.growthKiB();
    const QList<QVariant> answer = finished.takeFirst();
    QCOMPARE(answer.at(2).toString(), QString());
    QCOMPARE(answer.at(0).toInt(), 200);
    const HttpHeaders headers = answer.at(3).value<HttpHeaders>();
    QCOMPARE(headers.value("content-encoding"), QStringLiteral("gzip"));
    QCOMPARE(headers.value("x-catalog-source"), QStringLiteral("devstore gzip chunked"));
    QVERIFY(answer.at(1).toByteArray() == m_catalog);
    qInfo("gzip-encoded chunked catalog peak +%lld KiB", peakKiB);
    // The compressed bytes as received, and the inflated body once.
    if (PeakMemory::measuresProgramUse() && peakKiB >= 0)
        QVERIFY2(peakKiB <= 2 * m_catalog.size() / 1024, qPrintable(QString::number(peakKiB)));
}

void LargeCatalogTest::cacheThatCannotBeWrittenKeepsThePrevious()
{
    // A full disk is as likely with a catalog of a megabyte as of fifty.
    const QByteArray catalogBytes = makeCatalogJson(kSmallerAppCount);
    ScriptedPeer api([catalogBytes](PeerConnection &c) {
        if (!c.readRequest().isEmpty())
            c.send(httpResponse(200, catalogBytes));
    });
    qputenv("KESTROVA_API_BASE_URL", api.url("").toUtf8());
    qputenv("KESTROVA_FALLBACK_URL", "http://127.0.0.1:9");
    TestDeviceRoot root;
    Catalog seed;
    seed.saveCatalogCache(kSmallCatalog);
    {
        // Room for the log and the small cache, not for the new one.
        FileSizeLimit limit(catalogBytes.size() / 2);
        QVERIFY(limit.isValid());
        Catalog catalog;
        catalog.bootstrap();
        QCOMPARE(catalog.appCount(), 1);
        catalog.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(catalog.status().startsWith("Catalog "), kLoadWaitMs);
        QCOMPARE(catalog.status(), QStringLiteral("Catalog loaded (%1 apps)").arg(kSmallerAppCount));
    }
    QFile cache(seed.catalogCachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(cache.readAll(), kSmallCatalog);
    // Nothing of the failed write is left beside it.
    QCOMPARE(QFileInfo(cache).dir().entryList(QDir::Files | QDir::Hidden), QStringList{"apps.json"});
    Catalog next;
    next.bootstrap();
    QCOMPARE(next.appCount(), 1);
}

QTEST_GUILESS_MAIN(LargeCatalogTest)
#include "tst_largecatalog.moc"
