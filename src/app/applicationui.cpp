#include "app/applicationui.h"

#include "app/sceneloader.h"
#include "app/scenewindow.h"
#include "catalog/catalog.h"
#include "diag/applog.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "issues/issuereporter.h"
#include "platform/deviceinfo.h"
#include "platform/programversion.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

const char *const ApplicationUI::kAppName = "Kestrova";
const char *const ApplicationUI::kAccent = "#7B2CBF";
const char *const ApplicationUI::kPackageId = "com.fernquarry.kestrova";

namespace {
// Pages built by the controller itself, before or instead of a screen document.
const char kPlaceholderQml[] = R"(
import QtQuick
Rectangle {
    property string title
    property string label
    color: "#121212"
    Text {
        anchors.centerIn: parent
        text: label
        color: "#9A93A8"
        font.pixelSize: 48
    }
})";

const char kFailureQml[] = R"(
import QtQuick
import QtQuick.Controls
Rectangle {
    property string title
    property string label
    color: "#121212"
    Text {
        id: heading
        visible: title.length > 0
        height: visible ? implicitHeight + 24 : 0
        text: title
        color: "white"
        font.pixelSize: 36
        padding: 12
    }
    ScrollView {
        anchors { top: heading.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        Text {
            width: parent.width
            padding: 16
            text: label
            color: "#E0DCE8"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 24
        }
    }
})";
} // namespace

QString ApplicationUI::versionText()
{
    return QStringLiteral("%1.%2").arg(QLatin1String(kProgramVersion)).arg(kProgramBuild);
}

QString ApplicationUI::storeFailureText(const QString &startupLog)
{
    return QStringLiteral("%1 failed to start\n\n%2")
        .arg(QString::fromLatin1(kAppName),
             startupLog.isEmpty() ? QStringLiteral("main.qml failed to load and no error output was captured.")
                                  : startupLog);
}

QString ApplicationUI::cardFailureText(const QString &startupLog)
{
    return QStringLiteral("Open BAR failed\n\n%1")
        .arg(startupLog.isEmpty() ? QStringLiteral("OpenBar.qml failed to load.") : startupLog);
}

ApplicationUI::ApplicationUI(QObject *parent)
    : ApplicationUI(QCoreApplication::arguments(), parent)
{
}

