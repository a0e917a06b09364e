// The pure pieces of the exchange engine: URL splitting, the request head,
// response-head parsing, chunked decoding, gzip removal and Content-Range.
#include "gzipzeros.h"
#include "httpwire.h"
#include "net/bodyreader.h"
#include "net/httpsclient.h"
#include "net/requesthead.h"
#include "testdeviceroot.h"

#include <QtTest>

// Calls the engine's static helpers and free functions directly, with no sockets, and compares
// every output field for each data row.
class HttpParsingTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsUrls_data();
    void splitsUrls();
    void parsesResponseHeads_data();
    void parsesResponseHeads();
    void buildsRequestHeads_data();
    void buildsRequestHeads();
    void decodesChunkedBodies_data();
    void decodesChunkedBodies();
    void removesGzipLayers_data();
    void removesGzipLayers();
    void refusesGzipBomb();
    void parsesContentRanges_data();
    void parsesContentRanges();

private:
    // Keeps a device root in place for as long as the tests run.
    TestDeviceRoot m_root;
};

void HttpParsingTest::splitsUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("error");

    // The scheme must be exactly lower-case or exactly upper-case http or https; a mixed case such
    // as Https is refused.
    const QString unsupported = QStringLiteral("Only http:// and https:// URLs are supported");
    QTest::newRow("https default port") << "https://example.test" << "example.test" << 443 << "/" << true << "";
    // User info before @ is dropped, a missing path becomes / in front of the query, and the
    // fragment is cut.
    QTest::newRow("user info, port, query, fragment")
        << "http://user:pw@host:8080?q=1#frag" << "host" << 8080 << "/?q=1" << false << "";
    // With several @ signs, only the text after the last one is taken as the host.
    QTest::newRow("last @ wins") << "http://a@b@c:81/x" << "c" << 81 << "/x" << false << "";
    // A port that is not a positive number stays in the host and the scheme default applies: h:abc
    // with port 80.
    QTest::newRow("port not a number") << "HTTP://h:abc/x" << "h:abc" << 80 << "/x" << false << "";
    QTest::newRow("port 0 stays in host") << "http://h:0/" << "h:0" << 80 << "/" << false << "";
    QTest::newRow("upper-case https, path kept encoded")
        << "HTTPS://h/a%20b?x=1" << "h" << 443 << "/a%20b?x=1" << true << "";
    QTest::newRow("trimmed, fragment cut") << "  https://a.b/p#f  " << "a.b" << 443 << "/p" << true << "";
    QTest::newRow("fragment only") << "http://h#x" << "h" << 80 << "/" << false << "";
    // Brackets get no IPv6 handling: the last colon splits off 8080, and [::1] is kept as the
    // host, brackets included.
    QTest::newRow("bracketed IPv6 is not special") << "http://[::1]:8080/" << "[::1]" << 8080 << "/" << false << "";
    QTest::newRow("mixed-case scheme") << "Https://h" << "unset" << -1 << "unset" << false << unsupported;
    QTest::newRow("other scheme") << "ftp://h/x" << "unset" << -1 << "unset" << false << unsupported;
    QTest::newRow("empty") << "" << "unset" << -1 << "unset" << false << unsupported;
    // Nothing after the scheme, or only user info, gives Missing host.
    QTest::newRow("no host") << "http:///x" << "unset" << -1 << "unset" << false << "Missing host in URL";
    QTest::newRow("only user info") << "https://user@/x" << "unset" << -1 << "unset" << false
                                    << "Missing host in URL";
}

void HttpParsingTest::splitsUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(bool, https);
    QFETCH(QString, error);
    // Starting values show whether anything was written: on failure all four outputs must still
    // read unset, -1, unset and false.
    QString gotHost = QStringLiteral("unset");
    int gotPort = -1;
    QString gotPath = QStringLiteral("unset");
    bool gotHttps = false;
    QString gotError;
    const bool ok = HttpsClient::Worker::splitHttpUrl(url, gotHost, gotPort, gotPath, gotHttps, gotError);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(gotError, error);
    // Outputs are written only on success.
    QCOMPARE(gotHost, host);
    QCOMPARE(gotPort, port);
    QCOMPARE(gotPath, path);
    QCOMPARE(gotHttps, https);
}

