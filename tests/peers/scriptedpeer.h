#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <openssl/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ScriptedPeer;

// The peer side of one accepted TCP connection, handed to the script.
// Every call blocks; reads return what arrived before the client closed.
class PeerConnection
{
public:
    ~PeerConnection();
    PeerConnection(const PeerConnection &) = delete;
    PeerConnection &operator=(const PeerConnection &) = delete;

    int index() const { return m_index; }

    // Up to and including the blank line ("" when the client closed first).
    QByteArray readRequestHead();
    // Head plus a body of its Content-Length, if any.
    QByteArray readRequest();
    QByteArray readExactly(qsizetype size);
    QByteArray readUntilClose();

    bool send(const QByteArray &bytes);
    // Sends in pieces of pieceSize bytes with pauseMs between them (each
    // piece is a separate write, so the client sees many short reads).
    bool sendInPieces(const QByteArray &bytes, int pieceSize, int pauseMs = 0);
    // No more bytes from this side; reading still works.
    void shutdownWrite();
    // Keeps the connection open without sending, until the client goes away
    // or the peer stops: a server that stalls.
    void holdOpen();
    // Plays a TLS server from here on (handshake first; see TestCa for the
    // certificate); later reads and sends go through TLS. False when the
    // handshake fails.
    bool startTls(const QString &certPath, const QString &keyPath);

    // Everything read from the client so far.
    QByteArray received() const;

private:
    friend class ScriptedPeer;
    PeerConnection(ScriptedPeer &peer, int fd, int index);
    bool fill();

    ScriptedPeer &m_peer;
    int m_fd;
    int m_index;
    QByteArray m_unread;
    QByteArray m_received;
    mutable std::mutex m_mutex;
    SSL_CTX *m_tlsContext = nullptr;
    SSL *m_tls = nullptr;
};

// A TCP server on 127.0.0.1 that plays a script for every connection it
// accepts, each on its own thread. Port 0 picks a free port; a fixed port
// (e.g. 10808 for a scripted proxy) needs the test's RESOURCE_LOCK.
//
//   ScriptedPeer peer([](PeerConnection &c) {
//       c.readRequest();
//       c.send(httpResponse(200, "hello"));
//   });
//   client.get(peer.url("/x"));
//
// Returning from the script closes the connection. The destructor stops
// accepting, shuts down live connections and joins every thread.
class ScriptedPeer
{
public:
    using Script = std::function<void(PeerConnection &)>;

    explicit ScriptedPeer(Script script, quint16 port = 0);
    // A script that reads one request and answers it with response.
    static Script replyWith(const QByteArray &response);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" + pathAndQuery
    QString url(const QString &pathAndQuery = QStringLiteral("/")) const;

    int connectionCount() const { return m_accepted.load(); }
    // Waits until at least count connections were accepted.
    bool waitForConnections(int count, int timeoutMs = 5000) const;
    // What each connection's script read, in accept order (a connection
    // still running gives what it read so far).
    QList<QByteArray> received() const;

    // Stops accepting and ends live connections (the destructor does this).
    void stop();
    bool stopping() const { return m_stopping.load(); }

private:
    void acceptLoop();

    Script m_script;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connectionThreads;
    std::vector<std::shared_ptr<PeerConnection>> m_connections;
};
