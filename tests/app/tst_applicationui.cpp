/*
 * Tests ApplicationUI start-up inside a TestDeviceRoot. It covers full-store and card modes, the
 * constants published to QML, the start-up log lines and the failure texts. It also checks that
 * external links are held back until the store's screen is ready. init clears the start-up log and
 * sets a device PIN and a screen size through the environment before each test.
 */
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "catalog/catalog.h"
#include "diag/applog.h"
#include "installed/installedapps.h"
#include "issues/issuereporter.h"
#include "testdeviceroot.h"

#include <QDesktopServices>
#include <QQmlContext>
#include <QQuickItem>
#include <QtTest>

// Takes the place of the browser: records the addresses it is asked to
// open and whether the store's screen was ready at that moment.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    // Set by the test once the ApplicationUI exists, so open can record whether its screen was
    // ready.
    const ApplicationUI *ui = nullptr;
    QList<QUrl> opened;
    QList<bool> screenReady;
public slots:
    void open(const QUrl &url);
};

void BrowserStandIn::open(const QUrl &url)
{
    opened << url;
    screenReady << ui->mainSceneReady();
}

class TestApplicationUi : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        s_startupLog.clear();
        // Padding, a 0x prefix and lower case: the tests expect devicePin to read 2A3B4C5D.
        qputenv("KESTROVA_DEVICE_PIN", "  0x2a3b4c5d ");
        // The scene and _screenWidth/_screenHeight are expected to take this size.
        qputenv("KESTROVA_SCREEN", "720x1280");
    }

    void fullStoreStartsAndBootstrapsTheCatalog()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        // Before the main scene loads, the window shows a placeholder labelled Loading....
        QCOMPARE(ui.window()->scene()->property("label").toString(), QString("Loading..."));
        QCOMPARE(ui.devicePin(), QString("2A3B4C5D"));
        QVERIFY(!ui.cardMode());
        // QTRY because the scene loads from the event loop, after the constructor returns.
        QTRY_VERIFY(ui.mainSceneReady());
        // Nothing listens on the test's API port: the fetch and the one
        // country probe fail, the screen stays up.
        QTRY_COMPARE(ui.catalog()->status(), QString("Catalog error"));
        QQuickItem *scene = ui.window()->scene();
        QVERIFY(scene);
        QCOMPARE(scene->size(), QSizeF(720, 1280));
        const QStringList log = root.appLogMessages();
        // The first four log lines come in this fixed order. The fifth, the catalog request, is
        // checked only at its start and end.
        QCOMPARE(log.mid(0, 4), QStringList({"ApplicationUI ctor", "ApplicationUI devicePin= 2A3B4C5D",
                                             "ApplicationUI startupMode= 0 card= 0", "scene ready"}));
        QVERIFY(log.at(4).startsWith("catalog GET https://127.0.0.1:9/catalog/apps.json socks="));
        QVERIFY(log.at(4).endsWith(" pin=yes"));
        QVERIFY(s_startupLog.endsWith("qml: compiled-in (qrc)\n"));
        // The installed-app scan follows 300 ms after the screen is up.
        QTRY_VERIFY(QFile::exists(root.path("/accounts/1000/shared/misc/Fernquarry/kestrova-scan.log")));
    }

    void publishedConstants()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova"});
        QTRY_VERIFY(ui.mainSceneReady());
        QQmlContext *context = qmlContext(ui.window()->scene());
        QVERIFY(context);
        // Version text and build number joined by a dot.
        QCOMPARE(context->contextProperty("_appVersion").toString(), QString("2.0.31.108"));
        QCOMPARE(context->contextProperty("_appName").toString(), QString("Kestrova"));
        QCOMPARE(context->contextProperty("_accent").toString(), QString("#7B2CBF"));
        QCOMPARE(context->contextProperty("_packageId").toString(), QString("com.fernquarry.kestrova"));
        QCOMPARE(context->contextProperty("_screenWidth").toInt(), 720);
        QCOMPARE(context->contextProperty("_screenHeight").toInt(), 1280);
        QCOMPARE(context->contextProperty("_app").value<QObject *>(), &ui);
        QCOMPARE(context->contextProperty("_catalog").value<QObject *>(), ui.catalog());
        QCOMPARE(context->contextProperty("_installed").value<QObject *>(), ui.installedApps());
        QCOMPARE(context->contextProperty("_issues").value<QObject *>(), ui.issueReporter());
    }

    void emptyPinIsLoggedAsEmpty()
    {
        TestDeviceRoot root;
        qputenv("KESTROVA_DEVICE_PIN", "   ");
        ApplicationUI ui(QStringList{"kestrova"});
        // A PIN of blanks trims to nothing and is logged as (empty).
        QVERIFY(root.appLogMessages().contains("ApplicationUI devicePin= (empty)"));
    }

    void cardModeShowsTheCardAndLoadsNoCatalog()
    {
        TestDeviceRoot root;
        ApplicationUI ui(QStringList{"kestrova", "--card"});
        QVERIFY(ui.cardMode());
        // Card mode has its own placeholder label.
        QCOMPARE(ui.window()->scene()->property("label").toString(), QString("Open BAR..."));
        QTRY_VERIFY(root.appLogMessages().contains("card scene ready"));
        QVERIFY(root.appLogMessages().contains("ApplicationUI startupMode= 3 card= 1"));
        // Gives any catalog fetch time to begin; the status staying at Loading... shows none was
        // started.
        QTest::qWait(50);
        QCOMPARE(ui.catalog()->status(), QString("Loading..."));
        // _issues is not published in card mode.
        QVERIFY(!qmlContext(ui.window()->scene())->contextProperty("_issues").isValid());
    }

    void externalUrlWaitsForTheStoreScreen();

    void failureTexts()
    {
        // Captured error output follows a title and a blank line. With none, a fixed sentence
        // naming the QML file is used.
        QCOMPARE(ApplicationUI::storeFailureText("line 1\nline 2\n"),
                 QString("Kestrova failed to start\n\nline 1\nline 2\n"));
        QCOMPARE(ApplicationUI::storeFailureText(QString()),
                 QString("Kestrova failed to start\n\nmain.qml failed to load and no error output was captured."));
        QCOMPARE(ApplicationUI::cardFailureText("oops\n"), QString("Open BAR failed\n\noops\n"));
        QCOMPARE(ApplicationUI::cardFailureText(QString()), QString("Open BAR failed\n\nOpenBar.qml failed to load."));
    }
};

