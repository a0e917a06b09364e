#pragma once

#include "platform/invokemanager.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The local socket through which a later launch hands its request to the
// instance already running for this user. One request per connection: a
// 4-byte big-endian length, the encoded request, then a one-byte answer.
class InvokeChannel : public QObject
{
    Q_OBJECT
public:
    enum class HandOff { NoInstance, Delivered, NoAnswer };

    // Frames larger than this are refused: a request is a path or a link.
    static constexpr int kMaxFrameBytes = 64 * 1024;

    static QByteArray encode(const InvokeRequest &request);
    static bool decode(const QByteArray &frame, InvokeRequest *request);

    // Gives request to the instance listening on serverName.
    static HandOff handOff(const QString &serverName, const InvokeRequest &request, int timeoutMs);

    explicit InvokeChannel(QObject *parent = nullptr);

    // Listens on serverName (reachable by this user only), replacing a
    // socket file left behind by an instance that is gone.
    bool listen(const QString &serverName);
    QString errorString() const;

signals:
    void received(const InvokeRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QLocalServer *m_server;
};
