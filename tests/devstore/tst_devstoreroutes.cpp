// The development store's catalog, document and file routes, their transfer
// faults and its TLS, driven by the real curl and openssl programs.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include "platform/jsondataaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

// m_peer runs with no switches and serves the range and TLS checks. Every test that needs a switch
// starts its own DevstorePeer, so switches never reach the other slots.
class DevstoreRoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void catalogEncodings_data();
    void catalogEncodings();
    void catalogUnavailable_data();
    void catalogUnavailable();
    void cutBodies_data();
    void cutBodies();
    void cutCatalogIsJoinedFromRanges();
    void ranges_data();
    void ranges();
    void ignoredRange();
    void trickledBodyArrivesWhole();
    void documents_data();
    void documents();
    void tlsVerifiesAgainstTheStoreCa();
    void tlsFilesSurviveARestart();

private:
    // A package file in the store. packageBytes reads it straight from the store directory, giving
    // the served bytes something to be compared against. A failed open yields an empty array,
    // which the size check in ranges catches.
    QString packagePath() const { return QStringLiteral("/bars/quillpad-1.2.0.12.bar"); }
    QByteArray packageBytes() const;

    DevstorePeer m_peer;
};

void DevstoreRoutesTest::initTestCase()
{
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
}

QByteArray DevstoreRoutesTest::packageBytes() const
{
    QFile file(m_peer.storeDir() + packagePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows give the server switches, whether curl sends Accept-Encoding: gzip, and the encodings and
// x-catalog-source value to expect. In the third row gzip is switched on but the client does not
// accept it, so the catalog goes out plain and the source header says so.
void DevstoreRoutesTest::catalogEncodings_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("clientAcceptsGzip");
    QTest::addColumn<bool>("gzipped");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QByteArray>("source");

    QTest::newRow("plain") << QStringList() << true << false << false << QByteArray("devstore plain");
    QTest::newRow("gzip") << QStringList{"--catalog-gzip"} << true << true << false << QByteArray("devstore gzip");
    QTest::newRow("gzip switched on, client without gzip")
        << QStringList{"--catalog-gzip"} << false << false << false << QByteArray("devstore plain");
    QTest::newRow("chunked") << QStringList{"--catalog-chunked"} << true << false << true
                             << QByteArray("devstore plain chunked");
    QTest::newRow("gzip and chunked") << QStringList{"--catalog-gzip", "--catalog-chunked"} << true << true << true
                                      << QByteArray("devstore gzip chunked");
}

void DevstoreRoutesTest::catalogEncodings()
{
    QFETCH(QStringList, switches);
    QFETCH(bool, clientAcceptsGzip);
    QFETCH(bool, gzipped);
    QFETCH(bool, chunked);
    QFETCH(QByteArray, source);

    DevstorePeer peer;
    QVERIFY2(peer.start(switches), qPrintable(peer.errorString()));
    // Both listeners must behave the same. Content-Length must be present exactly when the body is
    // not chunked.
    for (const QString &origin : {peer.httpsOrigin(), peer.httpOrigin()}) {
        const QStringList accept = clientAcceptsGzip ? QStringList{"-H", "Accept-Encoding: gzip"} : QStringList();
        const CurlAnswer answer = curlFetch(origin + "/catalog/apps.json", peer.caFile(), accept);
        QCOMPARE(answer.curlExit, 0);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.headers.value("x-catalog-source"), source);
        QCOMPARE(answer.headers.value("content-encoding") == "gzip", gzipped);
        QCOMPARE(answer.headers.value("transfer-encoding") == "chunked", chunked);
        QCOMPARE(answer.headers.contains("content-length"), !chunked);
        QByteArray body = answer.body;
        if (gzipped) {
            // Every gzip stream begins with these two bytes. The body is then unpacked by piping
            // it through gzip -dc.
            QVERIFY(body.startsWith("\x1f\x8b"));
            int exitCode = -1;
            body = runProgram("gzip", {"-dc"}, &exitCode, body);
            QCOMPARE(exitCode, 0);
        }
        // Absolute URLs in the catalog point back at the listener that was asked.
        QCOMPARE(body, servedCatalogText(peer, origin));
        QVERIFY(!body.contains("{{origin}}"));
    }
}

