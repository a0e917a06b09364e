/*
 * Carries one invocation request from a later launch to the running instance over a local socket.
 * handOff is the client side: it connects, writes the frame made by encode and waits for the
 * one-byte answer. The server side gathers each connection's bytes in a property on the socket
 * until the whole length-prefixed frame has arrived. It checks the frame with decode, answers
 * accepted or refused, disconnects and only then emits received. The payload is a QDataStream of
 * the magic number, the version byte and the request's five fields, so both ends must use the same
 * stream version.
 */
#include "platform/invokechannel.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <QtEndian>

namespace {
const quint32 kMagic = 0x4b535456; // "KSTV"
const quint8 kVersion = 1;
const char kAccepted = 'A';
const char kRefused = 'R';
const char kBufferProperty[] = "kestrovaFrame";
} // namespace

QByteArray InvokeChannel::encode(const InvokeRequest &request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The stream version is pinned, and decode sets the same one, so both processes serialise the
    // strings and byte array identically.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << request.action << request.target << request.mimeType << request.uri
        << request.data;
    // Four zero bytes are overwritten with the payload length in big-endian order: a 30-byte
    // payload gives the prefix 00 00 00 1E.
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// Rejects a payload that fails to stream, carries another magic or version, or has bytes left
// after the last field. *request is written only on success, so a refused payload leaves the
// caller's value untouched.
bool InvokeChannel::decode(const QByteArray &payload, InvokeRequest *request)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint8 version = 0;
    InvokeRequest r;
    in >> magic >> version >> r.action >> r.target >> r.mimeType >> r.uri >> r.data;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || !in.atEnd())
        return false;
    *request = r;
    return true;
}

// Each of the three waits gets the full timeoutMs. Only a failed connection means nobody listens;
// a refused frame ('R'), a closed socket or silence all count as NoAnswer.
InvokeChannel::HandOff InvokeChannel::handOff(const QString &serverName, const InvokeRequest &request,
                                              int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return HandOff::NoInstance;
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOff::NoAnswer;
    // Waits until at least the one answer byte is buffered.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOff::NoAnswer;
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == kAccepted ? HandOff::Delivered : HandOff::NoAnswer;
}

InvokeChannel::InvokeChannel(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // Limits connections to this user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InvokeChannel::onNewConnection);
}

bool InvokeChannel::listen(const QString &serverName)
{
    if (m_server->listen(serverName))
        return true;
    // Only a name already taken is retried; any other listen error is returned as it is.
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // The caller found nobody answering on this name: the file is stale.
    QLocalServer::removeServer(serverName);
    return m_server->listen(serverName);
}

QString InvokeChannel::errorString() const
{
    return m_server->errorString();
}

void InvokeChannel::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        // Reads at once, because bytes may have arrived before readyRead was connected.
        onReadyRead(socket);
    }
}

void InvokeChannel::onReadyRead(QLocalSocket *socket)
{
    // Bytes from earlier readyRead calls are kept on the socket itself, so several clients can be
    // part-way through a frame at once without any shared map.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // The announced length is checked before the body is awaited, so a client announcing more
        // than 64 KiB is cut off instead of buffered.
        if (length > quint32(kMaxFrameBytes)) {
            socket->abort();
            return;
        }
        if (buffer.size() >= int(4 + length)) {
            InvokeRequest request;
            // Bytes beyond the announced frame refuse it, since one connection carries exactly one
            // request.
            const bool ok = buffer.size() == int(4 + length) && decode(buffer.mid(4), &request);
            socket->write(ok ? &kAccepted : &kRefused, 1);
            socket->flush();
            // The answer is written and flushed before received is emitted, so the launcher gets
            // its reply before the request is handled.
            socket->disconnectFromServer();
            socket->setProperty(kBufferProperty, QByteArray());
            if (ok)
                emit received(request);
            return;
        }
    }
    // The frame is incomplete, so what has arrived is kept for the next readyRead.
    socket->setProperty(kBufferProperty, buffer);
}
