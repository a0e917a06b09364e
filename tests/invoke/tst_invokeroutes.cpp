/*
 * Checks how ApplicationUI routes an incoming request. kestrova links become a pending link kind
 * and query plus a signal; package (.bar) paths go either to the store screen's local-install
 * sheet or to a card screen; everything else is dropped with debug lines. Requests are injected by
 * emitting InvokeManager::invoked directly, through deliver, or as constructor arguments. Results
 * are read back from pending properties, signal spies, TestDeviceRoot's app log, captured Qt
 * messages and QML properties of the current scene. init resets the shared logs and environment,
 * so rows cannot see each other's output.
 */
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "diag/applog.h"
#include "testdeviceroot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>


namespace {
// routes shows that this target, and also one ending in ".OPEN", forces card handling even after
// the store is up.
const char kCardTarget[] = "com.fernquarry.kestrova.openbar";

// The action defaults to bb.action.OPEN; mimeType is never set, so it keeps the request's default.
InvokeRequest request(const QString &uri, const QString &target = QString(),
                      const QString &action = QStringLiteral("bb.action.OPEN"), const QByteArray &data = {})
{
    InvokeRequest r;
    r.action = action;
    r.target = target;
    r.uri = uri;
    r.data = data;
    return r;
}

// The package the store screen's local-install sheet shows, or "".
QString localSheetPath(const ApplicationUI &ui)
{
    // A missing sheet yields an empty string, so QTRY_COMPARE can poll this before the sheet
    // exists.
    QObject *sheet = ui.window()->scene()->property("localInstallSheet").value<QObject *>();
    return sheet ? sheet->property("pendingLocalBarPath").toString() : QString();
}

// Debug lines of the framework, kept while a test runs.
QStringList s_debugLines;
// Every message is kept whatever its type; it is installed only around a single emit in
// ignoredRequests.
void keepDebugLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_debugLines << message;
}
} // namespace

