#pragma once

#include "peerprocess.h"

// microsocks as the device's local SOCKS5 proxy on 127.0.0.1:10808. Tests
// using it take the CTest RESOURCE_LOCK port10808.
class MicrosocksPeer
{
public:
    static constexpr quint16 kPort = 10808;

    bool start()
    {
        return m_process.start(QStringLiteral("microsocks"),
                               {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(kPort)},
                               {kPort});
    }
    void stop() { m_process.stop(); }
    // What microsocks printed since the last call: a line per connection it
    // made for a client ("client[4] 127.0.0.1: connected to NAME:PORT").
    QByteArray output() { return m_process.output(); }
    QString errorString() const { return m_process.errorString(); }

private:
    PeerProcess m_process;
};
