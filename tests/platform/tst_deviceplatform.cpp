/*
 * Checks the device platform helpers: device paths mapped under a TestDeviceRoot, the home
 * override, PIN normalisation, the PIN and screen size read from the environment, and non-empty
 * model data. Each test sets the environment variables it needs and unsets them itself or leaves
 * that to TestDeviceRoot's destructor.
 */
#include "platform/deviceinfo.h"
#include "platform/devicepaths.h"
#include "testdeviceroot.h"

#include <QtTest>

class TestDevicePlatform : public QObject
{
    Q_OBJECT
private slots:
    void devicePathsLiveUnderTheRoot()
    {
        TestDeviceRoot root;
        QCOMPARE(devicePath("/apps"), root.root() + "/apps");
        // A relative path is returned unchanged instead of being placed under the root.
        QCOMPARE(devicePath("relative/x"), QString("relative/x"));
        QCOMPARE(appHomePath(), root.home());
        qputenv("KESTROVA_HOME", "/tmp/elsewhere/");
        // The trailing slash of the home override is expected to be dropped.
        QCOMPARE(appHomePath(), QString("/tmp/elsewhere"));
        qunsetenv("KESTROVA_HOME");
    }

    void emptyRootIsTheRealRoot()
    {
        TestDeviceRoot root;
        // Both an empty root and "/" must leave absolute paths unchanged; TestDeviceRoot's
        // destructor restores the variable afterwards.
        qputenv("KESTROVA_DEVICE_ROOT", "");
        QCOMPARE(devicePath("/apps"), QString("/apps"));
        qputenv("KESTROVA_DEVICE_ROOT", "/");
        QCOMPARE(devicePath("/apps"), QString("/apps"));
    }

    void pinNormalisation_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("pin");
        QTest::newRow("spaces and 0x") << "  0x2a3b4c5d " << "2A3B4C5D";
        QTest::newRow("upper 0X") << "0X2A3B4C5D" << "2A3B4C5D";
        QTest::newRow("plain") << "2a3b4c5d" << "2A3B4C5D";
        // Only a leading 0x is stripped; a later one stays and is upper-cased with the rest.
        QTest::newRow("0x inside kept") << "20x1" << "20X1";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only spaces") << "   " << "";
    }
    void pinNormalisation()
    {
        QFETCH(QString, raw);
        QFETCH(QString, pin);
        QCOMPARE(normalizeDevicePin(raw), pin);
    }

    void pinComesFromEnvironmentOrMachineId()
    {
        qputenv("KESTROVA_DEVICE_PIN", " 0x1234abcd");
        // A PIN from the environment is returned exactly as given, without normalisation.
        QCOMPARE(deviceinfo::pin(), QString(" 0x1234abcd"));
        qunsetenv("KESTROVA_DEVICE_PIN");
        const QString derived = deviceinfo::pin();
        // Without the variable the PIN is derived, and its format is checked only where
        // /etc/machine-id exists.
        if (QFile::exists("/etc/machine-id"))
            QVERIFY(QRegularExpression("^0x[0-9a-f]{8}$").match(derived).hasMatch());
    }

    void screenSizeOverride()
    {
        qputenv("KESTROVA_SCREEN", "1440x1440");
        QCOMPARE(deviceinfo::pixelSize(), QSize(1440, 1440));
        qputenv("KESTROVA_SCREEN", "720X1280");
        QCOMPARE(deviceinfo::pixelSize(), QSize(720, 1280));
        qunsetenv("KESTROVA_SCREEN");
    }

    void modelIsNeverEmptyOnLinux()
    {
        QVERIFY(!deviceinfo::modelName().isEmpty());
        QVERIFY(!deviceinfo::modelNumber().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDevicePlatform)
#include "tst_deviceplatform.moc"