// where names the listeners switched to 503 (https, http or both). The two status columns are what
// each listener must then answer.
void DevstoreRoutesTest::catalogUnavailable_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("httpsStatus");
    QTest::addColumn<int>("httpStatus");

    QTest::newRow("API server only") << "https" << 503 << 200;
    QTest::newRow("fallback only") << "http" << 200 << 503;
    QTest::newRow("both") << "both" << 503 << 503;
}

// Any 503 answer carries the "devstore 503" source header, telling it apart from other failures.
void DevstoreRoutesTest::catalogUnavailable()
{
    QFETCH(QString, where);
    QFETCH(int, httpsStatus);
    QFETCH(int, httpStatus);

    DevstorePeer peer;
    QVERIFY2(peer.start({"--catalog-503", where}), qPrintable(peer.errorString()));
    const CurlAnswer https = curlFetch(peer.httpsOrigin() + "/catalog/apps.json", peer.caFile());
    const CurlAnswer http = curlFetch(peer.httpOrigin() + "/catalog/apps.json", peer.caFile());
    QCOMPARE(https.status, httpsStatus);
    QCOMPARE(http.status, httpStatus);
    for (const CurlAnswer &answer : {https, http}) {
        if (answer.status == 503)
            QCOMPARE(answer.headers.value("x-catalog-source"), QByteArray("devstore 503"));
    }
    // Only the catalog is switched off.
    QCOMPARE(curlFetch(peer.httpsOrigin() + "/kestrova/geo", peer.caFile()).status, 200);
}

// cutBodies reads the byte count as switches.at(1), so "--cut-after" and its number must stay
// first in each row. The zero row sends the head but no body byte at all.
void DevstoreRoutesTest::cutBodies_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("chunked");

    QTest::newRow("catalog") << QStringList{"--cut-after", "3000"} << "/catalog/apps.json" << false;
    QTest::newRow("chunked catalog") << QStringList{"--cut-after", "3000", "--catalog-chunked"}
                                     << "/catalog/apps.json" << true;
    QTest::newRow("package") << QStringList{"--cut-after", "3000"} << packagePath() << false;
    QTest::newRow("cut at zero") << QStringList{"--cut-after", "0"} << packagePath() << false;
}

// The status is still 200 because the whole head arrives. Curl reports exit 18, and exactly cutAt
// body bytes get through.
void DevstoreRoutesTest::cutBodies()
{
    QFETCH(QStringList, switches);
    QFETCH(QString, path);
    QFETCH(bool, chunked);

    DevstorePeer peer;
    QVERIFY2(peer.start(switches), qPrintable(peer.errorString()));
    const qint64 cutAt = switches.at(1).toLongLong();
    const CurlAnswer answer = curlFetch(peer.httpsOrigin() + path, peer.caFile());
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.curlExit, 18); // transfer closed with data outstanding
    QCOMPARE(answer.body.size(), cutAt);
    if (!chunked) {
        // The head still announces the whole body, as a link that drops does.
        QVERIFY(answer.headers.value("content-length").toLongLong() > cutAt);
    }
}

// Rebuilds a catalog cut after 3000 bytes the way a resuming client would. Each Range request asks
// for at most 2048 bytes, ending at total-1. With a total of 5000, the first fetch gives bytes
// 0-2999 and one request for 3000-4999 finishes the job, since 3000+2047 is clamped to 4999. The
// cap of 100 pieces and the non-empty check stop the loop if no progress is made.
void DevstoreRoutesTest::cutCatalogIsJoinedFromRanges()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--cut-after", "3000"}), qPrintable(peer.errorString()));
    const QString url = peer.httpsOrigin() + "/catalog/apps.json";
    const CurlAnswer first = curlFetch(url, peer.caFile());
    QCOMPARE(first.curlExit, 18);
    const qint64 total = first.headers.value("content-length").toLongLong();
    QByteArray joined = first.body;
    for (int piece = 0; joined.size() < total && piece < 100; ++piece) {
        const qint64 end = qMin<qint64>(joined.size() + 2047, total - 1);
        const CurlAnswer part = curlFetch(url, peer.caFile(),
                                          {"-H", QStringLiteral("Range: bytes=%1-%2").arg(joined.size()).arg(end)});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.headers.value("content-range"),
                 QStringLiteral("bytes %1-%2/%3").arg(joined.size()).arg(end).arg(total).toLatin1());
        QVERIFY(!part.body.isEmpty());
        joined += part.body;
    }
    QCOMPARE(joined, servedCatalogText(peer, peer.httpsOrigin()));
}

