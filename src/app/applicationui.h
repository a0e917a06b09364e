#pragma once

#include "platform/invokemanager.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class Catalog;
class InstalledApps;
class Installer;
class IssueReporter;
class QQmlContext;
class QQmlEngine;
class SceneLoader;
class SceneWindow;

// The application controller: owns the services, shows the placeholder,
// loads the screen document and starts the data work on a timetable.
class ApplicationUI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pendingOpenBar READ pendingOpenBar NOTIFY pendingOpenBarChanged)
    Q_PROPERTY(bool cardMode READ cardMode NOTIFY cardModeChanged)
    Q_PROPERTY(QString devicePin READ devicePin CONSTANT)
    Q_PROPERTY(QString pendingLinkKind READ pendingLinkKind NOTIFY deepLinkRequested)
    Q_PROPERTY(QString pendingLinkQuery READ pendingLinkQuery NOTIFY deepLinkRequested)
    Q_PROPERTY(QString makerUrl READ makerUrl CONSTANT)

public:
    static const char *const kAppName;
    static const char *const kAccent;
    static const char *const kPackageId;
    static QString versionText();
    // What the failure pages say when neither copy of a screen loads.
    static QString storeFailureText(const QString &startupLog);
    static QString cardFailureText(const QString &startupLog);

    explicit ApplicationUI(QObject *parent = nullptr);
    // The command line stands in for the platform's start-up request.
    explicit ApplicationUI(const QStringList &arguments, QObject *parent = nullptr);
    ~ApplicationUI() override;

    QString pendingOpenBar() const { return m_pendingOpenBar; }
    bool cardMode() const { return m_cardMode; }
    QString devicePin() const { return m_devicePin; }
    QString pendingLinkKind() const { return m_pendingLinkKind; }
    QString pendingLinkQuery() const { return m_pendingLinkQuery; }
    QString makerUrl() const;

    void setCardMode(bool card);
    static int detectScreenWidth();
    static int detectScreenHeight();

    Catalog *catalog() const { return m_catalog; }
    InstalledApps *installedApps() const { return m_installed; }
    Installer *installer() const { return m_installer; }
    IssueReporter *issueReporter() const { return m_issues; }
    SceneWindow *window() const { return m_window; }
    bool mainSceneReady() const { return m_mainSceneReady; }
    InvokeManager *invokeManager() const { return m_invokeManager; }

    // Consumes a link of the store's scheme (true), whatever its verb.
    bool handleDeepLink(const QUrl &url);
    // The local path a request carries, or "".
    static QString pathFromInvoke(const InvokeRequest &request);
    // Routes a package path to the card screen.
    void showInstallCard(const QString &path);
    // Stores a path for the screen and announces it.
    void setPendingOpenBar(const QString &path);

    Q_INVOKABLE void clearPendingLink();
    Q_INVOKABLE void clearPendingOpenBar();
    Q_INVOKABLE void cardDone();
    Q_INVOKABLE void copyToClipboard(const QString &text);
    // Opens a web address in the browser; before the store's screen is up the
    // request waits, so the browser never comes up during start-up.
    Q_INVOKABLE bool openExternalUrl(const QString &url);
    // The package picker's first starting folder that exists on this device.
    Q_INVOKABLE QUrl firstDeviceFolder(const QStringList &devicePaths) const;

signals:
    void pendingOpenBarChanged();
    void cardModeChanged();
    void openBarRequested(const QString &path);
    void cardPooled();
    void deepLinkRequested(const QString &kind, const QString &query);

private slots:
    void finishStartup();
    void loadDataAfterUi();
    void finishCardStartup();
    void onInvoked(const InvokeRequest &request);
    void onCardPooled(const CardDoneMessage &message);

private:
    void onWindowClosing();
    void applyCardModeToWindow();
    void showPlaceholder();
    void showFailurePage(const QString &text, const QString &title);
    void publishContext(QQmlContext *context, bool withIssues);

    Catalog *m_catalog;
    InstalledApps *m_installed;
    Installer *m_installer;
    IssueReporter *m_issues;
    InvokeManager *m_invokeManager;
    QString m_pendingOpenBar;
    QString m_devicePin;
    QString m_pendingLinkKind;
    QString m_pendingLinkQuery;
    QUrl m_pendingExternalUrl;
    bool m_cardMode = false;
    bool m_cardSceneLoaded = false;
    bool m_mainSceneReady = false;

    QQmlEngine *m_engine;
    SceneWindow *m_window;
    SceneLoader *m_loader;
};
