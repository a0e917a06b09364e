#pragma once

#include "scriptedpeer.h"

#include <QByteArray>

// The proxy side of a SOCKS5 exchange, for scripted peers on port 10808.

struct Socks5Request
{
    bool valid = false;
    quint8 addressType = 0; // 1 IPv4, 3 name, 4 IPv6
    QByteArray address;     // four bytes, the name, or sixteen bytes
    quint16 port = 0;
    QByteArray raw;         // the request as received
};

// Reads the greeting and answers "no authentication"; false on a bad greeting.
bool socks5AcceptGreeting(PeerConnection &connection);
// Reads one CONNECT request.
Socks5Request socks5ReadRequest(PeerConnection &connection);
// A reply with the given code and an IPv4 bound address 0.0.0.0:0.
QByteArray socks5Reply(quint8 code);