void HttpParsingTest::parsesResponseHeads_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<HttpHeaders>("headers");

    // Header names are lower-cased, and a repeat replaces the earlier value.
    QTest::newRow("repeated header, last wins, names lower-cased")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: a=1\r\nSET-COOKIE: b=2")
        << 200 << HttpHeaders{{"content-type", "text/plain"}, {"set-cookie", "b=2"}};
    QTest::newRow("bare line feeds, value with colons")
        << QByteArray("HTTP/1.0 301\nLocation: http://h:1/x") << 301 << HttpHeaders{{"location", "http://h:1/x"}};
    // An empty name or a missing colon drops the line; names and values are trimmed, and an empty
    // value is kept.
    QTest::newRow("lines without a usable colon are ignored")
        << QByteArray("HTTP/1.1 404 Not Found\r\n: empty\r\nNoColon\r\n  X-Spaced  :  v  \r\nX-Empty:")
        << 404 << HttpHeaders{{"x-spaced", "v"}, {"x-empty", ""}};
    // A non-numeric, missing or out-of-range status becomes 0; header lines after a one-word
    // status line are still parsed.
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 abc OK") << 0 << HttpHeaders{};
    QTest::newRow("status line of one word") << QByteArray("garbage\r\nA: 1") << 0 << HttpHeaders{{"a", "1"}};
    QTest::newRow("status too large") << QByteArray("HTTP/1.1 99999999999999 X") << 0 << HttpHeaders{};
    QTest::newRow("empty head") << QByteArray() << 0 << HttpHeaders{};
}

void HttpParsingTest::parsesResponseHeads()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(HttpHeaders, headers);
    int gotStatus = -1;
    // The stale entry checks that parseHead replaces the map rather than adding to it.
    HttpHeaders gotHeaders{{"stale", "x"}};
    HttpsClient::Worker::parseHead(head, gotStatus, gotHeaders);
    QCOMPARE(gotStatus, status);
    QCOMPARE(gotHeaders, headers);
}

void HttpParsingTest::buildsRequestHeads_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qint64>("bodyLength");
    QTest::addColumn<QByteArray>("head");

    // The defaults follow Host and Connection and come after caller lines, unless a caller line
    // replaces them.
    const QByteArray defaults = "User-Agent: FernquarryKestrova/2.0.31.108 (BB10)\r\nAccept: */*\r\n";
    const QByteArray start = "Host: h\r\nConnection: close\r\n";
    QTest::newRow("GET without body sends no length")
        << "GET" << "/x?y=1" << QStringList{} << qint64(0) << "GET /x?y=1 HTTP/1.1\r\n" + start + defaults + "\r\n";
    QTest::newRow("POST without body sends length 0 and no type")
        << "POST" << "/" << QStringList{} << qint64(0)
        << "POST / HTTP/1.1\r\n" + start + defaults + "Content-Length: 0\r\n\r\n";
    QTest::newRow("body gets the default type")
        << "PUT" << "/" << QStringList{} << qint64(3)
        << "PUT / HTTP/1.1\r\n" + start + defaults
               + "Content-Type: application/octet-stream\r\nContent-Length: 3\r\n\r\n";
    // Caller Content-Length, Host and Connection lines and empty lines are dropped whatever their
    // case or padding; caller Accept, User-Agent and Content-Type suppress the matching defaults;
    // caller lines keep their order ahead of Content-Length, and trailing spaces are trimmed while
    // inner spacing stays.
    QTest::newRow("caller lines: own length, host, connection dropped; defaults suppressed")
        << "POST" << "/"
        << QStringList{"content-length: 5", " Host: evil ", "", "connection: keep-alive", "accept: application/json",
                       "Content-Type: application/json", "user-agent: Mine/1", "X-Custom:  v "}
        << qint64(2)
        << "POST / HTTP/1.1\r\n" + start
               + "accept: application/json\r\nContent-Type: application/json\r\nuser-agent: Mine/1\r\nX-Custom:  v\r\n"
                 "Content-Length: 2\r\n\r\n";
    // A caller line with CR or LF inside is dropped whole rather than split, so it cannot add a
    // header.
    QTest::newRow("a line with a line break inside is dropped")
        << "GET" << "/" << QStringList{"X-Token: a\r\nX-Evil: 1", "X-Ok: 1"} << qint64(0)
        << "GET / HTTP/1.1\r\n" + start + "X-Ok: 1\r\n" + defaults + "\r\n";
    // CR and LF in the path become %0D%0A, while the space stays as it is.
    QTest::newRow("control bytes in the path are percent-encoded")
        << "GET" << "/a\r\nX-Evil: 1" << QStringList{} << qint64(0)
        << "GET /a%0D%0AX-Evil: 1 HTTP/1.1\r\n" + start + defaults + "\r\n";
    // The method is not upper-cased, and get is not treated as GET, so Content-Length: 0 is sent.
    QTest::newRow("method sent as given") << "get" << "/" << QStringList{} << qint64(0)
                                          << "get / HTTP/1.1\r\n" + start + defaults + "Content-Length: 0\r\n\r\n";
}