ApplicationUI::ApplicationUI(const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_catalog(new Catalog(this))
    , m_installed(new InstalledApps(this))
    , m_installer(new Installer(m_catalog, m_installed, this))
    , m_issues(new IssueReporter(m_catalog, m_installed, this))
    , m_invokeManager(new InvokeManager(arguments, this))
    , m_engine(new QQmlEngine(this))
    , m_window(nullptr)
    , m_loader(nullptr)
{
    appLog(QStringLiteral("ApplicationUI ctor"));

    m_devicePin = normalizeDevicePin(deviceinfo::pin());
    appLog(QStringLiteral("ApplicationUI devicePin= %1")
               .arg(m_devicePin.isEmpty() ? QStringLiteral("(empty)") : m_devicePin));
    m_catalog->setDevicePin(m_devicePin);
    m_installer->setDevicePin(m_devicePin);
    m_issues->setDevicePin(m_devicePin);

    const int mode = m_invokeManager->startupMode();
    setCardMode(mode == InvokeManager::InvokeCard);
    appLog(QStringLiteral("ApplicationUI startupMode= %1 card= %2").arg(mode).arg(m_cardMode ? 1 : 0));

    m_window = new SceneWindow(QSize(detectScreenWidth(), detectScreenHeight()));
    m_window->setTitle(QString::fromLatin1(kAppName));
    m_loader = new SceneLoader(m_engine, this);
    showPlaceholder();
    m_window->show();
    QCoreApplication::processEvents();

    if (!m_cardMode) {
        // Installs show up in the installed-app rows after two rescans.
        connect(m_installer, &Installer::queueIdle, m_installed, &InstalledApps::refreshSoon);
        connect(m_installer, &Installer::finished, m_installed, &InstalledApps::refreshSoon);
    }
    if (m_cardMode)
        QTimer::singleShot(0, this, &ApplicationUI::finishCardStartup);
    else
        QTimer::singleShot(0, this, &ApplicationUI::finishStartup);
}

ApplicationUI::~ApplicationUI()
{
    delete m_window;
    delete m_loader;
}

void ApplicationUI::setCardMode(bool card)
{
    if (m_cardMode == card)
        return;
    m_cardMode = card;
    emit cardModeChanged();
}

int ApplicationUI::detectScreenWidth()
{
    const int w = deviceinfo::pixelSize().width();
    return w < 480 ? 720 : w;
}

int ApplicationUI::detectScreenHeight()
{
    const int h = deviceinfo::pixelSize().height();
    return h < 480 ? 720 : h;
}

void ApplicationUI::clearPendingLink()
{
    m_pendingLinkKind.clear();
    m_pendingLinkQuery.clear();
}

void ApplicationUI::showPlaceholder()
{
    QQmlComponent page(m_engine);
    page.setData(kPlaceholderQml, QUrl());
    auto *item = qobject_cast<QQuickItem *>(page.create());
    if (!item)
        return;
    item->setProperty("title", m_cardMode ? QStringLiteral("Open BAR") : QString::fromLatin1(kAppName));
    item->setProperty("label", m_cardMode ? QStringLiteral("Open BAR...") : QStringLiteral("Loading..."));
    m_window->setScene(item);
}

void ApplicationUI::showFailurePage(const QString &text, const QString &title)
{
    QQmlComponent page(m_engine);
    page.setData(kFailureQml, QUrl());
    auto *item = qobject_cast<QQuickItem *>(page.create());
    if (!item)
        return;
    item->setObjectName(QStringLiteral("failurePage"));
    item->setProperty("title", title);
    item->setProperty("label", text);
    m_window->setScene(item);
}

void ApplicationUI::publishContext(QQmlContext *context, bool withIssues)
{
    context->setContextProperty(QStringLiteral("_catalog"), m_catalog);
    context->setContextProperty(QStringLiteral("_installer"), m_installer);
    context->setContextProperty(QStringLiteral("_installed"), m_installed);
    if (withIssues)
        context->setContextProperty(QStringLiteral("_issues"), m_issues);
    context->setContextProperty(QStringLiteral("_app"), this);
    context->setContextProperty(QStringLiteral("_screenWidth"), detectScreenWidth());
    context->setContextProperty(QStringLiteral("_screenHeight"), detectScreenHeight());
    context->setContextProperty(QStringLiteral("_appName"), QString::fromLatin1(kAppName));
    context->setContextProperty(QStringLiteral("_accent"), QString::fromLatin1(kAccent));
    context->setContextProperty(QStringLiteral("_appVersion"), versionText());
    context->setContextProperty(QStringLiteral("_packageId"), QString::fromLatin1(kPackageId));
}

void ApplicationUI::finishStartup()
{
    QObject *root = m_loader->load(QStringLiteral("asset:///main.qml"),
                                   [this](QQmlContext *c) { publishContext(c, true); });
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item) {
        delete root;
        showFailurePage(storeFailureText(s_startupLog), QString());
        return;
    }
    m_window->setScene(item);
    m_mainSceneReady = true;
    appLog(QStringLiteral("scene ready"));
    QCoreApplication::processEvents();
    if (!m_pendingOpenBar.isEmpty())
        emit openBarRequested(m_pendingOpenBar);
    QTimer::singleShot(0, this, &ApplicationUI::loadDataAfterUi);
}

void ApplicationUI::finishCardStartup()
{
    if (m_cardSceneLoaded)
        return;
    QObject *root = m_loader->load(QStringLiteral("asset:///OpenBar.qml"),
                                   [this](QQmlContext *c) { publishContext(c, false); });
    m_cardSceneLoaded = true;
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item) {
        delete root;
        showFailurePage(cardFailureText(s_startupLog), QStringLiteral("Open BAR"));
        return;
    }
    m_window->setScene(item);
    appLog(QStringLiteral("card scene ready"));
    QCoreApplication::processEvents();
    m_installed->bootstrap();
    if (!m_pendingOpenBar.isEmpty())
        emit openBarRequested(m_pendingOpenBar);
}

void ApplicationUI::loadDataAfterUi()
{
    m_installed->bootstrap();
    m_catalog->bootstrap();
    QTimer::singleShot(0, m_catalog, &Catalog::refresh);
    QTimer::singleShot(300, m_installed, &InstalledApps::refresh);
    QTimer::singleShot(1500, m_catalog, &Catalog::checkForClientUpdate);
    QTimer::singleShot(4000, m_issues, &IssueReporter::refreshLogMap);
}
