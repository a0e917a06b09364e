/*
 * Writes a package under a temporary device root, starts the program in card mode with the file's
 * URL, and drives the card scene through its QML properties and its confirmLocalInstall method.
 * The flow moves localInstallPhase from "preview" to "done". Each row then checks the title,
 * result label and log text that the card shows.
 */
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "barfixture.h"
#include "testdeviceroot.h"

#include <QDir>
#include <QQuickItem>
#include <QtTest>

// The Open-BAR card with the real installer and install script: a package
// handed over on the command line is shown, installed on "Install" into the
// device root, and the outcome shown as the installer reports it.
class TestCardInstall : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        qputenv("KESTROVA_DEVICE_PIN", "1234ABCD");
        qputenv("KESTROVA_SCREEN", "720x1280");
    }

    void installFromTheCard_data()
    {
        // A valid row carries a manifest for com.example.weather. The other row's package holds
        // only a README, which the installer reports as an unreadable manifest.
        QTest::addColumn<bool>("validPackage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("result");
        QTest::newRow("package installs") << true << "Installed" << "Install finished";
        QTest::newRow("no manifest") << false << "Install failed" << "Cannot read BAR manifest";
    }

    void installFromTheCard()
    {
        QFETCH(bool, validPackage);
        QFETCH(QString, title);
        QFETCH(QString, result);
        TestDeviceRoot root;
        const QString bar = root.path("/accounts/1000/shared/downloads/Weather Pro.bar");
        if (validPackage) {
            QVERIFY(makeBar(bar, barManifest("com.example.weather", "1.2.0.0", "wx01")));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(bar).path()));
            QVERIFY(makeBar(bar, QByteArray(), {{"README", "not a package"}}));
        }
        ApplicationUI ui(QStringList{"kestrova", "--card", QUrl::fromLocalFile(bar).toString()});
        QTRY_COMPARE(ui.window()->scene()->property("pendingLocalBarPath").toString(), bar);
        QQuickItem *card = ui.window()->scene();
        QCOMPARE(card->property("localInstallPhase").toString(), QString("preview"));
        QVERIFY(QMetaObject::invokeMethod(card, "confirmLocalInstall"));
        // The job id is "local:" followed by the file name as given, space included.
        QCOMPARE(card->property("localInstallJobId").toString(), QString("local:Weather Pro.bar"));
        // The real install script runs here, hence the 20 second limit.
        QTRY_COMPARE_WITH_TIMEOUT(card->property("localInstallPhase").toString(), QString("done"), 20000);
        QCOMPARE(card->property("pageTitle").toString(), title);
        auto *resultLabel = card->findChild<QObject *>("resultLabel");
        QVERIFY(resultLabel);
        QCOMPARE(resultLabel->property("text").toString(), result);
        QVERIFY(card->findChild<QObject *>("logText")->property("text").toString().startsWith("--- Open BAR ---"));
        // The user's file is never removed.
        QVERIFY(QFile::exists(bar));
        if (validPackage)
            QVERIFY(QDir(root.path("/apps")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').contains("com.example.weather"));
    }
};

QTEST_MAIN(TestCardInstall)
#include "tst_cardinstall.moc"