class TestInvokeRoutes : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Both logs are global, so each test starts with them empty.
        s_startupLog.clear();
        s_debugLines.clear();
        // These variables must be set before a test constructs its ApplicationUI.
        qputenv("KESTROVA_DEVICE_PIN", "1234ABCD");
        qputenv("KESTROVA_SCREEN", "720x1280");
    }

    // consumed is what handleDeepLink returns; verb is the word logged; kind and query are the
    // pending values afterwards.
    void deepLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("query");
        QTest::newRow("plus is a space") << "kestrova://search?q=maps+offline" << true << "search" << "search" << "maps offline";
        // The scheme, the verb and the key Q all match regardless of case; the value %20Maps%20 is
        // decoded and trimmed to "Maps".
        QTest::newRow("any case, trimmed") << "KESTROVA://Search?Q=%20Maps%20" << true << "search" << "search" << "Maps";
        // Only the first q counts, and the unrelated x before it is skipped.
        QTest::newRow("first q wins") << "kestrova://search?x=1&q=a&q=b" << true << "search" << "search" << "a";
        QTest::newRow("value keeps later =") << "kestrova://search?q=a=b" << true << "search" << "search" << "a=b";
        QTest::newRow("escaped plus stays") << "kestrova://search?q=c%2B%2B" << true << "search" << "search" << "c++";
        // The key is percent-decoded too: %71 matches q.
        QTest::newRow("escaped key") << "kestrova://search?%71=x" << true << "search" << "search" << "x";
        // A search without a usable query is still consumed and logged, but leaves the kind empty,
        // so no signal is emitted.
        QTest::newRow("search without query") << "kestrova://search" << true << "search" << "" << "";
        QTest::newRow("search with empty query") << "kestrova://search?q=" << true << "search" << "" << "";
        QTest::newRow("search with blank query") << "kestrova://search?q=+%20" << true << "search" << "" << "";
        // With an empty host the verb comes from the first path segment, and later segments are
        // dropped.
        QTest::newRow("verb from the path") << "kestrova:///updates/extra" << true << "updates" << "updates" << "";
        QTest::newRow("opaque form") << "kestrova:search?q=x" << true << "search" << "search" << "x";
        QTest::newRow("updates ignores its query") << "kestrova://updates?q=x" << true << "updates" << "updates" << "";
        // An unknown verb is consumed and logged with an empty kind, and nothing is made pending.
        QTest::newRow("unknown verb") << "kestrova://install?q=x" << true << "install" << "" << "";
        // Other schemes are neither consumed nor logged.
        QTest::newRow("another scheme") << "https://example.com/search?q=maps" << false << "" << "" << "";
    }

    void deepLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, consumed);
        QFETCH(QString, verb);
        QFETCH(QString, kind);
        QFETCH(QString, query);
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        QSignalSpy links(&ui, &ApplicationUI::deepLinkRequested);
        QCOMPARE(ui.handleDeepLink(QUrl(url)), consumed);
        QCOMPARE(ui.pendingLinkKind(), kind);
        QCOMPARE(ui.pendingLinkQuery(), query);
        // The signal fires exactly once when a kind is set, carrying the kind and the query.
        QCOMPARE(links.size(), kind.isEmpty() ? 0 : 1);
        if (!kind.isEmpty())
            QCOMPARE(links.first(), QVariantList({kind, query}));
        const QString line = QStringLiteral("deep link verb=%1 kind=%2 q=%3").arg(verb, kind, query);
        // For the unknown verb the expected line is "deep link verb=install kind= q=". For another
        // scheme no such line exists.
        QCOMPARE(root.appLogMessages().contains(line), consumed);
    }

    void deepLinkByInvocationAndClearing()
    {
        TestDeviceRoot root;
        // The link comes with a bb.action.VIEW action on the command line.
        ApplicationUI ui(QStringList{"kestrova", "--action", "bb.action.VIEW", "kestrova://search?q=maps"});
        // The command line's request arrives through the event loop.
        QTRY_COMPARE(ui.pendingLinkKind(), QString("search"));
        QCOMPARE(ui.pendingLinkQuery(), QString("maps"));
        ui.clearPendingLink();
        QVERIFY(ui.pendingLinkKind().isEmpty() && ui.pendingLinkQuery().isEmpty());
        // A link never reaches the package rules.
        QVERIFY(ui.pendingOpenBar().isEmpty());
    }

    // In card mode a link is logged with its parsed values but is neither stored nor signalled.
    void deepLinkInCardModeIsOnlyLogged()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova", "--card"});
        QSignalSpy links(&ui, &ApplicationUI::deepLinkRequested);
        // Emitting invoked directly stands for a request delivered over the channel.
        emit ui.invokeManager()->invoked(request("kestrova://search?q=maps"));
        QVERIFY(root.appLogMessages().contains("deep link verb=search kind=search q=maps"));
        QCOMPARE(links.size(), 0);
        QVERIFY(ui.pendingLinkKind().isEmpty());
        QVERIFY(ui.pendingLinkQuery().isEmpty());
    }

    // Expected rules: data is trimmed, file URLs are decoded to paths regardless of scheme case,
    // and a relative path starting with accounts/1000/shared gets a leading slash while other
    // relative paths stay as they are. The URI wins over data, and a web link gives an empty path.
    void pathFromInvoke_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("path");
        QTest::newRow("file URL in data, spaces, upper-case extension")
            << "" << QByteArray("  file:///accounts/1000/shared/downloads/x.BAR \n") << "/accounts/1000/shared/downloads/x.BAR";
        QTest::newRow("relative shared path in data")
            << "" << QByteArray("accounts/1000/shared/downloads/x.bar") << "/accounts/1000/shared/downloads/x.bar";
        QTest::newRow("escaped file URL") << "file:///home/u/My%20App.bar" << QByteArray() << "/home/u/My App.bar";
        QTest::newRow("file URL in capitals") << "FILE:///tmp/b.bar" << QByteArray() << "/tmp/b.bar";
        QTest::newRow("plain absolute path") << "/tmp/a b.bar" << QByteArray() << "/tmp/a b.bar";
        QTest::newRow("URI before data") << "/tmp/u.bar" << QByteArray("/tmp/d.bar") << "/tmp/u.bar";
        QTest::newRow("relative path outside shared") << "" << QByteArray("downloads/x.bar") << "downloads/x.bar";
        QTest::newRow("web link") << "https://example.com/a.bar" << QByteArray() << "";
        QTest::newRow("nothing") << "" << QByteArray() << "";
    }

    void pathFromInvoke()
    {
        QFETCH(QString, uri);
        QFETCH(QByteArray, data);
        QFETCH(QString, path);
        QCOMPARE(ApplicationUI::pathFromInvoke(request(uri, QString(), "bb.action.OPEN", data)), path);
    }

    // An empty debugLine means the request must produce no debug output at all. Actions other than
    // OPEN and VIEW are dropped silently.
    void ignoredRequests_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("other action") << "bb.action.SHARE" << "/tmp/a.bar" << "";
        QTest::newRow("no action") << "" << "/tmp/a.bar" << "";
        QTest::newRow("not a package") << "bb.action.OPEN" << "/tmp/a.zip"
                                       << "ApplicationUI::onInvoked: not a .bar, ignore \"/tmp/a.zip\"";
        QTest::newRow("web link") << "bb.action.VIEW" << "https://example.com/x"
                                  << "ApplicationUI::onInvoked: empty path, ignore";
    }

    void ignoredRequests()
    {
        QFETCH(QString, action);
        QFETCH(QString, uri);
        QFETCH(QString, debugLine);
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        QTRY_VERIFY(ui.mainSceneReady());
        QSignalSpy opened(&ui, &ApplicationUI::openBarRequested);
        // The handler is installed only after the scene is ready, so start-up output does not fill
        // the list, and it is restored right after the emit.
        QtMessageHandler previous = qInstallMessageHandler(keepDebugLine);
        emit ui.invokeManager()->invoked(request(uri, QString(), action));
        qInstallMessageHandler(previous);
        QCOMPARE(opened.size(), 0);
        QVERIFY(ui.pendingOpenBar().isEmpty());
        QVERIFY(!ui.cardMode());
        if (debugLine.isEmpty()) {
            QVERIFY2(s_debugLines.isEmpty(), qPrintable(s_debugLines.join('\n')));
        } else {
            // The first captured line names the quoted action, and the last gives the reason the
            // request was dropped.
            QVERIFY(s_debugLines.first().startsWith("ApplicationUI::onInvoked \"" + action + "\""));
            QCOMPARE(s_debugLines.last(), debugLine);
        }
    }

    // Where a package path goes, by how the process runs and when it comes.
    void routes_data()
    {
        // card is the expected cardMode after the emit. The rows show that an empty or store
        // target goes to the store, a card target goes to a card even while the store is loading,
        // and a process started as a card always stays a card.
        QTest::addColumn<bool>("startedAsCard");
        QTest::addColumn<bool>("afterStoreIsUp");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("card");
        QTest::newRow("store up, store target") << false << true << "com.fernquarry.kestrova" << false;
        QTest::newRow("store loading, store target") << false << false << "" << false;
        QTest::newRow("store up, openbar target") << false << true << kCardTarget << true;
        QTest::newRow("store up, .open target") << false << true << "com.fernquarry.kestrova.OPEN" << true;
        QTest::newRow("store loading, card target") << false << false << kCardTarget << true;
        QTest::newRow("started as card, before the card screen") << true << false << "" << true;
        QTest::newRow("started as card, card screen up") << true << true << "" << true;
    }

    void routes()
    {
        QFETCH(bool, startedAsCard);
        QFETCH(bool, afterStoreIsUp);
        QFETCH(QString, target);
        QFETCH(bool, card);
        TestDeviceRoot root;
        const QString path = root.path("/accounts/1000/shared/downloads/Route Test.bar");
        ApplicationUI ui(startedAsCard ? QStringList{"kestrova", "--card"} : QStringList{"kestrova"});
        QSignalSpy opened(&ui, &ApplicationUI::openBarRequested);
        if (afterStoreIsUp) {
            // Waits for whichever screen the process was started with.
            QTRY_VERIFY(ui.mainSceneReady() || root.appLogMessages().contains("card scene ready"));
            // Whatever the screen took stays taken: clear before watching.
            opened.clear();
        }
        emit ui.invokeManager()->invoked(request(path, target));
        // The card decision is made synchronously inside the emit.
        QCOMPARE(ui.cardMode(), card);
        if (card) {
            // The card screen is recognised by the scene's objectName.
            QTRY_COMPARE(ui.window()->scene()->objectName(), QString("openBarCard"));
            QTRY_COMPARE(ui.window()->scene()->property("pendingLocalBarPath").toString(), path);
            // The card took it and cleared it.
            QVERIFY(ui.pendingOpenBar().isEmpty());
        } else {
            // Before the screen exists the path waits; the screen's sheet takes it and clears it.
            if (!afterStoreIsUp)
                QCOMPARE(ui.pendingOpenBar(), path);
            // Even for the loading rows, the store screen must come up and then take the path from
            // the pending value.
            QTRY_VERIFY(ui.mainSceneReady());
            QVERIFY(!opened.isEmpty());
            QCOMPARE(opened.last().first().toString(), path);
            // The store route never replaces the scene with the card.
            QVERIFY(ui.window()->scene()->objectName() != QString("openBarCard"));
            QTRY_COMPARE(localSheetPath(ui), path);
            QVERIFY(ui.pendingOpenBar().isEmpty());
        }
    }

    // A card request that arrives while the store is still loading shows the card screen instead,
    // writes the start-up log line, and the store scene never becomes ready.
    void storeLoadingCardRequestIsLogged()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        emit ui.invokeManager()->invoked(request("/tmp/x.bar", kCardTarget));
        QTRY_VERIFY(root.appLogMessages().contains("card scene ready"));
        QVERIFY(root.appLogMessages().contains("card requested during start-up: card screen instead of the store"));
        QVERIFY(!ui.mainSceneReady());
        QCOMPARE(ui.window()->title(), QString("Open BAR"));
    }

    void samePathIsAnnouncedOnceUntilCleared()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        QSignalSpy opened(&ui, &ApplicationUI::openBarRequested);
        QSignalSpy changed(&ui, &ApplicationUI::pendingOpenBarChanged);
        // While the store loads nothing takes the path: the same one twice is one announcement.
        emit ui.invokeManager()->invoked(request("/tmp/a.bar"));
        emit ui.invokeManager()->invoked(request("/tmp/a.bar"));
        // The second, identical request while the path is still pending announces nothing new.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(changed.size(), 1);
        // The screen takes it when it comes up and clears it...
        QTRY_VERIFY(ui.mainSceneReady());
        QTRY_VERIFY(ui.pendingOpenBar().isEmpty());
        // The screen clearing the path counts as the second change.
        QCOMPARE(changed.size(), 2);
        ui.clearPendingOpenBar();
        // Clearing an already empty path emits nothing.
        QCOMPARE(changed.size(), 2);
        // ...so the same file handed over again is shown again.
        emit ui.invokeManager()->invoked(request("/tmp/a.bar"));
        // Once cleared, the same path is announced again, and the ready screen's sheet takes it at
        // once.
        QCOMPARE(opened.size(), 2);
        QCOMPARE(localSheetPath(ui), QString("/tmp/a.bar"));
        QVERIFY(ui.pendingOpenBar().isEmpty());
    }

    void cardIsPooledAndReused()
    {
        TestDeviceRoot root;
        // A path on the command line reaches the card, which shows only the file name.
        ApplicationUI ui(QStringList{"kestrova", "--card", "/tmp/first.bar"});
        QTRY_COMPARE(ui.window()->scene()->property("pendingLocalBarName").toString(), QString("first.bar"));
        QQuickItem *card = ui.window()->scene();
        QSignalSpy pooled(&ui, &ApplicationUI::cardPooled);
        QSignalSpy changed(&ui, &ApplicationUI::pendingOpenBarChanged);
        // The window's own close button goes through the card's close rule.
        ui.window()->close();
        QVERIFY(!ui.window()->isVisible());
        // Pooling happens asynchronously after the window hides.
        QVERIFY(pooled.wait(2000));
        // Pooling clears the pending path with exactly one change signal and resets the card's own
        // path property.
        QCOMPARE(changed.size(), 1);
        QVERIFY(ui.pendingOpenBar().isEmpty());
        QCOMPARE(card->property("pendingLocalBarPath").toString(), QString());
        // The process stays in card mode while pooled.
        QVERIFY(ui.cardMode());
        emit ui.invokeManager()->invoked(request("/tmp/second.bar"));
        // The pooled card's scene object is reused rather than rebuilt, and its phase starts over
        // at "preview".
        QCOMPARE(ui.window()->scene(), card);
        QCOMPARE(card->property("pendingLocalBarName").toString(), QString("second.bar"));
        QCOMPARE(card->property("localInstallPhase").toString(), QString("preview"));
    }

    void deliveredRequestShowsThePooledWindow()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova", "--card"});
        QTRY_VERIFY(root.appLogMessages().contains("card scene ready"));
        // cardDone hides the window the same way closing it does.
        ui.cardDone();
        QVERIFY(!ui.window()->isVisible());
        QSignalSpy pooled(&ui, &ApplicationUI::cardPooled);
        QVERIFY(pooled.wait(2000));
        // deliver shows the pooled window again synchronously, with the new file loaded.
        ui.invokeManager()->deliver(request("/tmp/next.bar"));
        QVERIFY(ui.window()->isVisible());
        QCOMPARE(ui.window()->scene()->property("pendingLocalBarName").toString(), QString("next.bar"));
    }

    void copyToClipboard()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        // An empty string leaves the clipboard untouched.
        ui.copyToClipboard(QString());
        QCOMPARE(clipboard->text(), QString("before"));
        ui.copyToClipboard(QStringLiteral("PIN 2A3B4C5D \u00e9"));
        // Text is stored as UTF-8 plain text, so the non-ASCII character survives.
        QCOMPARE(clipboard->mimeData()->data("text/plain"), QString("PIN 2A3B4C5D \u00e9").toUtf8());
    }
};

QTEST_MAIN(TestInvokeRoutes)
#include "tst_invokeroutes.moc"
