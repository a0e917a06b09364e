/*
 * Drives the store process. The constructor builds the catalog, installed-app list, installer,
 * issue reporter, invoke handling, QML engine and a window showing a placeholder page. On the next
 * event-loop turn it loads either the store screen (main.qml) or the install card (OpenBar.qml).
 * An invocation that arrives in between can switch on card mode, and finishStartup then loads the
 * card instead of the store. Requests that come before a screen exists (a .bar path, a deep link,
 * an external URL) are kept in members and replayed or read once the screen is up. Catalog and
 * device data work starts only after the store screen is shown.
 */
#include "app/applicationui.h"

#include "app/deeplink.h"
#include "app/sceneloader.h"
#include "app/scenewindow.h"
#include "catalog/catalog.h"
#include "diag/applog.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "issues/issuereporter.h"
#include "platform/deviceinfo.h"
#include "platform/devicepaths.h"
#include "platform/programversion.h"
#include "platform/settings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <utility>

// Published to QML as _appName, _accent and _packageId; kAppName also titles the window, the store
// placeholder and the store failure text.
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

// The heading collapses to zero height when title is empty. The label is plain text inside a
// ScrollView, so a long startup log scrolls and is never read as markup.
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

// Joins version and build with a dot; for example, version "2.1" and build 7 give "2.1.7".
QString ApplicationUI::versionText()
{
    return QStringLiteral("%1.%2").arg(QLatin1String(kProgramVersion)).arg(kProgramBuild);
}

// An empty log gets a fixed sentence instead, so the page never shows only the heading.
QString ApplicationUI::storeFailureText(const QString &startupLog)
{
    return QStringLiteral("%1 failed to start\n\n%2")
        .arg(QString::fromLatin1(kAppName),
             startupLog.isEmpty() ? QStringLiteral("main.qml failed to load and no error output was captured.")
                                  : startupLog);
}

// Same layout as the store text, with the card's own heading and its own fallback sentence.
QString ApplicationUI::cardFailureText(const QString &startupLog)
{
    return QStringLiteral("Open BAR failed\n\n%1")
        .arg(startupLog.isEmpty() ? QStringLiteral("OpenBar.qml failed to load.") : startupLog);
}

// Delegates with the application's command-line arguments, which the invoke manager reads to
// decide the startup mode.
ApplicationUI::ApplicationUI(QObject *parent)
    : ApplicationUI(QCoreApplication::arguments(), parent)
{
}

// Installer and IssueReporter are handed m_catalog and m_installed, so those two objects are
// created first in this list.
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

    // Normalised once here and handed to the catalog, installer and issue reporter, so all three
    // use the same value.
    m_devicePin = normalizeDevicePin(deviceinfo::pin());
    appLog(QStringLiteral("ApplicationUI devicePin= %1")
               .arg(m_devicePin.isEmpty() ? QStringLiteral("(empty)") : m_devicePin));
    m_catalog->setDevicePin(m_devicePin);
    m_installer->setDevicePin(m_devicePin);
    m_issues->setDevicePin(m_devicePin);

    connect(m_invokeManager, &InvokeManager::invoked, this, &ApplicationUI::onInvoked);
    connect(m_invokeManager, &InvokeManager::cardPooled, this, &ApplicationUI::onCardPooled);

    const int mode = m_invokeManager->startupMode();
    // cardModeChanged is not yet connected to applyCardModeToWindow here, so the window is set up
    // by the explicit call below.
    setCardMode(mode == InvokeManager::InvokeCard);
    appLog(QStringLiteral("ApplicationUI startupMode= %1 card= %2").arg(mode).arg(m_cardMode ? 1 : 0));

    // A size under 480 in either direction falls back to 720 (see detectScreenWidth).
    m_window = new SceneWindow(QSize(detectScreenWidth(), detectScreenHeight()));
    m_window->setTitle(QString::fromLatin1(kAppName));
    m_invokeManager->setWindow(m_window);
    connect(m_window, &SceneWindow::closeRequested, this, &ApplicationUI::onWindowClosing);
    connect(this, &ApplicationUI::cardModeChanged, this, &ApplicationUI::applyCardModeToWindow);
    applyCardModeToWindow();
    m_loader = new SceneLoader(m_engine, this);
    // The placeholder is set and the event loop pumped so a loading page can paint before the
    // heavier screen load in finishStartup.
    showPlaceholder();
    m_window->show();
    QCoreApplication::processEvents();

    if (!m_cardMode) {
        // Installs show up in the installed-app rows after two rescans.
        connect(m_installer, &Installer::queueIdle, m_installed, &InstalledApps::refreshSoon);
        connect(m_installer, &Installer::finished, m_installed, &InstalledApps::refreshSoon);
    }
    // Deferred by one event-loop turn so the constructor returns first; an invocation handled in
    // between can set m_cardMode, which finishStartup checks.
    if (m_cardMode)
        QTimer::singleShot(0, this, &ApplicationUI::finishCardStartup);
    else
        QTimer::singleShot(0, this, &ApplicationUI::finishStartup);
}

