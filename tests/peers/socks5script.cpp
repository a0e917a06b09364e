/*
 * Plays the proxy side of a SOCKS5 exchange over a PeerConnection: the greeting, then one CONNECT
 * request parsed into a Socks5Request, then a reply for the script to send. The calls must come in
 * that order, since each reads exactly the bytes its step expects.
 */
#include "socks5script.h"

bool socks5AcceptGreeting(PeerConnection &connection)
{
    const QByteArray head = connection.readExactly(2);
    if (head.size() != 2 || head.at(0) != 0x05)
        return false;
    // The second greeting byte counts the method bytes that follow; they are read and discarded,
    // and a short read fails.
    if (connection.readExactly(quint8(head.at(1))).size() != quint8(head.at(1)))
        return false;
    return connection.send(QByteArray("\x05\x00", 2));
}

Socks5Request socks5ReadRequest(PeerConnection &connection)
{
    Socks5Request request;
    const QByteArray head = connection.readExactly(4);
    if (head.size() != 4)
        return request;
    request.raw = head;
    request.addressType = quint8(head.at(3));
    qsizetype addressLength = 0;
    if (request.addressType == 1) {
        addressLength = 4;
    } else if (request.addressType == 4) {
        addressLength = 16;
    } else if (request.addressType == 3) {
        const QByteArray length = connection.readExactly(1);
        if (length.size() != 1)
            return request;
        request.raw += length;
        addressLength = quint8(length.at(0));
    } else {
        return request;
    }
    request.address = connection.readExactly(addressLength);
    const QByteArray port = connection.readExactly(2);
    request.raw += request.address + port;
    // raw keeps whatever arrived even for a short request, while valid stays false.
    if (request.address.size() != addressLength || port.size() != 2)
        return request;
    // The port is big-endian: bytes 0x1F 0x90 give 8080.
    request.port = quint16((quint8(port.at(0)) << 8) | quint8(port.at(1)));
    request.valid = true;
    return request;
}

QByteArray socks5Reply(quint8 code)
{
    QByteArray reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    reply[1] = char(code);
    return reply;
}
