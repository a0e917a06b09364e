// Download tickets and signed package downloads of the development store,
// signed independently with the openssl program and fetched with curl.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include "platform/jsondataaccess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {
// Sent as X-BB-PIN and mixed into every MAC; the refusal rows use other PINs to show that both the
// MAC and the ticket are bound to it.
const QByteArray kPin = "2A3B4C5D";
// The package that every ticket test downloads; signedTicketIsAccepted expects a catalog entry
// with its sha256.
const QString kPackage = QStringLiteral("quillpad-1.2.0.12.bar");

qint64 now()
{
    // Whole seconds since the epoch, the same unit as X-BB-TS, server_now and a ticket's expires.
    return QDateTime::currentSecsSinceEpoch();
}
} // namespace

// Requests go out through curl, with signature headers built either by signatureHeaderArgs or by
// hand with opensslHmacHex. m_peer is shared, while tests that need a start switch such as
// --clock-offset or --refuse-tickets start their own peer.
class DevstoreTicketsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void signedTicketIsAccepted();
    void refusedTickets_data();
    void refusedTickets();
    void clockSkewIsCuredByTheServerTime();
    void skewWindowSwitch();
    void ticketUrlIsBoundToDeviceFileAndTime_data();
    void ticketUrlIsBoundToDeviceFileAndTime();
    void ticketsSwitchedOff();
    void unknownPackage();
    void directPackageDownloads_data();
    void directPackageDownloads();

private:
    CurlAnswer signedGet(const DevstorePeer &peer, const QString &origin, const QString &target,
                         qint64 timestamp, const QByteArray &pin = kPin) const;
    QVariantMap ticketFor(const DevstorePeer &peer, const QString &origin);
    void verifySignatureRefusal(const CurlAnswer &answer, const QByteArray &error, qint64 serverClock);

    DevstorePeer m_peer;
};

void DevstoreTicketsTest::initTestCase()
{
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
}

CurlAnswer DevstoreTicketsTest::signedGet(const DevstorePeer &peer, const QString &origin, const QString &target,
                                          qint64 timestamp, const QByteArray &pin) const
{
    // Only the path is signed, with the query cut off: "/bars/q.bar?expires=5&ticket=ab" is signed
    // as "/bars/q.bar" but fetched with its query.
    const QByteArray path = target.section(QLatin1Char('?'), 0, 0).toUtf8();
    return curlFetch(origin + target, peer.caFile(), signatureHeaderArgs(peer.signingKey(), pin, "GET", path, timestamp));
}

QVariantMap DevstoreTicketsTest::ticketFor(const DevstorePeer &peer, const QString &origin)
{
    // Returns an empty map on any status other than 200 or on unparsable JSON, so callers then
    // fail on the missing url.
    const CurlAnswer answer = signedGet(peer, origin, "/download/" + kPackage, now());
    QVariantMap ticket;
    if (answer.status == 200)
        json::parseObject(answer.body, &ticket);
    return ticket;
}

void DevstoreTicketsTest::verifySignatureRefusal(const CurlAnswer &answer, const QByteArray &error, qint64 serverClock)
{
    // Every signature refusal is a 403 with a JSON body whose error field names the reason.
    QCOMPARE(answer.status, 403);
    QVariantMap body;
    QVERIFY(json::parseObject(answer.body, &body));
    QCOMPARE(body.value("error").toByteArray(), error);
    // The server's clock travels in the body and in a header, so a client can sign with it.
    const qint64 serverNow = json::integer(body.value("server_now"));
    QCOMPARE(answer.headers.value("x-server-now").toLongLong(), serverNow);
    // The server clock must be within 120 s of the clock the caller expects, such as now() + 3600
    // for a peer started with that offset.
    QVERIFY2(qAbs(serverNow - serverClock) < 120, qPrintable(QString::number(serverNow)));
}

