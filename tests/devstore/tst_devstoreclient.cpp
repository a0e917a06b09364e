// Kestrova's own HttpsClient and signature headers against the development
// store: tickets, clock skew, a cut catalog completed by ranged assembly and
// an issue report with its bundle. The client trusts the store's CA the way
// the demo run does: through cacert.pem in its assets folder.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include "net/httpsclient.h"
#include "net/pinsig.h"
#include "platform/jsondataaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Device PIN sent as X-BB-PIN and covered by every signature; the issue report below carries the
// same value.
const QString kPin = QStringLiteral("2A3B4C5D");
const QString kPackage = QStringLiteral("quillpad-1.2.0.12.bar");

// status -1 together with an empty error means no finished() arrived within the wait.
struct Response
{
    int status = -1;
    QByteArray body;
    QString error;
    HttpHeaders headers;
    QVariantMap json() const
    {
        QVariantMap map;
        json::parseObject(body, &map);
        return map;
    }
};

// Starts one request through start, waits for its one finished().
template <typename Start>
Response exchange(HttpsClient &client, Start start, QList<QVariantList> *progress = nullptr)
{
    // The spies are attached before start() runs, so a finished() emitted during start() itself is
    // caught. The isEmpty check below then skips the wait.
    QSignalSpy finished(&client, &HttpsClient::finished);
    QSignalSpy progressSpy(&client, &HttpsClient::progress);
    start();
    Response response;
    // On a 60-second timeout, the default Response comes back unchanged.
    if (finished.isEmpty() && !finished.wait(60000))
        return response;
    // Only the first finished() is read; its arguments are, in order, status, body, error text and
    // headers.
    const QVariantList args = finished.first();
    response.status = args.at(0).toInt();
    response.body = args.at(1).toByteArray();
    response.error = args.at(2).toString();
    response.headers = args.at(3).value<HttpHeaders>();
    if (progress) {
        for (const QVariantList &report : progressSpy)
            progress->append(report);
    }
    return response;
}

// The header lines the installer sends with a ticket request or a package download.
QStringList installerHeaders(const QString &accept, const QString &url, qint64 timestamp)
{
    // The signature covers the full URL, so each request must be signed for exactly the URL it
    // fetches, query string included.
    return QStringList{"User-Agent: FernquarryKestrova/1.0 (BB10)", "Accept: " + accept, "X-BB-PIN: " + kPin}
        + pinSigHeaders(kPin, "GET", url, timestamp);
}

} // namespace

class DevstoreClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void signedTicketIsAccepted();
    void unsignedTicketIsRefused();
    void staleTimestampIsAnsweredWithServerTime();
    void deviceClockOffIsCuredByOneRetry();
    void cutCatalog_data();
    void cutCatalog();
    void issueCreateThenUploadIsStored();
    void refusedUploadReachesTheClient();

private:
    // Points the client at another store: its CA joins cacert.pem, its key the settings.
    bool useAlso(DevstorePeer &peer);

    QTemporaryDir m_work;
    // The value of the assets-folder variable before the test, put back in cleanupTestCase.
    QByteArray m_oldAssets;
    DevstorePeer m_peer;
};

void DevstoreClientTest::initTestCase()
{
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
    m_peer.exportClientSettings();
    // The packaged cacert.pem with the store's CA in it, as scripts/run-store.sh makes it.
    m_oldAssets = qgetenv("KESTROVA_ASSETS_DIR");
    // The CA-bundle override is cleared so defaultCaBundlePath falls back to cacert.pem in the
    // assets folder; the QCOMPARE below checks that it does.
    qunsetenv("KESTROVA_CA_BUNDLE");
    QVERIFY(QDir().mkpath(m_work.filePath("assets")));
    QVERIFY(QFile::copy(m_peer.caFile(), m_work.filePath("assets/cacert.pem")));
    qputenv("KESTROVA_ASSETS_DIR", m_work.filePath("assets").toLocal8Bit());
    QCOMPARE(HttpsClient::defaultCaBundlePath(), m_work.filePath("assets/cacert.pem"));
}

