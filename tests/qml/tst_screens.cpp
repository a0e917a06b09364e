// Screen tests: the real main.qml over the real services, a temporary
// device root and the development store on loopback.
#include "catalog/catalog.h"
#include "controllerstandin.h"
#include "devstorepeer.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "issues/issuereporter.h"
#include "screenfactory.h"
#include "testdeviceroot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QtQuickTest>

#include <memory>

namespace {
// Recursively copies a JSON value and drops screenshots and screenshot_urls from every object
// whose id equals appId, at any depth.
QJsonValue withoutScreenshots(const QJsonValue &value, const QString &appId)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(withoutScreenshots(v, appId));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    if (object.value(QStringLiteral("id")).toString() == appId) {
        object.remove(QStringLiteral("screenshots"));
        object.remove(QStringLiteral("screenshot_urls"));
    }
    // Nested values are rewritten too, so the app object is found wherever it sits in the
    // catalog's arrays.
    for (auto it = object.begin(); it != object.end(); ++it)
        it.value() = withoutScreenshots(it.value(), appId);
    return object;
}

bool dropScreenshots(const QString &catalogFile, const QString &appId)
{
    QFile file(catalogFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    // A file that is not a JSON object is left untouched and reported as a failure; the file is
    // truncated only after parsing succeeds.
    if (!doc.isObject() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(withoutScreenshots(doc.object(), appId).toObject()).toJson());
    return true;
}
} // namespace

class ScreenSetup : public QObject
{
    Q_OBJECT
public slots:
    // Runs once before the QML engine exists. It installs the temporary device root, starts the
    // development store, edits its catalog and exports the client settings and CA bundle into the
    // environment.
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_root = std::make_unique<TestDeviceRoot>();
        m_store = std::make_unique<DevstorePeer>();
        if (!m_store->start())
            qFatal("development store did not start: %s", qPrintable(m_store->errorString()));
        // One app without screenshots, so that a tap on its row installs at once.
        m_store->stop();
        if (!dropScreenshots(m_store->storeDir() + QStringLiteral("/catalog.json"),
                             QStringLiteral("flashlight-plus"))
            || !m_store->start())
            qFatal("could not prepare the store: %s", qPrintable(m_store->errorString()));
        m_store->exportClientSettings();
        qputenv("KESTROVA_CA_BUNDLE", m_store->caFile().toLocal8Bit());
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // All services are parented to the engine, so they live as long as it does, and the
        // catalog, installer and issue reporter all get the same PIN.
        auto *catalog = new Catalog(engine);
        auto *installed = new InstalledApps(engine);
        auto *installer = new Installer(catalog, installed, engine);
        auto *issues = new IssueReporter(catalog, installed, engine);
        auto *app = new ControllerStandIn(QStringLiteral("2A3B4C5D"), engine);
        catalog->setDevicePin(app->devicePin());
        installer->setDevicePin(app->devicePin());
        issues->setDevicePin(app->devicePin());

        // The install script runs through a shell that waits while the gate file exists.
        const QString gate = m_root->path(QStringLiteral("/tmp/install-gate"));
        const QString shell = m_root->path(QStringLiteral("/tmp/gated-sh"));
        // The wrapper polls every 50 ms while the gate file exists and then execs /bin/sh with the
        // original arguments, which lets ScreenFactory::holdInstalls pause installs.
        m_root->writeFile(QStringLiteral("/tmp/gated-sh"),
                          "#!/bin/sh\nwhile [ -e '" + gate.toLocal8Bit()
                              + "' ]; do sleep 0.05; done\nexec /bin/sh \"$@\"\n");
        // Without the owner-execute bit the installer could not run the wrapper.
        QFile::setPermissions(shell, QFile::permissions(shell) | QFileDevice::ExeOwner);
        InstallerOptions options = installer->options();
        options.shellProgram = shell;
        installer->setOptions(options);

        QQmlContext *c = engine->rootContext();
        c->setContextProperty(QStringLiteral("_catalog"), catalog);
        c->setContextProperty(QStringLiteral("_installer"), installer);
        c->setContextProperty(QStringLiteral("_installed"), installed);
        c->setContextProperty(QStringLiteral("_issues"), issues);
        c->setContextProperty(QStringLiteral("_app"), app);
        // These values are defaults; ScreenFactory::create sets overrides in a child context that
        // shadow them for one screen.
        c->setContextProperty(QStringLiteral("_screenWidth"), 720);
        c->setContextProperty(QStringLiteral("_screenHeight"), 1280);
        c->setContextProperty(QStringLiteral("_appName"), QStringLiteral("Kestrova"));
        c->setContextProperty(QStringLiteral("_accent"), QStringLiteral("#7B2CBF"));
        c->setContextProperty(QStringLiteral("_appVersion"), QStringLiteral("2.0.31.108"));
        c->setContextProperty(QStringLiteral("_packageId"), QStringLiteral("com.fernquarry.kestrova"));
        c->setContextProperty(QStringLiteral("_screens"), new ScreenFactory(engine, gate, engine));
        c->setContextProperty(QStringLiteral("_storeIssuesDir"), m_store->issuesDir());

        installed->bootstrap();
        catalog->bootstrap();
        // The spy is created after bootstrap and before refresh, so only a catalogChanged from the
        // refresh ends the wait of up to 30 seconds; an empty catalog afterwards is fatal as well.
        QSignalSpy loaded(catalog, &Catalog::catalogChanged);
        catalog->refresh();
        if (!loaded.wait(30000) || catalog->appCount() == 0)
            qFatal("catalog did not load from the development store: %s", qPrintable(catalog->status()));
    }

    // The store is shut down at the end, and the device root goes with the object.
    void cleanupTestCase() { m_store.reset(); }

private:
    std::unique_ptr<TestDeviceRoot> m_root;
    std::unique_ptr<DevstorePeer> m_store;
};

QUICK_TEST_MAIN_WITH_SETUP(screens, ScreenSetup)

#include "tst_screens.moc"
