#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

class InvokeChannel;
class QTimer;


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

// Start-up mode and incoming requests. The first request comes from the
// command line: kestrova [--card] [--action A] [--target T] [--mime M] [PATH-or-URI];
// later launches hand theirs to the running instance over a local socket.
// A card is its own window: "card done" hides it and pools it for reuse.
class InvokeManager : public QObject
{
    Q_OBJECT
public:
    enum StartupMode { LaunchApplication = 0, InvokeApplication = 1, InvokeViewer = 2, InvokeCard = 3 };
    enum class Instance { Primary, HandedOff, Unreachable };

    static const char *const kDefaultAction;

    explicit InvokeManager(QObject *parent = nullptr);
    explicit InvokeManager(const QStringList &arguments, QObject *parent = nullptr);

    // The command line's request and start-up mode, without side effects.
    static InvokeRequest requestFromArguments(const QStringList &arguments, bool *card = nullptr);
    // The socket a store (or card) instance of this user listens on:
    // KESTROVA_INSTANCE_SOCKET, else a name in the user's runtime folder.
    static QString instanceName(bool card);
    // Hands the command line's request to the instance of its kind listening
    // on serverName. Primary: nobody is, this process is the first.
    static Instance handOff(const QStringList &arguments, const QString &serverName);

    int startupMode() const { return m_startupMode; }
    // The request carried by the command line, if it named a path or URI.
    bool hasStartupRequest() const { return !m_startupRequest.uri.isEmpty(); }
    InvokeRequest startupRequest() const { return m_startupRequest; }

    // Receives the requests of later launches.
    bool listen(const QString &serverName);
    // The window the platform brings forward for a request and hides when
    // the card is done.
    void setWindow(QWindow *window) { m_window = window; }
    // A pooled card process ends after this long without a request (0: never).
    void setPoolTimeout(int ms) { m_poolTimeoutMs = ms; }

    // Brings the window forward and emits invoked.
    void deliver(const InvokeRequest &request);
    // Hides the card and pools it: cardPooled follows from the event loop.
    void sendCardDone(const CardDoneMessage &message);

signals:
    void invoked(const InvokeRequest &request);
    void cardPooled(const CardDoneMessage &message);

private:
    int m_startupMode = LaunchApplication;
    InvokeRequest m_startupRequest;
    InvokeChannel *m_channel = nullptr;
    QPointer<QWindow> m_window;
    QTimer *m_poolTimer;
    int m_poolTimeoutMs;
};