void HttpParsingTest::buildsRequestHeads()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, lines);
    QFETCH(qint64, bodyLength);
    QFETCH(QByteArray, head);
    QCOMPARE(buildRequestHead(method, QStringLiteral("h"), path, lines, bodyLength), head);
}

void HttpParsingTest::decodesChunkedBodies_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QByteArray letters = "abcdefghijklmnopqrstuvwxyz";
    // 1a is hex 26, the number of letters; the text after the semicolon is skipped.
    QTest::newRow("extension ignored") << "1a;name=value\r\n" + letters + "\r\n0\r\n\r\n" << true << letters << "";
    // Size lines accept upper-case hex and surrounding spaces, so " A " means 10 bytes; a final 0
    // without its blank line still counts as success.
    QTest::newRow("several chunks, upper-case hex, padded size")
        << QByteArray("3\r\nabc\r\n A \r\n0123456789\r\n0\r\n") << true << QByteArray("abc0123456789") << "";
    // After each chunk's data the decoder skips two bytes without checking them, so XY is accepted
    // where CRLF belongs.
    QTest::newRow("the two bytes after the data are not checked")
        << QByteArray("3\r\nabcXY0\r\n\r\n") << true << QByteArray("abc") << "";
    // Decoding stops at the zero-size chunk, and lines after it are not read.
    QTest::newRow("trailers are not read") << QByteArray("0\r\nX-Trailer: 1\r\n") << true << QByteArray() << "";
    QTest::newRow("size zz") << QByteArray("zz\r\nabc") << false << QByteArray() << "bad chunk size";
    // A signed, empty or over-64-bit size fails with bad chunk size before any data is taken.
    QTest::newRow("negative size") << QByteArray("-1\r\n") << false << QByteArray() << "bad chunk size";
    QTest::newRow("empty size") << QByteArray(";x\r\n") << false << QByteArray() << "bad chunk size";
    QTest::newRow("size beyond 64 bits") << QByteArray("1ffffffffffffffff\r\n") << false << QByteArray()
                                         << "bad chunk size";
    // A size larger than the data still returns the bytes that were there, together with the
    // truncation error.
    QTest::newRow("huge size, short data") << QByteArray("7fffffffffffffff\r\nabc") << false << QByteArray("abc")
                                           << "truncated chunked body";
    QTest::newRow("ends before the zero chunk") << QByteArray("5\r\nhello\r\n") << false << QByteArray("hello")
                                                << "truncated chunked body";
    // Input that ends before a size line's CRLF counts as truncation, not as a bad size.
    QTest::newRow("ends inside a size line") << QByteArray("5") << false << QByteArray() << "truncated chunked body";
    QTest::newRow("nothing") << QByteArray() << false << QByteArray() << "truncated chunked body";
}

void HttpParsingTest::decodesChunkedBodies()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QByteArray gotBody;
    QString gotError;
    QCOMPARE(decodeChunked(wire, gotBody, gotError), ok);
    QCOMPARE(gotBody, body);
    QCOMPARE(gotError, error);
}

