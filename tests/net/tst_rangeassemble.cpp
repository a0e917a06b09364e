// Ranged download assembly against a scripted server whose first answer is
// cut short and whose range answers follow a per-request plan.
#include "exchangeresult.h"
#include "httpwire.h"
#include "net/netwaits.h"
#include "peerprocess.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QtTest>

namespace {
// Byte i is i % 251, so byte 300 is 49. A period of 251 does not divide the power-of-two slice
// sizes, so a piece placed at the wrong offset shows different bytes.
QByteArray resourceBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// First request: Content-Length announced, only firstCut bytes sent. Range
// requests follow plan (one word per request, "ok" once it runs out):
// ok, ignore (200 with everything), mismatch (starts at 0), empty (206
// without bytes), star (total "*"), bigger (total 12000), cut (half the
// slice, then close), 416.
ScriptedPeer::Script rangeServer(const QByteArray &resource, int announced, int firstCut, const QStringList &plan)
{
    // The captures are copied by value. Connection 0 is the first answer, cut short after firstCut
    // bytes.
    return [=](PeerConnection &c) {
        const QByteArray request = c.readRequest();
        if (c.index() == 0) {
            c.send(httpHead(200, {"Content-Length: " + QByteArray::number(announced)}) + resource.left(firstCut));
            return;
        }
        // "bytes=3000-5047" drops its "bytes=" prefix and splits into from 3000 and to 5047. to is
        // clamped to the last byte, so for 10000 bytes "bytes=9144-17335" serves 9144 to 9999.
        const QList<QByteArray> range = headerValue(request, "Range").mid(6).split('-');
        const qint64 from = range.value(0).toLongLong();
        const qint64 to = std::min<qint64>(range.value(1).toLongLong(), resource.size() - 1);
        const QByteArray slice = resource.mid(from, to - from + 1);
        // The plan is indexed by connection index minus one because connection 0 makes no range
        // request; past its end every answer is "ok".
        const QString mode = plan.value(c.index() - 1, QStringLiteral("ok"));
        const QByteArray span = "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/';
        if (mode == "ignore")
            c.send(httpResponse(200, resource));
        else if (mode == "mismatch")
            c.send(httpResponse(206, resource.left(2048), {"Content-Range: bytes 0-2047/10000"}));
        else if (mode == "empty")
            c.send(httpResponse(206, ""));
        else if (mode == "star")
            c.send(httpResponse(206, slice, {"Content-Range: " + span + '*'}));
        else if (mode == "bigger")
            c.send(httpResponse(206, slice, {"Content-Range: " + span + "12000"}));
        else if (mode == "cut")
            c.send(httpHead(206, {"Content-Length: " + QByteArray::number(slice.size())}) + slice.left(slice.size() / 2));
        else if (mode == "416")
            c.send(httpResponse(416, "bad range"));
        else
            c.send(rangeResponse(request, resource));
    };
}

// Collects the Range header values in arrival order and skips requests that have none.
QStringList rangesAsked(const ScriptedPeer &peer)
{
    QStringList ranges;
    for (const QByteArray &request : peer.received()) {
        const QByteArray range = headerValue(request, "Range");
        if (!range.isEmpty())
            ranges << QString::fromLatin1(range);
    }
    return ranges;
}
} // namespace

class RangeAssembleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void assemblesCutBody_data();
    void assemblesCutBody();
    void stopsOnBadPieces_data();
    void stopsOnBadPieces();
    void leavesOtherResultsAlone_data();
    void leavesOtherResultsAlone();
    void refusesDownloadFile();

private:
    TestDeviceRoot m_root;
};

void RangeAssembleTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Sets the network waits to one second for every test in this file; initTestCase runs before
    // all of them.
    netwaits::setSeconds(1, 1);
}