void DevstoreTicketsTest::signedTicketIsAccepted()
{
    QFile package(m_peer.storeDir() + "/bars/" + kPackage);
    QVERIFY(package.open(QIODevice::ReadOnly));
    const QByteArray bytes = package.readAll();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    QVariantMap app;
    for (const QVariantMap &candidate : catalogApps(servedCatalog(m_peer))) {
        if (candidate.value("filename").toString() == kPackage)
            app = candidate;
    }
    // The digest of the file on disk must match the catalog's sha256 for kPackage.
    QCOMPARE(app.value("sha256").toByteArray(), digest);

    // Both the https and the plain http origin issue tickets, and each ticket points at its own
    // origin's /bars/ path.
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        const QVariantMap ticket = ticketFor(m_peer, origin);
        const QUrl url(ticket.value("url").toString());
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), origin + "/bars/" + kPackage);
        QVERIFY(QUrlQuery(url).hasQueryItem("ticket"));
        QCOMPARE(json::integer(ticket.value("size_bytes")), qint64(bytes.size()));

        // The file URL is fetched signed, as the device does, whole and in ranges.
        const QString target = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        // The target keeps the ticket query while signedGet signs only its path.
        const CurlAnswer whole = signedGet(m_peer, origin, target, now());
        QCOMPARE(whole.status, 200);
        QCOMPARE(QCryptographicHash::hash(whole.body, QCryptographicHash::Sha256).toHex(), digest);
        const QByteArray path = url.path().toUtf8();
        // Bytes 1000-1999 are inclusive, so the 206 body must be the 1000 bytes starting at offset
        // 1000, which needs a package longer than 2000 bytes.
        const CurlAnswer part = curlFetch(url.toString(), m_peer.caFile(),
                                          signatureHeaderArgs(m_peer.signingKey(), kPin, "GET", path, now())
                                              + QStringList{"-H", "Range: bytes=1000-1999"});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, bytes.mid(1000, 1000));
    }
}

void DevstoreTicketsTest::refusedTickets_data()
{
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QByteArray>("timestamp"); // "now", "now-N", "now+N" or a literal
    QTest::addColumn<QByteArray>("macOver");   // "request", "other path", "other pin", "other key", "none"
    QTest::addColumn<QByteArray>("error");

    // Rows lacking the PIN, the timestamp or the MAC give signature_required, even with a MAC
    // present. A full set with a wrong MAC or an unparsable timestamp gives signature_invalid. A
    // correct MAC over a timestamp 1000 s off gives clock_skew.
    QTest::newRow("no headers") << QByteArray() << QByteArray() << QByteArray("none") << QByteArray("signature_required");
    QTest::newRow("PIN only") << kPin << QByteArray() << QByteArray("none") << QByteArray("signature_required");
    QTest::newRow("no MAC") << kPin << QByteArray("now") << QByteArray("none") << QByteArray("signature_required");
    QTest::newRow("MAC without PIN") << QByteArray() << QByteArray("now") << QByteArray("request")
                                     << QByteArray("signature_required");
    QTest::newRow("MAC of another path") << kPin << QByteArray("now") << QByteArray("other path")
                                         << QByteArray("signature_invalid");
    QTest::newRow("MAC for another PIN") << kPin << QByteArray("now") << QByteArray("other pin")
                                         << QByteArray("signature_invalid");
    QTest::newRow("MAC with another key") << kPin << QByteArray("now") << QByteArray("other key")
                                          << QByteArray("signature_invalid");
    QTest::newRow("timestamp not a number") << kPin << QByteArray("12ab") << QByteArray("request")
                                            << QByteArray("signature_invalid");
    QTest::newRow("stale timestamp") << kPin << QByteArray("now-1000") << QByteArray("request")
                                     << QByteArray("clock_skew");
    QTest::newRow("timestamp ahead") << kPin << QByteArray("now+1000") << QByteArray("request")
                                     << QByteArray("clock_skew");
}

