// The development store listens on loopback only and serves nothing outside
// its store, whatever path a request names.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QtTest>

namespace {
// Local addresses of the listening TCP sockets a process holds, as
// "address:port" in /proc/net's hexadecimal form.
QStringList listeningSockets(qint64 pid)
{
    // Link targets of socket descriptors look like socket:[12345]. mid(8) drops the prefix and
    // chopped(1) drops the closing bracket, leaving the inode that the tcp tables list.
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QString name = target.section('/', -1);
        if (name.startsWith("socket:["))
            inodes.insert(name.mid(8).chopped(1));
    }
    QStringList listening;
    // In each row, column 1 is the local address, column 3 the state (0A for listening) and column
    // 9 the inode. Keeping only inodes held by this process filters out other processes' sockets
    // in the same tables. A table that cannot be opened is skipped.
    for (const QString &table : {QStringLiteral("/proc/%1/net/tcp"), QStringLiteral("/proc/%1/net/tcp6")}) {
        QFile file(table.arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // column titles
        while (!file.atEnd()) {
            const QStringList columns = QString::fromLatin1(file.readLine()).simplified().split(' ');
            if (columns.size() > 9 && columns.at(3) == "0A" && inodes.contains(columns.at(9)))
                listening << columns.at(1);
        }
    }
    return listening;
}

// Takes the port after the last colon and writes it as four upper-case, zero-padded hex digits,
// the form /proc/net uses. For example, 8443 becomes 20FB.
QString hexPort(const QString &origin)
{
    return QStringLiteral("%1").arg(origin.section(':', -1).toInt(), 4, 16, QLatin1Char('0')).toUpper();
}
} // namespace

// The shared peer serves the path and loopback checks. The listen-address tests start their own
// peers, because each needs a different --listen value.
class DevstoreSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pathTraversal_data();
    void pathTraversal();
    void linkOutOfTheStoreIsNotFollowed();
    void uploadPathTraversal_data();
    void uploadPathTraversal();
    void listensOnLoopbackOnly();
    void refusesOtherAddresses_data();
    void refusesOtherAddresses();
    void otherLoopbackAddresses_data();
    void otherLoopbackAddresses();

private:
    DevstorePeer m_peer;
};

void DevstoreSafetyTest::initTestCase()
{
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
}

// Every traversal form is tried under every route, giving 5 × 15 = 75 rows, each named by its full
// target.
void DevstoreSafetyTest::pathTraversal_data()
{
    QTest::addColumn<QString>("target");

    const QStringList routes{"/bars/", "/icons/", "/screenshots/", "/screenshots/quillpad/", "/download/"};
    const QStringList attacks{"../catalog.json",
                              "../../catalog.json",
                              "..%2fcatalog.json",
                              "%2e%2e%2fcatalog.json",
                              "%2E%2E/%2E%2E/catalog.json",
                              "..%5ccatalog.json",
                              "....//catalog.json",
                              "%2fetc%2fpasswd",
                              "/etc/passwd",
                              "../../../../../../../../etc/passwd",
                              "..",
                              ".sample-stamp",
                              "..%2f.sample-stamp",
                              "quillpad.png%00.bar",
                              "quillpad%2f..%2f..%2fcatalog.json"};
    for (const QString &route : routes) {
        for (const QString &attack : attacks)
            QTest::newRow(qPrintable(route + attack)) << route + attack;
    }
}

// The signature is computed once, from the path before any '?', and reused for both listeners.
// Only 400 or 404 is accepted, and the body must show no line of /etc/passwd and no catalog
// content.
void DevstoreSafetyTest::pathTraversal()
{
    QFETCH(QString, target);

    // Ticket requests are signed properly, so the name check itself is what refuses.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList signature = signatureHeaderArgs(m_peer.signingKey(), "2A3B4C5D", "GET",
                                                target.section('?', 0, 0).toUtf8(), now);
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        const CurlAnswer answer = curlFetch(origin + target, m_peer.caFile(), signature);
        QVERIFY2(answer.status == 400 || answer.status == 404,
                 qPrintable(QString::number(answer.status) + " " + QString::fromUtf8(answer.body.left(200))));
        QVERIFY(!answer.body.contains("root:"));
        QVERIFY(!answer.body.contains("\"categories\""));
        QVERIFY(!answer.body.contains("\"url\""));
    }
}