bool DevstoreClientTest::useAlso(DevstorePeer &peer)
{
    peer.exportClientSettings();
    // Appends rather than replaces, so stores trusted earlier stay trusted and the extra peer
    // joins them.
    QFile bundle(HttpsClient::defaultCaBundlePath());
    // Fails when the CA file is empty or unreadable, since at least one byte must be written.
    return bundle.open(QIODevice::Append) && bundle.write(readFile(peer.caFile())) > 0;
}

void DevstoreClientTest::cleanupTestCase()
{
    qputenv("KESTROVA_ASSETS_DIR", m_oldAssets);
}

void DevstoreClientTest::signedTicketIsAccepted()
{
    const QByteArray expected = readFile(m_peer.storeDir() + "/bars/" + kPackage);
    const QByteArray digest = QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex();
    // Runs once over HTTPS and once over plain HTTP, each with a fresh client.
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        HttpsClient client;
        const QString ticketUrl = origin + "/download/" + kPackage;
        // The timestamp is taken right when the request is built, as the installer would.
        const Response ticket = exchange(client, [&] {
            client.get(ticketUrl, installerHeaders("application/json", ticketUrl, pinSigUnixNow()));
        });
        QCOMPARE(ticket.error, QString());
        QCOMPARE(ticket.status, 200);
        const QString fileUrl = ticket.json().value("url").toString();
        // The ticket must point at the package under the same origin, with a query string
        // attached.
        QVERIFY2(fileUrl.startsWith(origin + "/bars/" + kPackage + "?"), qPrintable(fileUrl));

        // The package is fetched from the ticket's URL, signed for that URL.
        const QString target = m_work.filePath("downloaded.bar");
        QList<QVariantList> progress;
        const Response file = exchange(client, [&] {
            client.download(fileUrl, target, QByteArray(),
                            installerHeaders("application/octet-stream,*/*", fileUrl, pinSigUnixNow()));
        }, &progress);
        QCOMPARE(file.error, QString());
        QCOMPARE(file.status, 200);
        // The file saved at target is compared by SHA-256 with the package in the store folder.
        QCOMPARE(QCryptographicHash::hash(readFile(target), QCryptographicHash::Sha256).toHex(), digest);
        QVERIFY(!progress.isEmpty());
        // The first argument of the last progress report must equal the package size, showing the
        // download was reported through to its end.
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(expected.size()));
    }
}

void DevstoreClientTest::unsignedTicketIsRefused()
{
    HttpsClient client;
    const QString url = m_peer.httpsOrigin() + "/download/" + kPackage;
    // What the installer sends when it knows the PIN but no signature is made.
    const Response refused = exchange(client, [&] {
        // Only the PIN is sent, with no signature headers.
        client.get(url, {"User-Agent: FernquarryKestrova/1.0 (BB10)", "Accept: application/json", "X-BB-PIN: " + kPin});
    });
    QCOMPARE(refused.error, QString());
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.json().value("error").toString(), QStringLiteral("signature_required"));

    // Signed with another key: the MAC does not match.
    qputenv("KESTROVA_SIGNING_KEY", QByteArray(64, 'c'));
    // The signing-key variable was just switched, so pinSigHeaders computes the MAC under another
    // key. The peer's key goes back before any check, so a failing comparison cannot leave the
    // later tests signing wrongly.
    const Response forged = exchange(client, [&] {
        client.get(url, installerHeaders("application/json", url, pinSigUnixNow()));
    });
    qputenv("KESTROVA_SIGNING_KEY", m_peer.signingKey());
    QCOMPARE(forged.status, 403);
    QCOMPARE(forged.json().value("error").toString(), QStringLiteral("signature_invalid"));
}

void DevstoreClientTest::staleTimestampIsAnsweredWithServerTime()
{
    HttpsClient client;
    const QString url = m_peer.httpsOrigin() + "/download/" + kPackage;
    // Signed with a timestamp 3600 seconds in the past.
    const Response skewed = exchange(client, [&] {
        client.get(url, installerHeaders("application/json", url, pinSigUnixNow() - 3600));
    });
    QCOMPARE(skewed.error, QString());
    QCOMPARE(skewed.status, 403);
    const QVariantMap answer = skewed.json();
    QCOMPARE(answer.value("error").toString(), QStringLiteral("clock_skew"));
    const qint64 serverNow = json::integer(answer.value("server_now"));
    QVERIFY(serverNow > 0);
    // The server time comes back twice, in the body and in the lower-case x-server-now header, and
    // both must agree.
    QCOMPARE(skewed.headers.value("x-server-now").toLongLong(), serverNow);
    // This peer runs with no clock offset, so its time must lie within 120 seconds of the local
    // clock.
    QVERIFY(qAbs(serverNow - pinSigUnixNow()) < 120);
}

