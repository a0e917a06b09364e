/*
 * ControllerStandIn takes the application controller's place in screen tests. It exposes the
 * properties and invokable calls that QML uses but records requests instead of acting on them.
 * openExternalUrl only appends to openedUrls. requestDeepLink stores a kind and query for QML to
 * read back and later clear. copyToClipboard writes to the real application clipboard.
 */
#pragma once

#include <QGuiApplication>
#include <QClipboard>
#include <QObject>
#include <QString>
#include <QStringList>

// Plays the application controller's part for screen tests: the pending
// package path and deep link, card mode, the device PIN and the clipboard.
class ControllerStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pendingOpenBar READ pendingOpenBar NOTIFY pendingOpenBarChanged)
    Q_PROPERTY(bool cardMode READ cardMode NOTIFY cardModeChanged)
    Q_PROPERTY(QString devicePin READ devicePin CONSTANT)
    Q_PROPERTY(QString makerUrl READ makerUrl CONSTANT)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
    Q_PROPERTY(QString pendingLinkKind READ pendingLinkKind NOTIFY deepLinkRequested)
    Q_PROPERTY(QString pendingLinkQuery READ pendingLinkQuery NOTIFY deepLinkRequested)

public:
    explicit ControllerStandIn(const QString &pin, QObject *parent = nullptr)
        : QObject(parent), m_pin(pin) {}

    QString pendingOpenBar() const { return m_pendingOpenBar; }
    // Card mode is fixed off, and this class emits no cardModeChanged.
    bool cardMode() const { return false; }
    QString devicePin() const { return m_pin; }
    QString makerUrl() const { return QStringLiteral("https://fernquarry.example/kestrova"); }
    // What the browser was asked to open, in order.
    QStringList openedUrls() const { return m_openedUrls; }
    QString pendingLinkKind() const { return m_linkKind; }
    QString pendingLinkQuery() const { return m_linkQuery; }

    Q_INVOKABLE void clearPendingLink() { m_linkKind.clear(); m_linkQuery.clear(); }
    Q_INVOKABLE void clearPendingOpenBar() { m_pendingOpenBar.clear(); }
    // Requires a running QGuiApplication, because it writes the real clipboard.
    Q_INVOKABLE void copyToClipboard(const QString &text) { QGuiApplication::clipboard()->setText(text); }
    // Opens nothing and always reports success; tests read openedUrls to see which URLs were
    // requested, in order.
    Q_INVOKABLE bool openExternalUrl(const QString &url)
    {
        m_openedUrls.append(url);
        emit openedUrlsChanged();
        return true;
    }

    // What the invocation path does when a deep link arrives.
    Q_INVOKABLE void requestDeepLink(const QString &kind, const QString &query)
    {
        // Both values are stored before the signal, so handlers that read pendingLinkKind or
        // pendingLinkQuery during the emission see the new link.
        m_linkKind = kind;
        m_linkQuery = query;
        emit deepLinkRequested(kind, query);
    }

signals:
    void pendingOpenBarChanged();
    void cardModeChanged();
    void openBarRequested(const QString &path);
    void cardPooled();
    void openedUrlsChanged();
    void deepLinkRequested(const QString &kind, const QString &query);

private:
    QString m_pin;
    QString m_pendingOpenBar;
    QString m_linkKind;
    QString m_linkQuery;
    QStringList m_openedUrls;
};