// A negative first is a suffix counted from the end. first == -1 means the whole body is expected
// with no Content-Range. length -1 means up to the last byte. The 416 rows leave both columns
// unused.
void DevstoreRoutesTest::ranges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");  // of the expected slice; -1 for the whole body
    QTest::addColumn<qint64>("length"); // -1: to the end

    QTest::newRow("first and last") << "bytes=0-99" << 206 << qint64(0) << qint64(100);
    QTest::newRow("open end") << "bytes=100-" << 206 << qint64(100) << qint64(-1);
    QTest::newRow("suffix") << "bytes=-50" << 206 << qint64(-50) << qint64(50);
    QTest::newRow("end past the body") << "bytes=10-99999999" << 206 << qint64(10) << qint64(-1);
    QTest::newRow("start past the body") << "bytes=99999999-" << 416 << qint64(0) << qint64(0);
    QTest::newRow("reversed range") << "bytes=5-3" << 416 << qint64(0) << qint64(0);
    QTest::newRow("several ranges are ignored") << "bytes=0-1,3-4" << 200 << qint64(-1) << qint64(-1);
}

// Expected slices are computed from the file on disk. With a 5000-byte package, the "suffix" row
// gives start 4950 and count 50, so Content-Range must read bytes 4950-4999/5000. "end past the
// body" gives start 10 and count 4990. The 1000-byte minimum keeps the 0-99 and 100- rows inside
// the body.
void DevstoreRoutesTest::ranges()
{
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);

    const QByteArray whole = packageBytes();
    QVERIFY(whole.size() > 1000);
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        const CurlAnswer answer = curlFetch(origin + packagePath(), m_peer.caFile(), {"-H", "Range: " + range});
        QCOMPARE(answer.status, status);
        if (status == 416) {
            // The HTTP library refuses a reversed range itself, without naming the size.
            if (answer.headers.contains("content-range"))
                QCOMPARE(answer.headers.value("content-range"), "bytes */" + QByteArray::number(whole.size()));
            QVERIFY(answer.body.isEmpty());
            continue;
        }
        // Accept-Ranges must be advertised even when several ranges are ignored and the answer is
        // a plain 200.
        QCOMPARE(answer.headers.value("accept-ranges"), QByteArray("bytes"));
        if (first == -1) {
            QCOMPARE(answer.body, whole);
            QVERIFY(!answer.headers.contains("content-range"));
            continue;
        }
        const qint64 start = first < 0 ? whole.size() + first : first;
        const qint64 count = length < 0 ? whole.size() - start : length;
        QCOMPARE(answer.body, whole.mid(int(start), int(count)));
        QCOMPARE(answer.headers.value("content-range"),
                 QStringLiteral("bytes %1-%2/%3").arg(start).arg(start + count - 1).arg(whole.size()).toLatin1());
    }
}

// With --ignore-range the Range header has no effect. The full package comes back as 200, with
// neither range header.
void DevstoreRoutesTest::ignoredRange()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--ignore-range"}), qPrintable(peer.errorString()));
    const CurlAnswer answer = curlFetch(peer.httpsOrigin() + packagePath(), peer.caFile(), {"-H", "Range: bytes=0-99"});
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, packageBytes());
    QVERIFY(!answer.headers.contains("accept-ranges"));
    QVERIFY(!answer.headers.contains("content-range"));
}

// With the trickle switches set to 1 ms and 4096 bytes, the catalog must still arrive complete and
// curl must exit 0.
void DevstoreRoutesTest::trickledBodyArrivesWhole()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--trickle-ms", "1", "--trickle-bytes", "4096"}), qPrintable(peer.errorString()));
    const CurlAnswer answer = curlFetch(peer.httpsOrigin() + "/catalog/apps.json", peer.caFile());
    QCOMPARE(answer.curlExit, 0);
    QCOMPARE(answer.body, servedCatalogText(peer, peer.httpsOrigin()));
}