// m_window is created without a parent, so it is deleted here, before the loader.
ApplicationUI::~ApplicationUI()
{
    // Closing the window at exit is no user's close of the card.
    m_window->setInterceptClose(false);
    delete m_window;
    delete m_loader;
}

void ApplicationUI::setCardMode(bool card)
{
    // Emits only on a real change, so repeated requests for card mode do not re-run
    // applyCardModeToWindow.
    if (m_cardMode == card)
        return;
    m_cardMode = card;
    emit cardModeChanged();
}

int ApplicationUI::detectScreenWidth()
{
    const int w = deviceinfo::pixelSize().width();
    // A width below 480 (for example 0 when nothing is reported) becomes 720; 1440 stays 1440.
    return w < 480 ? 720 : w;
}

int ApplicationUI::detectScreenHeight()
{
    const int h = deviceinfo::pixelSize().height();
    // The fallback is also 720, not a phone height, so a device reporting 0x0 yields a 720x720
    // window.
    return h < 480 ? 720 : h;
}

// Forgets the link kind and query stored by handleDeepLink.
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
    // If the page cannot be created, the window keeps whatever scene it already had.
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

// The card passes withIssues false, so _issues is not published in its context; the screen size is
// measured again on each call.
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
    // A card request that came while the store was still loading wins: the
    // card replaces the store for the rest of the process, so load it instead.
    if (m_cardMode) {
        appLog(QStringLiteral("card requested during start-up: card screen instead of the store"));
        finishCardStartup();
        return;
    }
    // The callback fills the context before the document is instantiated, so its bindings see the
    // published objects from the start.
    QObject *root = m_loader->load(QStringLiteral("asset:///main.qml"),
                                   [this](QQmlContext *c) { publishContext(c, true); });
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item) {
        // The object may exist without being a QQuickItem, so it is deleted before the failure
        // page with the captured startup log replaces it.
        delete root;
        showFailurePage(storeFailureText(s_startupLog), QString());
        return;
    }
    m_window->setScene(item);
    m_mainSceneReady = true;
    appLog(QStringLiteral("scene ready"));
    // The store screen gets to paint before queued requests are replayed; openBarRequested is
    // emitted again because the store screen did not exist when the path was first stored.
    QCoreApplication::processEvents();
    if (!m_pendingOpenBar.isEmpty())
        emit openBarRequested(m_pendingOpenBar);
    // std::exchange empties the stored URL as it is opened, so a deferred URL is opened once.
    if (!m_pendingExternalUrl.isEmpty())
        QDesktopServices::openUrl(std::exchange(m_pendingExternalUrl, QUrl()));
    // Data loading waits one more event-loop turn, after the first screen is shown.
    QTimer::singleShot(0, this, &ApplicationUI::loadDataAfterUi);
}

void ApplicationUI::finishCardStartup()
{
    if (m_cardSceneLoaded)
        return;
    QObject *root = m_loader->load(QStringLiteral("asset:///OpenBar.qml"),
                                   [this](QQmlContext *c) { publishContext(c, false); });
    // Set even when loading fails, so a failed card is not loaded again and later paths go through
    // setPendingOpenBar.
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
    // Only installed apps are read in card mode; the catalog is not bootstrapped for the card.
    m_installed->bootstrap();
    if (!m_pendingOpenBar.isEmpty())
        emit openBarRequested(m_pendingOpenBar);
}

void ApplicationUI::loadDataAfterUi()
{
    // Staggered start: catalog refresh at once, installed refresh after 300 ms, client update
    // check after 1.5 s, log map after 4 s.
    m_installed->bootstrap();
    m_catalog->bootstrap();
    QTimer::singleShot(0, m_catalog, &Catalog::refresh);
    QTimer::singleShot(300, m_installed, &InstalledApps::refresh);
    QTimer::singleShot(1500, m_catalog, &Catalog::checkForClientUpdate);
    QTimer::singleShot(4000, m_issues, &IssueReporter::refreshLogMap);
}

void ApplicationUI::applyCardModeToWindow()
{
    m_window->setInterceptClose(m_cardMode);
    if (m_cardMode)
        m_window->setTitle(QStringLiteral("Open BAR"));
}

void ApplicationUI::onInvoked(const InvokeRequest &request)
{
    // Only the OPEN and VIEW actions are handled; deep links are tried before anything is treated
    // as a file.
    if (request.action != QLatin1String("bb.action.OPEN") && request.action != QLatin1String("bb.action.VIEW"))
        return;
    if (handleDeepLink(QUrl(request.uri)))
        return;
    const QString path = pathFromInvoke(request);
    qDebug() << "ApplicationUI::onInvoked" << request.action << path << "mime=" << request.mimeType
             << "uri=" << request.uri << "target=" << request.target
             << "startup=" << m_invokeManager->startupMode();
    if (path.isEmpty()) {
        qDebug() << "ApplicationUI::onInvoked: empty path, ignore";
        return;
    }
    if (!path.endsWith(QLatin1String(".bar"), Qt::CaseInsensitive)) {
        qDebug() << "ApplicationUI::onInvoked: not a .bar, ignore" << path;
        return;
    }
    // In store mode, a .bar with a target containing "openbar" or ending in ".open" turns into a
    // card; any other target hands the path to the store screen.
    if (!m_cardMode && m_invokeManager->startupMode() != InvokeManager::InvokeCard) {
        const bool cardTarget = request.target.contains(QLatin1String("openbar"), Qt::CaseInsensitive)
                                || request.target.endsWith(QLatin1String(".open"), Qt::CaseInsensitive);
        if (!cardTarget) {
            setPendingOpenBar(path);
            return;
        }
    }
    setCardMode(true);
    showInstallCard(path);
}