void DevstoreClientTest::deviceClockOffIsCuredByOneRetry()
{
    DevstorePeer peer;
    // This peer's clock is offset by -7200 seconds, so a request signed with the local time is
    // refused as skewed.
    QVERIFY2(peer.start({"--clock-offset", "-7200"}), qPrintable(peer.errorString()));
    QVERIFY(useAlso(peer));
    HttpsClient client;
    const QString url = peer.httpOrigin() + "/download/" + kPackage;
    const Response skewed = exchange(client, [&] {
        client.get(url, installerHeaders("application/json", url, pinSigUnixNow()));
    });
    QCOMPARE(skewed.status, 403);
    QCOMPARE(skewed.json().value("error").toString(), QStringLiteral("clock_skew"));
    const qint64 serverNow = json::integer(skewed.json().value("server_now"));

    const Response retried = exchange(client, [&] {
        // Re-signing with the server_now just received is accepted: one retry is enough.
        client.get(url, installerHeaders("application/json", url, serverNow));
    });
    QCOMPARE(retried.status, 200);
    QVERIFY(!retried.json().value("url").toString().isEmpty());
}

void DevstoreClientTest::cutCatalog_data()
{
    QTest::addColumn<QStringList>("switches");
    // An empty value means the catalog must arrive complete; otherwise it is the expected start of
    // the client's error text.
    QTest::addColumn<QString>("error"); // the start of the client's error text; empty: complete

    // With these switches the peer cuts the body after the given byte count, with or without gzip.
    // The client must complete it so it equals the whole catalog.
    QTest::newRow("cut after 3000") << QStringList{"--cut-after", "3000"} << QString();
    QTest::newRow("cut after 700") << QStringList{"--cut-after", "700"} << QString();
    QTest::newRow("gzip, cut after 1500") << QStringList{"--cut-after", "1500", "--catalog-gzip"} << QString();
    // The whole body comes back to the range request, cut as well: assembly
    // stops with what it had and that answer's error.
    QTest::newRow("cut, Range ignored") << QStringList{"--cut-after", "3000", "--ignore-range"}
                                        << "truncated body 3000/";
    // A chunked body cut short ends with the client's own error for a truncated chunked body.
    QTest::newRow("chunked and cut") << QStringList{"--cut-after", "3000", "--catalog-chunked"}
                                     << "truncated chunked body";
}

void DevstoreClientTest::cutCatalog()
{
    QFETCH(QStringList, switches);
    QFETCH(QString, error);

    DevstorePeer peer;
    QVERIFY2(peer.start(switches), qPrintable(peer.errorString()));
    QVERIFY(useAlso(peer));
    HttpsClient client;
    // The catalog request as the catalog sends it.
    const QStringList headers{"User-Agent: FernquarryKestrova/2.0.31.108 (BB10)", "Accept: application/json",
                              "Accept-Encoding: gzip", "X-BB-PIN: " + kPin};
    QList<QVariantList> progress;
    const Response catalog = exchange(client, [&] {
        client.get(peer.httpsOrigin() + "/catalog/apps.json", headers, true);
    }, &progress);
    // The expected text uses the HTTPS origin, the same one the request was sent to.
    const QByteArray whole = servedCatalogText(peer, peer.httpsOrigin());
    if (!error.isEmpty()) {
        QVERIFY2(catalog.error.startsWith(error), qPrintable(catalog.error));
        // On failure, the body must still be an unaltered prefix of the catalog: what arrived,
        // with nothing added or garbled.
        QVERIFY(whole.startsWith(catalog.body));
        return;
    }
    QCOMPARE(catalog.error, QString());
    QCOMPARE(catalog.status, 200);
    QCOMPARE(catalog.body, whole);
    QVERIFY(!progress.isEmpty());
    // The third argument of the last progress report names the direction, and "down" is expected
    // here.
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("down"));
}