// For JSON rows, expected is parsed and compared as a map, so key order and spacing in the served
// document do not matter. --latest-build 108 changes both build_id and the last part of
// full_version.
void DevstoreRoutesTest::documents_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("expected"); // the whole body, or for JSON the object it must hold

    QTest::newRow("client update") << QStringList() << "/catalog/store-latest.json" << QByteArray("application/json")
                                   << QByteArray(R"({"build_id":109,"full_version":"2.0.32.109","version_number":"2.0.32"})");
    QTest::newRow("client update, other build") << QStringList{"--latest-build", "108"} << "/catalog/store-latest.json"
                                                << QByteArray("application/json")
                                                << QByteArray(R"({"build_id":108,"full_version":"2.0.32.108","version_number":"2.0.32"})");
    QTest::newRow("country") << QStringList() << "/kestrova/geo" << QByteArray("text/plain") << QByteArray("US\n");
    QTest::newRow("country CN") << QStringList{"--geo", "CN"} << "/kestrova/geo" << QByteArray("text/plain")
                                << QByteArray("CN\n");
    QTest::newRow("health") << QStringList() << "/health" << QByteArray("application/json") << QByteArray(R"({"ok":true})");
}

void DevstoreRoutesTest::documents()
{
    QFETCH(QStringList, switches);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, expected);

    DevstorePeer peer;
    QVERIFY2(peer.start(switches), qPrintable(peer.errorString()));
    for (const QString &origin : {peer.httpsOrigin(), peer.httpOrigin()}) {
        const CurlAnswer answer = curlFetch(origin + path, peer.caFile());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.headers.value("content-type"), contentType);
        if (contentType == "application/json") {
            QVariantMap got;
            QVariantMap want;
            QVERIFY(json::parseObject(answer.body, &got));
            QVERIFY(json::parseObject(expected, &want));
            QCOMPARE(got, want);
        } else {
            QCOMPARE(answer.body, expected);
        }
    }
}

// openssl s_client checks the chain against the store's CA and requires the certificate to name
// 127.0.0.1. -verify_return_error turns either failure into a nonzero exit. Feeding "Q" on stdin
// ends the session, so the program exits on its own.
void DevstoreRoutesTest::tlsVerifiesAgainstTheStoreCa()
{
    const QString hostPort = m_peer.httpsOrigin().mid(QStringLiteral("https://").size());
    int exitCode = -1;
    const QByteArray out = runProgram("openssl",
                                      {"s_client", "-connect", hostPort, "-CAfile", m_peer.caFile(),
                                       "-verify_return_error", "-verify_ip", "127.0.0.1", "-brief"},
                                      &exitCode, QByteArray("Q\n"));
    QCOMPARE(exitCode, 0);

    // Without the store's CA the same server is refused (curl: peer certificate cannot be verified).
    const CurlAnswer untrusted = curlFetch(m_peer.httpsOrigin() + "/health", QString());
    QCOMPARE(untrusted.curlExit, 60);
    // The plain-HTTP listener speaks no TLS.
    QCOMPARE(curlFetch(m_peer.httpOrigin() + "/health", QString()).status, 200);
}

// Both private keys next to the CA file must carry no group or other read or write bits. After a
// restart the CA file must hold the same bytes, so a client that trusted the first CA still
// connects over HTTPS.
void DevstoreRoutesTest::tlsFilesSurviveARestart()
{
    DevstorePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QFile ca(peer.caFile());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray firstCa = ca.readAll();
    ca.close();
    const QString tls = QFileInfo(peer.caFile()).absolutePath();
    for (const QString &key : {tls + "/ca-key.pem", tls + "/server-key.pem"})
        QCOMPARE(QFileInfo(key).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // The file was closed above, so reopening starts again at the first byte.
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QCOMPARE(ca.readAll(), firstCa);
    QCOMPARE(curlFetch(peer.httpsOrigin() + "/health", peer.caFile()).status, 200);
}

QTEST_GUILESS_MAIN(DevstoreRoutesTest)
#include "tst_devstoreroutes.moc"