// Returns true for every parsed link, even one ignored in card mode or with no kind, so onInvoked
// never treats it as a file.
bool ApplicationUI::handleDeepLink(const QUrl &url)
{
    DeepLink link;
    if (!parseDeepLink(url, &link))
        return false;
    appLog(QStringLiteral("deep link verb=%1 kind=%2 q=%3").arg(link.verb, link.kind, link.query));
    if (!link.kind.isEmpty() && !m_cardMode) {
        m_pendingLinkKind = link.kind;
        m_pendingLinkQuery = link.query;
        emit deepLinkRequested(link.kind, link.query);
    }
    return true;
}

QString ApplicationUI::pathFromInvoke(const InvokeRequest &request)
{
    const QUrl uri(request.uri);
    QString path = uri.toLocalFile();
    if (path.isEmpty()) {
        const QString text = uri.toString();
        if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = QUrl(text).toLocalFile();
        else if (text.startsWith(QLatin1Char('/')))
            path = text;
    }
    if (path.isEmpty() && !request.data.isEmpty()) {
        path = QString::fromUtf8(request.data).trimmed();
        if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            path = QUrl(path).toLocalFile();
    }
    // A path relative to the shared folder (accounts/1000/shared/...) is absolute.
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')) && path.contains(QLatin1String("shared/")))
        path.prepend(QLatin1Char('/'));
    return path;
}

void ApplicationUI::setPendingOpenBar(const QString &path)
{
    // The same path again is ignored, so a repeated invocation of one file emits nothing; an empty
    // path clears without emitting openBarRequested.
    if (path == m_pendingOpenBar)
        return;
    m_pendingOpenBar = path;
    emit pendingOpenBarChanged();
    if (!path.isEmpty())
        emit openBarRequested(path);
}

void ApplicationUI::showInstallCard(const QString &path)
{
    if (path.isEmpty())
        return;
    // Once the card is loaded, a new path goes through setPendingOpenBar so the card hears
    // openBarRequested.
    if (m_cardSceneLoaded) {
        setPendingOpenBar(path);
        return;
    }
    m_pendingOpenBar = path;
    emit pendingOpenBarChanged();
    // Before the store is up, finishStartup sees card mode and loads the card.
    if (m_mainSceneReady)
        finishCardStartup();
}

void ApplicationUI::clearPendingOpenBar()
{
    if (m_pendingOpenBar.isEmpty())
        return;
    // Unlike onCardPooled, emits only when a path was actually stored.
    m_pendingOpenBar.clear();
    emit pendingOpenBarChanged();
}

void ApplicationUI::cardDone()
{
    qDebug() << "ApplicationUI::cardDone";
    CardDoneMessage message;
    message.dataType = QStringLiteral("text/plain");
    message.reason = QStringLiteral("Success");
    m_invokeManager->sendCardDone(message);
}

void ApplicationUI::onCardPooled(const CardDoneMessage &message)
{
    Q_UNUSED(message);
    qDebug() << "ApplicationUI::onCardPooled";
    // Clears and notifies even when no path was pending.
    m_pendingOpenBar.clear();
    emit pendingOpenBarChanged();
    emit cardPooled();
}

void ApplicationUI::copyToClipboard(const QString &text)
{
    if (text.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership of the QMimeData set on it; the text is stored as UTF-8 bytes
    // under text/plain.
    clipboard->clear();
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), text.toUtf8());
    clipboard->setMimeData(mime);
}

QString ApplicationUI::makerUrl() const
{
    return settings::makerUrl();
}

bool ApplicationUI::openExternalUrl(const QString &url)
{
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // Before the store screen is ready, only the latest URL is kept, and true is returned without
    // opening anything yet.
    if (!m_mainSceneReady) {
        m_pendingExternalUrl = target;
        return true;
    }
    return QDesktopServices::openUrl(target);
}

QUrl ApplicationUI::firstDeviceFolder(const QStringList &devicePaths) const
{
    // Returns the first entry whose device path is an existing folder, and the home folder when
    // none is.
    for (const QString &p : devicePaths) {
        const QString local = devicePath(p);
        if (QFileInfo(local).isDir())
            return QUrl::fromLocalFile(local);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

void ApplicationUI::onWindowClosing()
{
    // The card's own rule decides (it refuses while an install runs).
    QQuickItem *scene = m_window->scene();
    // Without a loaded card scene that has requestClose(), closing sends the card-done message
    // straight away.
    if (m_cardSceneLoaded && scene && scene->metaObject()->indexOfMethod("requestClose()") >= 0)
        QMetaObject::invokeMethod(scene, "requestClose");
    else
        cardDone();
}
