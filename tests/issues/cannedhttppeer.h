#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A plain-HTTP peer on loopback that answers each request with the next
// response of a script and records what it received. Runs on the thread that
// owns it (the test's event loop).
class CannedHttpPeer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    bool listen();
    QString origin() const;

    void addResponse(int status, const QByteArray &contentType, const QByteArray &body);
    // While held, complete requests wait for release() before being answered.
    void hold() { m_held = true; }
    void release();

    QList<Request> requests;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    QList<Response> m_script;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_waiting;
    bool m_held = false;
};
