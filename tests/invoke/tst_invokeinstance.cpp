/*
 * Checks how launch arguments become an invocation request and a startup mode, and how a request
 * crosses a local socket from one process to another. The data-driven rows pass argument lists
 * both to the static InvokeManager::requestFromArguments and to the InvokeManager constructor,
 * then compare each request field. The channel tests listen on a socket path inside a temporary
 * directory, send either a real request or hand-made frames, and check what the listener emits and
 * writes back. The last test starts the built binary as a second process, passes the socket path
 * in its environment, and checks that the running UI gets the link exactly once and stays visible.
 */
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "platform/invokechannel.h"
#include "platform/invokemanager.h"
#include "testdeviceroot.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtConcurrent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class TestInvokeInstance : public QObject
{
    Q_OBJECT
private slots:
    // The rows expect mode 0 with no arguments, 3 whenever --card is given, and 1 when only a file
    // or link is given; the last four columns are the expected request fields.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("card");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("uri");
        QTest::newRow("plain launch") << QStringList{"kestrova"} << false << 0 << "" << "" << "" << "";
        QTest::newRow("card without a file") << QStringList{"kestrova", "--card"} << true << 3 << "" << "" << "" << "";
        QTest::newRow("everything")
            << QStringList{"kestrova", "--card", "--action", "bb.action.VIEW", "--target", "t.openbar", "--mime",
                           "application/x-kestrova-bar", "file:///tmp/a.bar"}
            << true << 3 << "bb.action.VIEW" << "t.openbar" << "application/x-kestrova-bar" << "file:///tmp/a.bar";
        // A link with no --action still gets the action bb.action.OPEN.
        QTest::newRow("a link opens by default")
            << QStringList{"kestrova", "kestrova://updates"} << false << 1 << "bb.action.OPEN" << "" << "" << "kestrova://updates";
        // A trailing --action with no value leaves the action at its default, and the file before
        // it still sets mode 1.
        QTest::newRow("missing option value ignored")
            << QStringList{"kestrova", "/tmp/a.bar", "--action"} << false << 1 << "bb.action.OPEN" << "" << "" << "/tmp/a.bar";
        // A relative path that does not exist is kept exactly as typed; compare
        // relativeFileBecomesAbsolute, where the file exists.
        QTest::newRow("missing relative file stays") << QStringList{"kestrova", "no/such.bar"} << false << 1
                                                     << "bb.action.OPEN" << "" << "" << "no/such.bar";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, card);
        QFETCH(int, mode);
        QFETCH(QString, action);
        QFETCH(QString, target);
        QFETCH(QString, mime);
        QFETCH(QString, uri);
        // isCard starts as the opposite of the expected value, so the compare can only pass if
        // requestFromArguments actually writes it.
        bool isCard = !card;
        const InvokeRequest r = InvokeManager::requestFromArguments(arguments, &isCard);
        QCOMPARE(isCard, card);
        QCOMPARE(r.action, action);
        QCOMPARE(r.target, target);
        QCOMPARE(r.mimeType, mime);
        QCOMPARE(r.uri, uri);
        // A fresh InvokeManager built from the same arguments must reach the same decision as the
        // static parser.
        QCOMPARE(InvokeManager(arguments).startupMode(), mode);
    }

    void relativeFileBecomesAbsolute()
    {
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath("Local App.bar")).open(QIODevice::WriteOnly));
        // The working directory is restored before any compare, because a failing QCOMPARE returns
        // at once and would otherwise leave later tests running inside the temporary directory.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const InvokeRequest r = InvokeManager::requestFromArguments({"kestrova", "Local App.bar"});
        QDir::setCurrent(previous);
        // The expected value uses the canonical directory path, so the parser must resolve
        // symbolic links in it; the space in the file name stays unescaped.
        QCOMPARE(r.uri, QDir(dir.path()).canonicalPath() + "/Local App.bar");
    }

    void channelCarriesARequest()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("kestrova.sock");
        InvokeManager running(QStringList{"kestrova"});
        QVERIFY(running.listen(name));
        QSignalSpy invoked(&running, &InvokeManager::invoked);
        InvokeRequest sent;
        sent.action = "bb.action.OPEN";
        sent.target = "t";
        sent.mimeType = "m";
        // The non-ASCII character and space in the URI, and the NUL at the start of data (with its
        // length of 5 given explicitly), check that encoding carries both byte-exact.
        sent.uri = "file:///tmp/\u00e9 x.bar";
        sent.data = QByteArray("\0data", 5);
        // The hand-off blocks until answered: it runs on another thread
        // while this one's event loop serves the channel.
        QFuture<InvokeChannel::HandOff> result =
            QtConcurrent::run([name, sent]() { return InvokeChannel::handOff(name, sent, 3000); });
        // This wait runs this thread's event loop, which is what lets running answer the blocked
        // hand-off; calling waitForFinished first would block that loop.
        QVERIFY(invoked.wait(5000));
        result.waitForFinished();
        QCOMPARE(result.result(), InvokeChannel::HandOff::Delivered);
        // The first emission's first argument holds the request as a QVariant.
        const InvokeRequest got = invoked.first().first().value<InvokeRequest>();
        QCOMPARE(got.action, sent.action);
        QCOMPARE(got.target, sent.target);
        QCOMPARE(got.mimeType, sent.mimeType);
        QCOMPARE(got.uri, sent.uri);
        QCOMPARE(got.data, sent.data);
    }

    // A plain file left at the socket path is not a listener: handOff must report NoInstance
    // within 500 ms, and listen must still succeed on the same path.
    void staleSocketFileIsReplaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("kestrova.sock");
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QCOMPARE(InvokeChannel::handOff(name, InvokeRequest(), 500), InvokeChannel::HandOff::NoInstance);
        InvokeChannel channel;
        QVERIFY(channel.listen(name));
    }

    // Each frame starts with a 4-byte big-endian length. The three cases are: a prefix one over
    // kMaxFrameBytes with no body, a prefix of 3 followed by "abc", and an encoded empty request
    // whose prefix is raised by one and filled with an extra byte.
    void badFramesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("answered");
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(InvokeChannel::kMaxFrameBytes + 1, huge.data());
        QByteArray garbage(4, '\0');
        qToBigEndian<quint32>(3, garbage.data());
        garbage += "abc";
        QByteArray trailing = InvokeChannel::encode(InvokeRequest());
        // The prefix is rewritten as body length plus one. For example, if encode returns 4 + 20
        // bytes the prefix becomes 21, and the appended 'x' completes the frame.
        qToBigEndian<quint32>(quint32(trailing.size() - 4 + 1), trailing.data());
        trailing += 'x';
        // Only the oversized prefix is closed without a reply; the other two get a single "R"
        // before the channel drops them.
        QTest::newRow("oversized") << huge << false;
        QTest::newRow("garbage") << garbage << true;
        QTest::newRow("trailing bytes") << trailing << true;
    }

    void badFramesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, answered);
        QTemporaryDir dir;
        const QString name = dir.filePath("kestrova.sock");
        InvokeChannel channel;
        QVERIFY(channel.listen(name));
        QSignalSpy received(&channel, &InvokeChannel::received);
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(bytes);
        // Both ends live on this thread, so the server cannot read or close until gone.wait runs
        // the event loop; creating the spy after the write misses nothing.
        QSignalSpy gone(&socket, &QLocalSocket::disconnected);
        QVERIFY(gone.wait(3000));
        // readAll after the disconnect still returns whatever the server wrote before closing.
        QCOMPARE(socket.readAll(), answered ? QByteArray("R") : QByteArray());
        QCOMPARE(received.size(), 0);
    }

    // A real second launch hands its link to the running store and ends.
    void secondProcessHandsALinkToTheRunningOne()
    {
        TestDeviceRoot root;
        QTemporaryDir dir;
        const QString name = dir.filePath("kestrova.sock");
        // The screen size must be in the environment before ApplicationUI is constructed.
        qputenv("KESTROVA_SCREEN", "720x1280");
        ApplicationUI ui(QStringList{"kestrova"});
        QVERIFY(ui.invokeManager()->listen(name));
        // Waiting for the store screen means the link arrives at a running UI rather than during
        // start-up.
        QTRY_VERIFY(ui.mainSceneReady());
        QSignalSpy links(&ui, &ApplicationUI::deepLinkRequested);

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The second process learns where the running instance listens from this variable.
        env.insert("KESTROVA_INSTANCE_SOCKET", name);
        second.setProcessEnvironment(env);
        // Forwarded channels put the child's output into the test log.
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QSignalSpy ended(&second, &QProcess::finished);
        second.start(qEnvironmentVariable("KESTROVA_BINARY_DIR") + "/kestrova",
                     {"kestrova://search?q=maps+offline"});
        QVERIFY(second.waitForStarted(5000));
        // This wait runs the event loop, so the running UI serves the channel while the child
        // waits for its answer.
        QVERIFY(ended.wait(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // Exit code 0 after a normal exit shows the child ended right after its hand-off was
        // accepted.
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(links.size(), 1);
        // The '+' in the query arrives decoded as a space.
        QCOMPARE(links.first(), QVariantList({"search", "maps offline"}));
        QVERIFY(ui.window()->isVisible());
    }
};

QTEST_MAIN(TestInvokeInstance)
#include "tst_invokeinstance.moc"