void HttpParsingTest::removesGzipLayers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorBefore");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("error");

    QByteArray large;
    for (int i = 0; i < 20000; ++i)
        large += QByteArray::number(i) + ',';
    // Starts with the two gzip signature bytes, so it is taken for gzip, but the rest is not a
    // valid stream.
    const QByteArray garbage = QByteArray("\x1f\x8b", 2) + QByteArray("not a gzip stream at all");
    // Half of a valid stream: inflation fails, and the body is kept as received.
    const QByteArray cut = gzipped(large).left(gzipped(large).size() / 2);
    // x wrapped five times; since at most four layers are removed, one gzip layer around x
    // remains.
    QByteArray fiveLayers = "x";
    for (int i = 0; i < 5; ++i)
        fiveLayers = gzipped(fiveLayers);

    QTest::newRow("plain body untouched") << QByteArray("hello") << "" << QByteArray("hello") << "";
    QTest::newRow("one layer, large") << gzipped(large) << "" << large << "";
    QTest::newRow("two layers") << gzipped(gzipped("inner")) << "" << QByteArray("inner") << "";
    QTest::newRow("at most four layers") << fiveLayers << "" << gzipped("x") << "";
    QTest::newRow("magic then garbage") << garbage << "" << garbage << "gzip inflate failed";
    QTest::newRow("truncated stream") << cut << "" << cut << "gzip inflate failed";
    QTest::newRow("too short") << QByteArray("\x1f\x8b\x08", 3) << "" << QByteArray("\x1f\x8b\x08", 3)
                               << "gzip too short";
    // If any layer fails, the original body is kept rather than the partly unwrapped one.
    QTest::newRow("second layer broken, body as received")
        << gzipped(garbage) << "" << gzipped(garbage) << "gzip inflate failed";
    // A non-empty error on entry makes gunzipIfNeeded leave both the body and that error alone.
    QTest::newRow("skipped after an error") << gzipped("x") << "earlier" << gzipped("x") << "earlier";
}

void HttpParsingTest::removesGzipLayers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, errorBefore);
    QFETCH(QByteArray, result);
    QFETCH(QString, error);
    QString gotError = errorBefore;
    HttpsClient::Worker::gunzipIfNeeded(body, gotError);
    QCOMPARE(body, result);
    QCOMPARE(gotError, error);
}

void HttpParsingTest::refusesGzipBomb()
{
    // 2 MiB of zeros in a few kilobytes: fine under the limit, refused above it.
    const QByteArray bomb = gzippedZeros(2);
    // 2 MiB of output from under 16 KiB of input: gunzipIfNeeded accepts it, while inflateGzip
    // with a 1 MiB cap must refuse it.
    QVERIFY(bomb.size() < 16 * 1024);
    QByteArray body = bomb;
    QString error;
    HttpsClient::Worker::gunzipIfNeeded(body, error);
    QCOMPARE(error, QString());
    QVERIFY(body == QByteArray(2 * 1024 * 1024, '\0'));

    QByteArray output = "untouched";
    // With a 1 MiB cap the 2 MiB result is refused, and output keeps its old value instead of
    // partial data.
    QVERIFY(!HttpsClient::Worker::inflateGzip(bomb, output, error, 1024 * 1024));
    QCOMPARE(error, QStringLiteral("gzip inflate failed"));
    QCOMPARE(output, QByteArray("untouched"));
}

void HttpParsingTest::parsesContentRanges_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("total");

    // The end is inclusive as written, and a total of * becomes -1.
    QTest::newRow("full") << "bytes 3000-5047/10000" << true << qint64(3000) << qint64(5047) << qint64(10000);
    QTest::newRow("unknown total") << "bytes 3000-5047/*" << true << qint64(3000) << qint64(5047) << qint64(-1);
    // Spaces around the value are trimmed.
    QTest::newRow("trimmed") << "  bytes 0-0/1 " << true << qint64(0) << qint64(0) << qint64(1);
    QTest::newRow("unsatisfied form") << "bytes */10000" << false << qint64(7) << qint64(7) << qint64(7);
    QTest::newRow("unit is case-sensitive") << "Bytes 0-1/2" << false << qint64(7) << qint64(7) << qint64(7);
    QTest::newRow("no total") << "bytes 0-1" << false << qint64(7) << qint64(7) << qint64(7);
    QTest::newRow("start not a number") << "bytes a-1/2" << false << qint64(7) << qint64(7) << qint64(7);
    QTest::newRow("total not a number") << "bytes 0-1/x" << false << qint64(7) << qint64(7) << qint64(7);
    QTest::newRow("negative start") << "bytes -1-5/9" << false << qint64(7) << qint64(7) << qint64(7);
}

void HttpParsingTest::parsesContentRanges()
{
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, total);
    // The starting value 7 shows whether anything was written: every failing row expects all three
    // outputs still at 7.
    qint64 gotStart = 7;
    qint64 gotEnd = 7;
    qint64 gotTotal = 7;
    QCOMPARE(HttpsClient::Worker::parseContentRange(value, gotStart, gotEnd, gotTotal), ok);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
    QCOMPARE(gotTotal, total);
}

QTEST_GUILESS_MAIN(HttpParsingTest)
#include "tst_httpparsing.moc"
