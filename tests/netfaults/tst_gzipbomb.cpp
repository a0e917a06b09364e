// A gzip body that claims a gibibyte of zeros, about 1 MB on the wire, sent
// with Content-Encoding: gzip by nginx (a pre-compressed file) and by a
// scripted peer (in chunks): inflating stops at the 512 MiB one layer may
// take, the exchange fails and hands on nothing inflated, and a catalog
// refresh keeps the catalog and the cache it had. A large body within the
// limit arrives whole and is held once.
#include "catalog/catalog.h"
#include "gzipzeros.h"
#include "httpwire.h"
#include "net/httpsclient.h"
#include "nginxpeer.h"
#include "peakmemory.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int kClaimedMebibytes = 1024;
// A body well within the limit, inflated whole.
constexpr int kWithinMebibytes = 256;
constexpr qint64 kWithinBytes = qint64(kWithinMebibytes) * 1024 * 1024;
// Far below the 512 MiB one layer may take: the wire bytes, a few buffers.
constexpr qint64 kRefusalPeakKiB = 64 * 1024;
constexpr int kWaitMs = 120000;

const QByteArray kCatalog =
    R"({"categories":[{"id":"Tools","title":"Tools"}],"apps":[{"id":"torch","name":"Torch","category":"Tools"}]})";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class GzipBombTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusedWithoutLoss_data();
    void refusedWithoutLoss();
    void largeBodyWithinTheLimitIsHeldOnce();

private:
    QByteArray m_bomb;
    QTemporaryDir m_docs;
    std::unique_ptr<NginxPeer> m_nginx;
    std::unique_ptr<ScriptedPeer> m_scripted;
};

void GzipBombTest::initTestCase()
{
    m_bomb = gzippedZeros(kClaimedMebibytes);
    QVERIFY2(m_bomb.size() < 2 * 1024 * 1024, qPrintable(QString::number(m_bomb.size())));

    // nginx sends the .gz file as it is to a client that accepts gzip.
    QVERIFY(m_docs.isValid());
    QVERIFY(QDir(m_docs.path()).mkpath("catalog"));
    QVERIFY(writeFile(m_docs.filePath("catalog/apps.json.gz"), m_bomb));
    QVERIFY(writeFile(m_docs.filePath("zeros.gz"), gzippedZeros(kWithinMebibytes)));
    m_nginx = std::make_unique<NginxPeer>(m_docs.path());
    m_nginx->setExtraDirectives("gzip_static on;");
    QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));

    const QByteArray bomb = m_bomb;
    m_scripted = std::make_unique<ScriptedPeer>([bomb](PeerConnection &c) {
        if (c.readRequest().isEmpty())
            return;
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < bomb.size(); at += 65536)
            pieces << bomb.mid(at, 65536);
        c.send(httpHead(200, {"Content-Type: application/json", "Content-Encoding: gzip",
                              "Transfer-Encoding: chunked"})
               + chunkedBody(pieces));
    });
    QVERIFY(m_scripted->isListening());
}

void GzipBombTest::init()
{
    qputenv("KESTROVA_FALLBACK_URL", "http://127.0.0.1:9");
}

void GzipBombTest::refusedWithoutLoss_data()
{
    QTest::addColumn<QString>("origin");
    QTest::newRow("nginx, pre-compressed file") << m_nginx->httpUrl("");
    QTest::newRow("scripted, chunked") << m_scripted->url("");
}

void GzipBombTest::refusedWithoutLoss()
{
    QFETCH(QString, origin);
    TestDeviceRoot root;
    const QString url = origin + "/catalog/apps.json";

    // The engine: the body stays as it came over the wire, with the error.
    {
        HttpsClient client;
        QSignalSpy finished(&client, &HttpsClient::finished);
        PeakMemory peak;
        client.get(url, {"Accept-Encoding: gzip"});
        QVERIFY(finished.wait(kWaitMs));
        const qint64 peakKiB = peak.growthKiB();
        QCOMPARE(finished.size(), 1);
        const QList<QVariant> answer = finished.first();
        QCOMPARE(answer.at(2).toString(), QStringLiteral("gzip inflate failed"));
        QCOMPARE(answer.at(0).toInt(), 200);
        QVERIFY(answer.at(1).toByteArray() == m_bomb);
        QCOMPARE(answer.at(3).value<HttpHeaders>().value("content-encoding"), QStringLiteral("gzip"));
        QCOMPARE(countStartingWith(root.appLogMessages(), "https gunzip"), 0);
        qInfo("peak while refusing: +%lld KiB", peakKiB);
        // The body is measured as it inflates and refused at the limit
        // without ever being held.
        if (PeakMemory::measuresProgramUse() && peakKiB >= 0)
            QVERIFY2(peakKiB < kRefusalPeakKiB, qPrintable(QString::number(peakKiB)));
    }

    // The catalog: the failure is shown, the cached model and its file stay.
    qputenv("KESTROVA_API_BASE_URL", origin.toUtf8());
    Catalog seed;
    seed.saveCatalogCache(kCatalog);
    Catalog catalog;
    catalog.bootstrap();
    QCOMPARE(catalog.appCount(), 1);
    catalog.refresh();
    QCOMPARE(catalog.status(), QStringLiteral("Updating catalog (1 apps)..."));
    QTRY_COMPARE_WITH_TIMEOUT(catalog.status(), QStringLiteral("Catalog error"), kWaitMs);
    QVERIFY(!catalog.busy());
    QCOMPARE(catalog.error(), QStringLiteral("gzip inflate failed"));
    QCOMPARE(catalog.appCount(), 1);
    QCOMPARE(catalog.appById("torch").value("name").toString(), QStringLiteral("Torch"));
    QFile cache(catalog.catalogCachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(cache.readAll(), kCatalog);
    const QStringList log = root.appLogMessages();
    QVERIFY(log.contains("catalog error socks=0 gzip inflate failed"));
    QCOMPARE(countStartingWith(log, "catalog failed (gzip inflate failed); probing country"), 1);
    QCOMPARE(countStartingWith(log, "catalog OK"), 0);
}

void GzipBombTest::largeBodyWithinTheLimitIsHeldOnce()
{
    TestDeviceRoot root;
    HttpsClient client;
    QSignalSpy finished(&client, &HttpsClient::finished);
    PeakMemory peak;
    client.get(m_nginx->httpUrl("/zeros"), {"Accept-Encoding: gzip"});
    QVERIFY(finished.wait(kWaitMs));
    const qint64 peakKiB = peak.growthKiB();
    const QList<QVariant> answer = finished.takeFirst();
    QCOMPARE(answer.at(2).toString(), QString());
    QCOMPARE(answer.at(0).toInt(), 200);
    const QByteArray body = answer.at(1).toByteArray();
    QCOMPARE(body.size(), kWithinBytes);
    QCOMPARE(body.count('\0'), kWithinBytes);
    qInfo("peak while inflating %d MiB: +%lld KiB", kWithinMebibytes, peakKiB);
    // The inflated body exists once: no second copy while it grows.
    if (PeakMemory::measuresProgramUse() && peakKiB >= 0)
        QVERIFY2(peakKiB < kWithinBytes / 1024 * 3 / 2, qPrintable(QString::number(peakKiB)));
}

QTEST_GUILESS_MAIN(GzipBombTest)
#include "tst_gzipbomb.moc"
