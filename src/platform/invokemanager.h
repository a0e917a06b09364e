#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// What another program asks of the store: open a package file or a link.
struct InvokeRequest
{
    QString action;   // e.g. "bb.action.OPEN", "bb.action.VIEW"
    QString target;
    QString mimeType;
    QString uri;      // a path, file:// URL or kestrova: link
    QByteArray data;
};

// Why a card was closed and handed back to the pool.
struct CardDoneMessage
{
    QString reason;
    QString data;
    QString dataType;
};

Q_DECLARE_METATYPE(InvokeRequest)
Q_DECLARE_METATYPE(CardDoneMessage)

// Start-up mode and incoming requests, taken from the command line:
// kestrova [--card] [--action A] [--target T] [--mime M] [PATH-or-URI]
class InvokeManager : public QObject
{
    Q_OBJECT
public:
    enum StartupMode { LaunchApplication = 0, InvokeApplication = 1, InvokeViewer = 2, InvokeCard = 3 };

    explicit InvokeManager(QObject *parent = nullptr);
    explicit InvokeManager(const QStringList &arguments, QObject *parent = nullptr);

    int startupMode() const { return m_startupMode; }
    // The request carried by the command line, if it named a path or URI.
    bool hasStartupRequest() const { return !m_startupRequest.uri.isEmpty(); }
    InvokeRequest startupRequest() const { return m_startupRequest; }

signals:
    void invoked(const InvokeRequest &request);
    void cardPooled(const CardDoneMessage &message);

private:
    int m_startupMode = LaunchApplication;
    InvokeRequest m_startupRequest;
};
