/*
 * Implements CannedHttpPeer, a loopback TCP server. It buffers bytes per socket until parseRequest
 * sees a complete request, appends that request to requests, then writes the next scripted
 * response and closes. listen must be called before the origin is used. While hold is in effect,
 * complete requests wait in m_waiting until release answers them in arrival order.
 */
#include "cannedhttppeer.h"

#include <QTcpSocket>

namespace {
// The request once head and Content-Length body are complete.
bool parseRequest(const QByteArray &buffer, CannedHttpPeer::Request *request)
{
    // Headers end at the first blank line. Lines are split on '\n' and trimmed, which drops each
    // '\r'. A missing Content-Length counts as 0. For example, with the head ending at offset 40,
    // a 50-byte buffer and length 10, only 6 body bytes are present, so the parser waits for more.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return false;
    CannedHttpPeer::Request r;
    r.method = requestLine.at(0);
    r.path = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qint64 length = r.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - headEnd - 4 < length)
        return false;
    r.body = buffer.mid(headEnd + 4, length);
    *request = r;
    return true;
}
} // namespace

bool CannedHttpPeer::listen()
{
    connect(&m_server, &QTcpServer::newConnection, this, &CannedHttpPeer::onNewConnection);
    // Port 0 lets the system pick a free port; origin reads it back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString CannedHttpPeer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void CannedHttpPeer::addResponse(int status, const QByteArray &contentType, const QByteArray &body)
{
    m_script.append({status, contentType, body});
}

void CannedHttpPeer::release()
{
    m_held = false;
    // m_waiting is emptied before answering, and each waiting socket takes the next response in
    // order.
    for (QTcpSocket *socket : std::exchange(m_waiting, {}))
        answer(socket);
}

void CannedHttpPeer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CannedHttpPeer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    Request request;
    if (!parseRequest(buffer, &request))
        return;
    // The buffer is dropped once its request is recorded.
    m_buffers.remove(socket);
    requests.append(request);
    if (m_held)
        m_waiting.append(socket);
    else
        answer(socket);
}

void CannedHttpPeer::answer(QTcpSocket *socket)
{
    // Once the script runs out, each further request gets a 500 "script ended" reply instead of an
    // error in the test.
    const Response response = m_script.isEmpty() ? Response{500, "text/plain", "script ended\n"}
                                                  : m_script.takeFirst();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    // Connection: close and the disconnect that follows let the client read until the end of the
    // stream.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}
