// Device signature headers: the digest is checked against the openssl
// program's HMAC over the same message.
#include "net/pinsig.h"
#include "testdeviceroot.h"

#include <QProcess>
#include <QtTest>

namespace {
// The same key bytes reach the signing code through the environment and openssl through -hmac, so
// both digests use one key.
const QByteArray kTestKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Pipes message to openssl dgst through stdin and keeps the last space-separated field of its
// output. If openssl cannot run, the output is empty and this returns an empty string, which fails
// the 64-character check.
QString opensslHmac(const QByteArray &message)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-hmac"),
                                              QString::fromLatin1(kTestKey)});
    openssl.write(message);
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    // "SHA2-256(stdin)= <hex>"
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(QLatin1Char(' '), -1);
}
} // namespace

class PinSigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signsLikeOpenssl_data();
    void signsLikeOpenssl();
    void signsNothingWithoutPinOrTime_data();
    void signsNothingWithoutPinOrTime();
    void nowIsTheUnixTime();

private:
    TestDeviceRoot m_root;
};

void PinSigTest::initTestCase()
{
    // Set in initTestCase, so it is in place before any signing test runs.
    qputenv("KESTROVA_SIGNING_KEY", kTestKey);
}

void PinSigTest::signsLikeOpenssl_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("signedMethod");
    QTest::addColumn<QByteArray>("signedPath");

    // The rows expect the method in upper case, the query, fragment and trailing slashes dropped,
    // a lone "/" kept, an empty path for a bare host and percent-encoding left as it is.
    QTest::newRow("query and trailing slash left out")
        << "GET" << "https://api.test/api/download/?id=7&x=1" << QByteArray("GET") << QByteArray("/api/download");
    QTest::newRow("lower-case method") << "get" << "https://api.test/a/b" << QByteArray("GET") << QByteArray("/a/b");
    QTest::newRow("trailing slashes") << "GET" << "https://api.test/a/b//" << QByteArray("GET") << QByteArray("/a/b");
    QTest::newRow("root stays") << "GET" << "https://api.test/" << QByteArray("GET") << QByteArray("/");
    QTest::newRow("no path at all") << "POST" << "https://api.test" << QByteArray("POST") << QByteArray("");
    QTest::newRow("encoded space stays encoded")
        << "GET" << "https://api.test/my%20app.bar#frag" << QByteArray("GET") << QByteArray("/my%20app.bar");
}

void PinSigTest::signsLikeOpenssl()
{
    QFETCH(QString, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, signedMethod);
    QFETCH(QByteArray, signedPath);
    // A fixed timestamp makes both the timestamp header and the signed message deterministic.
    const qint64 timestamp = 1700000000;
    const QStringList lines = pinSigHeaders(QStringLiteral("2A3B4C5D"), method, url, timestamp);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("X-BB-TS: 1700000000"));
    // Fields joined by newlines with no trailing newline; for the first row this is
    // "v1\n1700000000\nGET\n/api/download\n2A3B4C5D".
    const QByteArray message = "v1\n1700000000\n" + signedMethod + '\n' + signedPath + "\n2A3B4C5D";
    const QString expected = opensslHmac(message);
    QCOMPARE(expected.size(), 64);
    QCOMPARE(lines.at(1), QStringLiteral("X-BB-MAC: ") + expected);
    // The MAC must be exactly 64 lower-case hex digits.
    QVERIFY(QRegularExpression(QStringLiteral("^X-BB-MAC: [0-9a-f]{64}$")).match(lines.at(1)).hasMatch());
}

void PinSigTest::signsNothingWithoutPinOrTime_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<qint64>("timestamp");
    // An empty pin, or a timestamp that is zero or negative, must yield no header lines at all.
    QTest::newRow("empty pin") << "" << qint64(1700000000);
    QTest::newRow("zero time") << "2A3B4C5D" << qint64(0);
    QTest::newRow("negative time") << "2A3B4C5D" << qint64(-5);
}

void PinSigTest::signsNothingWithoutPinOrTime()
{
    QFETCH(QString, pin);
    QFETCH(qint64, timestamp);
    QVERIFY(pinSigHeaders(pin, QStringLiteral("GET"), QStringLiteral("https://h/x"), timestamp).isEmpty());
}

void PinSigTest::nowIsTheUnixTime()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 now = pinSigUnixNow();
    // Bounded by two readings of the clock, so the value must be seconds since the epoch.
    QVERIFY(now >= before && now <= QDateTime::currentSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(PinSigTest)
#include "tst_pinsig.moc"