void DevstoreTicketsTest::refusedTickets()
{
    QFETCH(QByteArray, pin);
    QFETCH(QByteArray, timestamp);
    QFETCH(QByteArray, macOver);
    QFETCH(QByteArray, error);

    QByteArray ts = timestamp;
    // "now-1000" leaves "-1000", which toLongLong reads as -1000. "now" leaves an empty tail that
    // reads as 0. Literals such as "12ab" pass unchanged, and an empty value stays empty so no
    // X-BB-TS header is sent.
    if (timestamp.startsWith("now"))
        ts = QByteArray::number(now() + timestamp.mid(3).toLongLong());
    const QByteArray path = "/download/" + kPackage.toUtf8();
    QByteArray key = m_peer.signingKey();
    QByteArray signedPath = path;
    QByteArray signedPin = pin;
    // Only the MAC input is altered; the headers still carry the real PIN and timestamp, so just
    // the MAC disagrees.
    if (macOver == "other path")
        signedPath = "/download/ledgerly-1.0.5.21.bar";
    else if (macOver == "other pin")
        signedPin = "FFFF0000";
    else if (macOver == "other key")
        key = QByteArray(64, 'a');

    QStringList headers;
    if (!pin.isEmpty())
        headers << "-H" << "X-BB-PIN: " + QString::fromLatin1(pin);
    if (!ts.isEmpty())
        headers << "-H" << "X-BB-TS: " + QString::fromLatin1(ts);
    if (macOver != "none") {
        // The signed text is "v1", the timestamp, the method, the path and the PIN, joined by
        // newlines, with the HMAC computed by the openssl program and written as hex.
        const QByteArray mac = opensslHmacHex(key, "v1\n" + ts + "\nGET\n" + signedPath + '\n' + signedPin);
        headers << "-H" << "X-BB-MAC: " + QString::fromLatin1(mac);
    }
    // The same headers go to both origins, so the scheme takes no part in the check.
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()})
        verifySignatureRefusal(curlFetch(origin + path, m_peer.caFile(), headers), error, now());
}

void DevstoreTicketsTest::clockSkewIsCuredByTheServerTime()
{
    DevstorePeer peer;
    // The peer's clock runs 3600 s ahead, so a signature made with the local clock is refused as
    // skew, and server_now is expected near now() + 3600.
    QVERIFY2(peer.start({"--clock-offset", "3600"}), qPrintable(peer.errorString()));
    const QString target = "/download/" + kPackage;
    const CurlAnswer skewed = signedGet(peer, peer.httpsOrigin(), target, now());
    verifySignatureRefusal(skewed, "clock_skew", now() + 3600);

    // One retry signed with the server's clock gets the ticket.
    const qint64 serverNow = skewed.headers.value("x-server-now").toLongLong();
    // A retry signed with the server_now from the refusal header is accepted, and the ticket
    // expires after that server time.
    const CurlAnswer retried = signedGet(peer, peer.httpsOrigin(), target, serverNow);
    QCOMPARE(retried.status, 200);
    QVariantMap ticket;
    QVERIFY(json::parseObject(retried.body, &ticket));
    QVERIFY(json::integer(ticket.value("expires")) > serverNow);
}

void DevstoreTicketsTest::skewWindowSwitch()
{
    DevstorePeer narrow;
    QVERIFY2(narrow.start({"--skew-window", "10"}), qPrintable(narrow.errorString()));
    const QString target = "/download/" + kPackage;
    // With a 10 s window a signature 60 s old is refused. The default peer accepts 60 s and
    // refuses 1000 s, as the refusedTickets rows show.
    verifySignatureRefusal(signedGet(narrow, narrow.httpsOrigin(), target, now() - 60), "clock_skew", now());
    // The default window takes a minute's difference.
    QCOMPARE(signedGet(m_peer, m_peer.httpsOrigin(), target, now() - 60).status, 200);
}

void DevstoreTicketsTest::ticketUrlIsBoundToDeviceFileAndTime_data()
{
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("expiresDelta"); // added to the expiry the ticket names
    QTest::addColumn<bool>("forgedExpiry");   // a ticket made with the key for a past expiry
    QTest::addColumn<QByteArray>("error");

    // Rows reusing the issued MAC while changing the PIN, the file or the expiry give
    // ticket_invalid. The forged row carries a valid MAC for a past expiry, so only the expiry
    // check can refuse it.
    QTest::newRow("another device") << QByteArray("FFFF0000") << kPackage << qint64(0) << false << QByteArray("ticket_invalid");
    QTest::newRow("another file") << kPin << "ledgerly-1.0.5.21.bar" << qint64(0) << false << QByteArray("ticket_invalid");
    QTest::newRow("expiry moved") << kPin << kPackage << qint64(3600) << false << QByteArray("ticket_invalid");
    QTest::newRow("expired") << kPin << kPackage << qint64(0) << true << QByteArray("ticket_expired");
}