void RangeAssembleTest::assemblesCutBody_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("plan");
    QTest::addColumn<QStringList>("ranges");

    // Slices double: 3000-5047 is 2048 bytes, 5048-9143 is 4096, and the last slice ends at the
    // final byte.
    QTest::newRow("10000 cut at 3000") << 10000 << QStringList{}
                                       << QStringList{"bytes=3000-5047", "bytes=5048-9143", "bytes=9144-9999"};
    // When the total is "*", the goal stays at the announced Content-Length of 10000.
    QTest::newRow("unknown total keeps content-length")
        << 10000 << QStringList{"star", "star"} << QStringList{"bytes=3000-5047", "bytes=5048-9143", "bytes=9144-9999"};
    // The first answer announces 10000 bytes, but a Content-Range total of 12000 raises the goal,
    // so the last range reaches 11999.
    QTest::newRow("a larger total raises the goal")
        << 12000 << QStringList{"bigger"}
        << QStringList{"bytes=3000-5047", "bytes=5048-9143", "bytes=9144-11999"};
    // The table has each empty answer halve the slice down to 256 bytes (2048, 1024, 512, 256,
    // 256), while a good piece doubles it and resets the count of empty answers.
    QTest::newRow("an empty answer shrinks the slice, a good one resets the count")
        << 10000 << QStringList{"empty", "empty", "empty", "empty", "ok", "empty", "empty", "empty", "empty"}
        << QStringList{"bytes=3000-5047", "bytes=3000-4023", "bytes=3000-3511", "bytes=3000-3255", "bytes=3000-3255",
                       "bytes=3256-3767", "bytes=3256-3511", "bytes=3256-3511", "bytes=3256-3511", "bytes=3256-3511",
                       "bytes=3512-4023", "bytes=4024-5047", "bytes=5048-7095", "bytes=7096-11191"};
    // The cut piece keeps the 1024 bytes it delivered; the next range resumes at 4024 with the
    // slice halved to 1024.
    QTest::newRow("a piece cut short halves the slice")
        << 10000 << QStringList{"cut", "ok"}
        << QStringList{"bytes=3000-5047", "bytes=4024-5047", "bytes=5048-7095", "bytes=7096-11191"};
}

void RangeAssembleTest::assemblesCutBody()
{
    QFETCH(int, size);
    QFETCH(QStringList, plan);
    QFETCH(QStringList, ranges);
    const QByteArray resource = resourceBytes(size);
    ScriptedPeer peer(rangeServer(resource, 10000, 3000, plan));
    HttpsClient::Worker worker;
    QList<qint64> offsets;
    // This lambda has no context object, so it runs on whichever thread emits the progress.
    QObject::connect(&worker, &HttpsClient::Worker::progress, [&](qint64 done, qint64 total, const QString &phase) {
        QCOMPARE(phase, QStringLiteral("down"));
        QCOMPARE(total, qint64(size));
        offsets << done;
    });
    ExchangeResult r;
    // The caller's "Range: bytes=0-" goes out unchanged on the first request, as the first asked
    // range shows.
    worker.doRangeAssemble({{"method", "GET"}, {"url", peer.url("/catalog/apps.json")}, {"rangeAssemble", true},
                            {"headers", QStringList{"Range: bytes=0-", "Accept: application/json"}}},
                           r.status, r.body, r.error, r.headers);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.status, 200);
    QVERIFY(r.body == resource);
    // The reported content-length is the assembled size, not the announced one.
    QCOMPARE(r.headers.value("content-length"), QString::number(size));
    // Ranges are wrapped to the total by the server, so compare what was asked.
    QStringList asked = rangesAsked(peer);
    QCOMPARE(asked.takeFirst(), QStringLiteral("bytes=0-"));
    for (int i = 0; i < asked.size(); ++i) {
        const QStringList want = ranges.value(i).mid(6).split('-');
        const QStringList got = asked.at(i).mid(6).split('-');
        QCOMPARE(got.value(0), want.value(0));
        // Expected ends are clamped to size-1 before comparing, so for 10000 bytes
        // "bytes=7096-11191" is compared as ending at 9999.
        QCOMPARE(got.value(1).toLongLong(), std::min<qint64>(want.value(1).toLongLong(), size - 1));
    }
    QCOMPARE(asked.size(), ranges.size());
    QVERIFY(!offsets.isEmpty());
    QCOMPARE(offsets.last(), qint64(size));
    // The log line records the final size and a loop count equal to the number of range requests.
    QVERIFY(appLogText().contains(QStringLiteral("https range-complete bytes=%1 loops=%2\n").arg(size).arg(ranges.size()).toUtf8()));
}

