/*
 * Runs the package screens' QML tests under Qt Quick Test. Once the engine exists, Setup publishes
 * the installer and controller objects, a 720 by 1280 screen size, an accent colour and a
 * screenshot folder as root context properties.
 */
#include "fakeservices.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Publishes stand-ins of the services the package screens bind to.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    // Qt Quick Test calls this slot once the engine exists, so the names are set on the root
    // context before the tests are loaded.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("_installer"), &m_installer);
        context->setContextProperty(QStringLiteral("_app"), &m_app);
        context->setContextProperty(QStringLiteral("_screenWidth"), 720);
        context->setContextProperty(QStringLiteral("_screenHeight"), 1280);
        context->setContextProperty(QStringLiteral("_accent"), QStringLiteral("#7B2CBF"));
        // An unset variable gives an empty string.
        context->setContextProperty(QStringLiteral("_shotDir"), qEnvironmentVariable("KESTROVA_SHOT_DIR"));
    }

private:
    // Owned by Setup and shared by every test, so tests that change them rely on reset.
    FakeInstaller m_installer;
    FakeApp m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(packagescreens, Setup)
#include "tst_packagescreens.moc"