void DevstoreTicketsTest::ticketUrlIsBoundToDeviceFileAndTime()
{
    QFETCH(QByteArray, pin);
    QFETCH(QString, file);
    QFETCH(qint64, expiresDelta);
    QFETCH(bool, forgedExpiry);
    QFETCH(QByteArray, error);

    const QUrlQuery query(QUrl(ticketFor(m_peer, m_peer.httpsOrigin()).value("url").toString()));
    // Reads expires and the MAC from a freshly issued ticket URL; a delta of 3600 moves the expiry
    // without re-signing.
    qint64 expires = query.queryItemValue("expires").toLongLong() + expiresDelta;
    QByteArray mac = query.queryItemValue("ticket").toLatin1();
    QVERIFY(!mac.isEmpty());
    if (forgedExpiry) {
        expires = now() - 10;
        // Ticket MACs cover "ticket", the file name, the expiry and the PIN, joined by newlines;
        // here the expiry is ten seconds in the past.
        mac = opensslHmacHex(m_peer.signingKey(),
                             "ticket\n" + kPackage.toUtf8() + '\n' + QByteArray::number(expires) + '\n' + kPin);
    }
    // The bars URL is built by hand and sent with only the PIN header and no request signature, so
    // the ticket alone must decide.
    const CurlAnswer answer = curlFetch(
        QStringLiteral("%1/bars/%2?expires=%3&ticket=%4").arg(m_peer.httpsOrigin(), file).arg(expires).arg(QString::fromLatin1(mac)),
        m_peer.caFile(), {"-H", "X-BB-PIN: " + QString::fromLatin1(pin)});
    QCOMPARE(answer.status, 403);
    QVariantMap body;
    QVERIFY(json::parseObject(answer.body, &body));
    QCOMPARE(body.value("error").toByteArray(), error);
}

void DevstoreTicketsTest::ticketsSwitchedOff()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--refuse-tickets"}), qPrintable(peer.errorString()));
    // With --refuse-tickets even a correctly signed ticket request is refused with
    // tickets_disabled.
    const CurlAnswer answer = signedGet(peer, peer.httpsOrigin(), "/download/" + kPackage, now());
    QCOMPARE(answer.status, 403);
    QVariantMap body;
    QVERIFY(json::parseObject(answer.body, &body));
    QCOMPARE(body.value("error").toString(), QStringLiteral("tickets_disabled"));
}

void DevstoreTicketsTest::unknownPackage()
{
    // A correctly signed request for a package the store lacks gets 404, and its body is not
    // checked.
    const CurlAnswer answer = signedGet(m_peer, m_peer.httpsOrigin(), "/download/no-such-app-1.0.0.1.bar", now());
    QCOMPARE(answer.status, 404);
}

void DevstoreTicketsTest::directPackageDownloads_data()
{
    QTest::addColumn<QByteArray>("signing"); // "none", "valid", "wrong key", "stale"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // Direct /bars/ downloads without any signature headers pass, but signature headers that are
    // present are still checked.
    QTest::newRow("unsigned (no PIN known)") << QByteArray("none") << 200 << QByteArray();
    QTest::newRow("signed") << QByteArray("valid") << 200 << QByteArray();
    QTest::newRow("signed with another key") << QByteArray("wrong key") << 403 << QByteArray("signature_invalid");
    QTest::newRow("stale signature") << QByteArray("stale") << 403 << QByteArray("clock_skew");
}

void DevstoreTicketsTest::directPackageDownloads()
{
    QFETCH(QByteArray, signing);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    const QByteArray path = "/bars/tiny-tactics-1.4.2.19.bar";
    QStringList headers;
    if (signing != "none") {
        // A key of 64 'b' bytes yields signature_invalid, and a timestamp 4000 s old yields
        // clock_skew under the default window.
        const QByteArray key = signing == "wrong key" ? QByteArray(64, 'b') : m_peer.signingKey();
        headers = signatureHeaderArgs(key, kPin, "GET", path, signing == "stale" ? now() - 4000 : now());
    }
    const CurlAnswer answer = curlFetch(m_peer.httpsOrigin() + path, m_peer.caFile(), headers);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QFile file(m_peer.storeDir() + path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // On success the body must equal the file on disk byte for byte; on refusal the JSON error
        // must match the row.
        QCOMPARE(answer.body, file.readAll());
    } else {
        QVariantMap body;
        QVERIFY(json::parseObject(answer.body, &body));
        QCOMPARE(body.value("error").toByteArray(), error);
    }
}

QTEST_GUILESS_MAIN(DevstoreTicketsTest)
#include "tst_devstoretickets.moc"