void RangeAssembleTest::stopsOnBadPieces_data()
{
    QTest::addColumn<QStringList>("plan");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("rangeRequests");

    // On failure, the body holds what was gathered so far: in the 416 row that is 3000 plus the
    // 2048 from the good piece, 5048.
    QTest::newRow("server ignores Range") << QStringList{"ignore"} << 200 << 3000 << "server ignored Range (no 206)" << 1;
    QTest::newRow("piece starts elsewhere") << QStringList{"mismatch"} << 206 << 3000 << "range mismatch 0 vs 3000" << 1;
    QTest::newRow("other status with a body") << QStringList{"ok", "416"} << 416 << 5048 << "range HTTP 416" << 2;
    QTest::newRow("five empty answers") << QStringList{"empty", "empty", "empty", "empty", "empty"} << 206 << 3000
                                        << "truncated body 3000/10000" << 5;
}

void RangeAssembleTest::stopsOnBadPieces()
{
    QFETCH(QStringList, plan);
    ScriptedPeer peer(rangeServer(resourceBytes(10000), 10000, 3000, plan));
    const ExchangeResult r = runRangeAssemble({{"method", "GET"}, {"url", peer.url("/c.json")}, {"rangeAssemble", true}});
    QTEST(r.status, "status");
    QTEST(int(r.body.size()), "bodySize");
    // Whatever the failure, the body is always a prefix of the resource.
    QVERIFY(r.body == resourceBytes(10000).left(r.body.size()));
    QTEST(r.error, "error");
    QTEST(int(rangesAsked(peer).size()), "rangeRequests");
}

void RangeAssembleTest::leavesOtherResultsAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("connections");

    // Only a 200 cut short against its Content-Length starts ranges. A complete answer, a cut
    // error page ("gone", 4 of 100 bytes) and a cut chunked body are returned after one
    // connection.
    QTest::newRow("complete first answer") << "complete" << 200 << "" << 1;
    QTest::newRow("cut error page") << "cut404" << 404 << "truncated body 4/100" << 1;
    QTest::newRow("chunked body cut") << "chunked" << 200 << "truncated chunked body" << 1;
}

void RangeAssembleTest::leavesOtherResultsAlone()
{
    QFETCH(QString, kind);
    ScriptedPeer peer([kind](PeerConnection &c) {
        c.readRequest();
        if (kind == "complete")
            c.send(httpResponse(200, "whole"));
        else if (kind == "cut404")
            c.send(httpHead(404, {"Content-Length: 100"}) + "gone");
        else
            c.send(httpHead(200, {"Transfer-Encoding: chunked"}) + "10\r\nabc");
    });
    const ExchangeResult r = runRangeAssemble({{"method", "GET"}, {"url", peer.url("/")}, {"rangeAssemble", true}});
    QTEST(r.status, "status");
    QTEST(r.error, "error");
    QTEST(peer.connectionCount(), "connections");
}

void RangeAssembleTest::refusesDownloadFile()
{
    // A downloadPath combined with rangeAssemble is refused before any connection, so nothing is
    // written.
    ScriptedPeer peer(rangeServer(resourceBytes(10000), 10000, 3000, {}));
    const ExchangeResult r = runRangeAssemble(
        {{"method", "GET"}, {"url", peer.url("/")}, {"rangeAssemble", true}, {"downloadPath", "/tmp/never-written"}});
    QCOMPARE(r.status, 0);
    QVERIFY(r.error.contains(QLatin1String("downloadPath cannot be combined with rangeAssemble")));
    QCOMPARE(peer.connectionCount(), 0);
    QVERIFY(!QFile::exists("/tmp/never-written"));
}

QTEST_GUILESS_MAIN(RangeAssembleTest)
#include "tst_rangeassemble.moc"
