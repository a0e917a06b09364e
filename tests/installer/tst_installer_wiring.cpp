// The controller's part: the installer is created with the catalog and the
// installed apps, gets the device PIN, is published as _installer, and in
// the full store its queueIdle and finished each schedule the two rescans.
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "testdeviceroot.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Shortens the two follow-up rescans to 20 ms and 60 ms, so each signal's pair ends well inside
// the test's waits.
InstalledWaits quickRescans()
{
    InstalledWaits waits = shortScanWaits();
    waits.rescanSoonFirstMs = 20;
    waits.rescanSoonSecondMs = 60;
    return waits;
}
} // namespace

class InstallerWiringTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fullStorePublishesAndRescansAfterInstalls();
    void cardModeDoesNotRescan();
};

void InstallerWiringTest::init()
{
    // init runs before each case. The PIN is given with spaces and a 0x prefix, and the case
    // expects "2A3B4C5D", so devicePin trims it, drops the prefix and uppercases it.
    qputenv("KESTROVA_DEVICE_PIN", " 0x2a3b4c5d ");
    qputenv("KESTROVA_SCREEN", "720x1280");
}

void InstallerWiringTest::fullStorePublishesAndRescansAfterInstalls()
{
    TestDeviceRoot root;
    ApplicationUI ui(QStringList{"kestrova"});
    QVERIFY(ui.installer());
    // The installer is a child of the ApplicationUI, which deletes it with itself.
    QCOMPARE(ui.installer()->parent(), &ui);
    QCOMPARE(ui.installer()->devicePin(), QString("2A3B4C5D"));
    ui.installedApps()->setWaits(quickRescans());
    QTRY_VERIFY(ui.mainSceneReady());
    QQmlContext *context = qmlContext(ui.window()->scene());
    QVERIFY(context);
    QCOMPARE(context->contextProperty("_installer").value<QObject *>(), ui.installer());
    // The published object's status property already reads the idle text before any job exists.
    QCOMPARE(context->contextProperty("_installer").value<QObject *>()->property("status").toString(),
             QString("Tap Install on an app"));
    // Let the start-up scan (300 ms after the screen) pass first.
    QTRY_VERIFY(QFile::exists(root.path("/accounts/1000/shared/misc/Fernquarry/kestrova-scan.log")));
    QTRY_VERIFY(!ui.installedApps()->scanning());
    QTest::qWait(100);

    // queueIdle and finished each yield two changed signals, one per rescan. The quiet 150 ms
    // afterwards shows that no third rescan follows.
    QSignalSpy changed(ui.installedApps(), &InstalledApps::changed);
    emit ui.installer()->queueIdle(true, "Done - 1 installed");
    QTRY_COMPARE(changed.size(), 2);
    emit ui.installer()->finished(true, "Installed Notes");
    QTRY_COMPARE(changed.size(), 4);
    QTest::qWait(150);
    QCOMPARE(changed.size(), 4);
}

// In card mode neither signal schedules a rescan. 300 ms is well past the 60 ms second rescan, yet
// changed stays at zero.
void InstallerWiringTest::cardModeDoesNotRescan()
{
    TestDeviceRoot root;
    ApplicationUI ui(QStringList{"kestrova", "--card"});
    QVERIFY(ui.cardMode());
    QVERIFY(ui.installer());
    ui.installedApps()->setWaits(quickRescans());
    QSignalSpy changed(ui.installedApps(), &InstalledApps::changed);
    emit ui.installer()->finished(true, "Installed Notes");
    emit ui.installer()->queueIdle(true, "Done - 1 installed");
    QTest::qWait(300);
    QCOMPARE(changed.size(), 0);
}

QTEST_MAIN(InstallerWiringTest)
#include "tst_installer_wiring.moc"