// Places a file in the data directory, outside the store, and links to it from the icons route.
// The link is removed before the checks, because a failing QCOMPARE returns at once and would
// otherwise leave the link behind for later slots.
void DevstoreSafetyTest::linkOutOfTheStoreIsNotFollowed()
{
    const QString outside = m_peer.dataDir() + "/outside-secret.png";
    QFile secret(outside);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret outside the store");
    secret.close();
    const QString link = m_peer.storeDir() + "/icons/escape.png";
    QVERIFY(QFile::link(outside, link));
    const CurlAnswer answer = curlFetch(m_peer.httpsOrigin() + "/icons/escape.png", m_peer.caFile());
    QFile::remove(link);
    QCOMPARE(answer.status, 404);
    QVERIFY(!answer.body.contains("secret"));
}

void DevstoreSafetyTest::uploadPathTraversal_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("parent") << "..";
    QTest::newRow("encoded parents") << "..%2f..%2fdata";
    QTest::newRow("encoded slash") << "DEV-000001%2f..";
    QTest::newRow("absolute") << "%2ftmp";
}

void DevstoreSafetyTest::uploadPathTraversal()
{
    QFETCH(QString, id);

    const QString bundle = m_peer.dataDir() + "/bundle-to-send.zip";
    QFile file(bundle);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // an empty zip archive
    file.close();
    const CurlAnswer answer = curlFetch(m_peer.httpsOrigin() + "/api/issues/" + id + "/bundle", m_peer.caFile(),
                                        {"-X", "POST", "-H", "X-Upload-Token: x", "--data-binary", "@" + bundle});
    QCOMPARE(answer.status, 404);
    QDirIterator inData(m_peer.dataDir(), {"bundle.zip"}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!inData.hasNext());
}

void DevstoreSafetyTest::listensOnLoopbackOnly()
{
    const QStringList sockets = listeningSockets(m_peer.processId());
    QCOMPARE(sockets.size(), 2);
    QSet<QString> expected{"0100007F:" + hexPort(m_peer.httpsOrigin()), "0100007F:" + hexPort(m_peer.httpOrigin())};
    QCOMPARE(QSet<QString>(sockets.begin(), sockets.end()), expected);
}

void DevstoreSafetyTest::refusesOtherAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("any IPv4") << "0.0.0.0";
    QTest::newRow("any IPv6") << "::";
    QTest::newRow("private network") << "192.168.1.10";
    QTest::newRow("another private network") << "10.0.0.1";
    QTest::newRow("host name") << "example.com";
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1";
    QTest::newRow("empty") << "";
}

// start() must fail for each address, including the IPv4-mapped loopback and an empty string. The
// error must mention "loopback only" and the exit status 2.
void DevstoreSafetyTest::refusesOtherAddresses()
{
    QFETCH(QString, address);

    DevstorePeer peer;
    QVERIFY(!peer.start({"--listen", address}));
    QVERIFY2(peer.errorString().contains("loopback only"), qPrintable(peer.errorString()));
    QVERIFY(peer.errorString().contains("exited with 2"));
}

void DevstoreSafetyTest::otherLoopbackAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("urlHost");
    QTest::addColumn<QString>("socketAddress"); // as /proc/net lists it

    // localhost is served as 127.0.0.1. The IPv6 loopback appears in brackets in URLs.
    QTest::newRow("localhost") << "localhost" << "127.0.0.1" << "0100007F";
    QTest::newRow("127.0.0.2") << "127.0.0.2" << "127.0.0.2" << "0200007F";
    QTest::newRow("IPv6 loopback") << "::1" << "[::1]" << "00000000000000000000000001000000";
}

void DevstoreSafetyTest::otherLoopbackAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, urlHost);
    QFETCH(QString, socketAddress);

    if (address == "::1" && !QFile::exists("/proc/net/if_inet6"))
        QSKIP("no IPv6 on this machine");
    DevstorePeer peer;
    QVERIFY2(peer.start({"--listen", address}), qPrintable(peer.errorString()));
    QCOMPARE(peer.httpOrigin().section(':', 0, -2), "http://" + urlHost);
    QCOMPARE(curlFetch(peer.httpOrigin() + "/health", QString()).status, 200);
    for (const QString &socket : listeningSockets(peer.processId()))
        QCOMPARE(socket.section(':', 0, 0), socketAddress);
}

QTEST_GUILESS_MAIN(DevstoreSafetyTest)
#include "tst_devstoresafety.moc"