void DevstoreClientTest::issueCreateThenUploadIsStored()
{
    QFile log(m_work.filePath("kestrova.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("2024-05-01 13:45:00 catalog OK\n");
    log.close();
    const QString bundle = m_work.filePath("report.zip");
    QProcess zip;
    // -j stores the log without its folder path, and -q keeps zip quiet.
    zip.start("zip", {"-q", "-j", bundle, log.fileName()});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);

    // bundle_bytes carries the size of the archive just made; the server must store this exact
    // text as report.json.
    const QByteArray report =
        R"({"app_id":"quillpad","app_name":"Quill Pad","app_version":"1.2.0","installed_version":"1.1.0.7",)"
        R"("package_id":"com.fernquarry.quillpad","description":"Install stops at \"Verifying...\"\nevery time.",)"
        R"("occurred_at_local":"2024-05-01 13:45","occurred_at":"2024-05-01T13:45:00+02:00","utc_offset":"UTC+02:00",)"
        R"("device_pin":"2A3B4C5D","device_model":"Test Phone","device_number":"TP-1","client":"Kestrova/2.0.31.108",)"
        R"("has_bundle":true,"bundle_bytes":)" + QByteArray::number(QFileInfo(bundle).size())
        + R"(,"bundle_files":["logs/kestrova.log"]})";
    // Both origins must accept the report and the upload, each run with a fresh client.
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        HttpsClient client;
        const Response created = exchange(client, [&] {
            client.postJson(origin + "/api/issues", report,
                            {"User-Agent: FernquarryKestrova/1.0 (BB10)", "Content-Type: application/json",
                             "Accept: application/json", "X-BB-PIN: " + kPin});
        });
        QCOMPARE(created.error, QString());
        QCOMPARE(created.status, 201);
        const QVariantMap issue = created.json();
        const QString id = issue.value("id").toString();
        QVERIFY(!id.isEmpty());
        // The peer stores the report byte for byte under an issue folder named by the returned id.
        QCOMPARE(readFile(m_peer.issuesDir() + "/" + id + "/report.json"), report);

        QList<QVariantList> progress;
        const Response uploaded = exchange(client, [&] {
            // The upload goes to the bundle_url from the creation answer and carries its
            // upload_token.
            client.upload(issue.value("bundle_url").toString(), bundle,
                          {"User-Agent: FernquarryKestrova/1.0 (BB10)", "Content-Type: application/zip",
                           "Accept: application/json", "X-Upload-Token: " + issue.value("upload_token").toString(),
                           "X-BB-PIN: " + kPin});
        }, &progress);
        QCOMPARE(uploaded.error, QString());
        QCOMPARE(uploaded.status, 200);
        // The stored bundle must equal the uploaded archive, and the last progress report must
        // name the direction "up".
        QCOMPARE(readFile(m_peer.issuesDir() + "/" + id + "/bundle.zip"), readFile(bundle));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(2).toString(), QStringLiteral("up"));
    }
}

void DevstoreClientTest::refusedUploadReachesTheClient()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--fail-uploads"}), qPrintable(peer.errorString()));
    QVERIFY(useAlso(peer));
    HttpsClient client;
    const Response created = exchange(client, [&] {
        // A minimal report with no PIN header, which this peer still accepts with 201.
        client.postJson(peer.httpsOrigin() + "/api/issues",
                        R"({"app_id":"kestrova","description":"Nothing loads after the update.","has_bundle":true})",
                        {"Content-Type: application/json", "Accept: application/json"});
    });
    QCOMPARE(created.status, 201);
    const QString bundle = m_work.filePath("empty.zip");
    QFile file(bundle);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A 22-byte file is enough, since this peer was started to refuse uploads.
    file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    file.close();
    const Response refused = exchange(client, [&] {
        client.upload(created.json().value("bundle_url").toString(), bundle,
                      {"Content-Type: application/zip", "X-Upload-Token: " + created.json().value("upload_token").toString()});
    });
    QCOMPARE(refused.error, QString());
    // The refusal arrives as an HTTP status with an empty error text, not as a transport failure.
    QCOMPARE(refused.status, 413);
    // The refusal body is not a JSON object, yet the client still passes it through with its
    // status.
    QVERIFY(!json::parseObject(refused.body, nullptr));
}

QTEST_GUILESS_MAIN(DevstoreClientTest)
#include "tst_devstoreclient.moc"