// The browser never comes up during start-up: an address asked for before
// the store's screen is ready is opened once, when it is; later ones at once.
void TestApplicationUi::externalUrlWaitsForTheStoreScreen()
{
    TestDeviceRoot root;
    BrowserStandIn browser;
    // Routes https and http opening to the recorder's open slot; both are unset at the end.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    ApplicationUI ui(QStringList{"kestrova"});
    browser.ui = &ui;
    QVERIFY(!ui.mainSceneReady());
    // Accepted while the screen is not ready: the call returns true, but nothing opens yet.
    QVERIFY(ui.openExternalUrl(QStringLiteral("https://fernquarry.example/download")));
    // Other schemes, a file address, script text and an empty string are refused.
    for (const char *refused : {"ftp://fernquarry.example/", "file:///etc/passwd", "javascript:alert(1)", ""})
        QVERIFY2(!ui.openExternalUrl(QString::fromLatin1(refused)), refused);
    QVERIFY(browser.opened.isEmpty());
    // QTRY waits for the screen; a count of exactly one shows that the held address opens once.
    QTRY_COMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.first(), QUrl(QStringLiteral("https://fernquarry.example/download")));
    // Recorded at open time: the held address was released only after the screen became ready.
    QVERIFY(browser.screenReady.first());
    QVERIFY(ui.openExternalUrl(QStringLiteral("http://fernquarry.example/")));
    // Once the screen is ready, an address opens inside the call, so the count is checked without
    // waiting.
    QCOMPARE(browser.opened.size(), 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

QTEST_MAIN(TestApplicationUi)
#include "tst_applicationui.moc"
