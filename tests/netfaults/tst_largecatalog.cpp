// A catalog of about 50 MB served by the development store, plain and
// gzip-encoded in chunks: the refresh completes with every app, the cache
// file is written and a fresh start loads it. The peak memory of each step
// is held against the plain load of the same bytes. A cache that cannot be
// written leaves the previous one as it was.
#include "catalog/asciitext.h"
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "devstorepeer.h"
#include "httpwire.h"
#include "peakmemory.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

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
    void refreshesAndReloads_data();
    void refreshesAndReloads();
    void cacheThatCannotBeWrittenKeepsThePrevious();

private:
    QByteArray m_catalog;
    DevstorePeer m_store;
    // Peak growth of parsing and applying the catalog bytes directly.
    qint64 m_loadPeakKiB = -1;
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

    TestDeviceRoot root;
    PeakMemory peak;
    {
        Catalog direct;
        QVariantMap document;
        QVERIFY(parseSanitizedCatalog(m_catalog, &document));
        direct.applyCatalog(document);
        QCOMPARE(direct.appCount(), kAppCount);
    }
    m_loadPeakKiB = peak.growthKiB();
    qInfo("catalog %lld bytes, %d apps; direct load peak +%lld KiB", qint64(m_catalog.size()), kAppCount,
          m_loadPeakKiB);
}

void LargeCatalogTest::refreshesAndReloads_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("plain") << QStringList();
    QTest::newRow("gzip, chunked") << QStringList{"--catalog-gzip", "--catalog-chunked"};
}

void LargeCatalogTest::refreshesAndReloads()
{
    QFETCH(QStringList, switches);
    QVERIFY2(m_store.start(switches), qPrintable(m_store.errorString()));
    m_store.exportClientSettings();
    qputenv("KESTROVA_CA_BUNDLE", m_store.caFile().toLocal8Bit());
    TestDeviceRoot root;

    QVariantMap sample;
    qint64 refreshPeakKiB = -1;
    {
        auto catalog = std::make_unique<Catalog>();
        PeakMemory peak;
        catalog->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(catalog->status().startsWith("Catalog "), kLoadWaitMs);
        refreshPeakKiB = peak.growthKiB();
        QCOMPARE(catalog->error(), QString());
        QCOMPARE(catalog->status(), QStringLiteral("Catalog loaded (%1 apps)").arg(kAppCount));
        QCOMPARE(catalog->appCount(), kAppCount);
        QCOMPARE(catalog->categories().size(), kCategoryCount);
        sample = catalog->appById(kSampleId);
        QCOMPARE(sample.value("package_id").toString(), QStringLiteral("com.example.app31415"));
        const QStringList log = root.appLogMessages();
        const QString ok = QStringLiteral("catalog OK socks=0 bytes=%1 src=devstore %2")
                               .arg(m_catalog.size())
                               .arg(switches.isEmpty() ? "plain" : "gzip chunked");
        QVERIFY2(log.contains(ok + " pin=no"), qPrintable(log.join('\n')));
        // Leaving now breaks off the icon downloads that started behind the load.
    }

    Catalog seen;
    QFileInfo cache(seen.catalogCachePath());
    QVERIFY(cache.exists());
    QVERIFY2(cache.size() > kMinCatalogBytes, qPrintable(QString::number(cache.size())));

    PeakMemory peak;
    Catalog next;
    next.bootstrap();
    const qint64 reloadPeakKiB = peak.growthKiB();
    QVERIFY(!next.busy());
    QCOMPARE(next.status(), QStringLiteral("Cached catalog (%1 apps) - updating...").arg(kAppCount));
    QCOMPARE(next.appCount(), kAppCount);
    QCOMPARE(next.categories().size(), kCategoryCount);
    QCOMPARE(next.appById(kSampleId), sample);

    qInfo("refresh peak +%lld KiB, reload from the cache peak +%lld KiB", refreshPeakKiB, reloadPeakKiB);
    if (!PeakMemory::measuresProgramUse() || m_loadPeakKiB < 0)
        return;
    // The reload is the load plus the file's bytes, room for one more copy.
    // The refresh does the load and then serialises the cleaned document for
    // the cache while the model stays: at most the load's peak once more.
    const qint64 catalogKiB = m_catalog.size() / 1024;
    QVERIFY2(reloadPeakKiB <= m_loadPeakKiB + 2 * catalogKiB, qPrintable(QString::number(reloadPeakKiB)));
    QVERIFY2(refreshPeakKiB <= 2 * m_loadPeakKiB, qPrintable(QString::number(refreshPeakKiB)));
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
