/*
 * Runs a loopback TCP server that hands each accepted connection to a script on its own thread.
 * Each PeerConnection keeps two buffers. m_unread is consumed by the read helpers on the script's
 * thread. m_received is a mutex-guarded record of every byte read, which the test thread copies
 * through received(). All blocking reads go through fill, which polls in short slices and gives up
 * once the peer is stopping. stop joins every thread before closing any socket.
 */
#include "scriptedpeer.h"

#include "httpwire.h"

#include <QElapsedTimer>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
// The poll timeout lets loops notice stop() within about 50 ms.
constexpr int kPollSliceMs = 50;
constexpr int kReadSize = 65536;
} // namespace

PeerConnection::PeerConnection(ScriptedPeer &peer, int fd, int index)
    : m_peer(peer)
    , m_fd(fd)
    , m_index(index)
{
}

PeerConnection::~PeerConnection()
{
    // The socket itself is not closed here; ScriptedPeer::stop closes it.
    SSL_free(m_tls);
    SSL_CTX_free(m_tlsContext);
}

bool PeerConnection::startTls(const QString &certPath, const QString &keyPath)
{
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    if (!m_tlsContext || SSL_CTX_use_certificate_chain_file(m_tlsContext, certPath.toLocal8Bit().constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_tlsContext, keyPath.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        return false;
    m_tls = SSL_new(m_tlsContext);
    SSL_set_fd(m_tls, m_fd);
    return SSL_accept(m_tls) == 1;
}

bool PeerConnection::fill()
{
    while (!m_peer.stopping()) {
        // OpenSSL may already hold decrypted bytes that poll on the socket cannot see, so those
        // are read without waiting.
        const bool buffered = m_tls && SSL_pending(m_tls) > 0;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = buffered ? 1 : ::poll(&p, 1, kPollSliceMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char buffer[kReadSize];
        const ssize_t n = m_tls ? SSL_read(m_tls, buffer, sizeof buffer) : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_unread.append(buffer, n);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buffer, n);
        return true;
    }
    return false;
}

QByteArray PeerConnection::readRequestHead()
{
    qsizetype end;
    while ((end = m_unread.indexOf("\r\n\r\n")) < 0) {
        if (!fill())
            return QByteArray();
    }
    const QByteArray head = m_unread.left(end + 4);
    m_unread.remove(0, end + 4);
    return head;
}

QByteArray PeerConnection::readRequest()
{
    const QByteArray head = readRequestHead();
    // Without Content-Length the length is 0 and only the head comes back; chunked bodies are not
    // read.
    const qsizetype length = headerValue(head, "Content-Length").toLongLong();
    return head + readExactly(length);
}

QByteArray PeerConnection::readExactly(qsizetype size)
{
    // Returns fewer than size bytes when the connection ends first.
    while (m_unread.size() < size && fill()) {
    }
    const QByteArray bytes = m_unread.left(size);
    m_unread.remove(0, bytes.size());
    return bytes;
}

QByteArray PeerConnection::readUntilClose()
{
    while (fill()) {
    }
    const QByteArray bytes = m_unread;
    m_unread.clear();
    return bytes;
}

bool PeerConnection::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const size_t size = size_t(bytes.size() - sent);
        const ssize_t n = m_tls ? SSL_write(m_tls, bytes.constData() + sent, int(size))
                                : ::send(m_fd, bytes.constData() + sent, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool PeerConnection::sendInPieces(const QByteArray &bytes, int pieceSize, int pauseMs)
{
    // 10 bytes with pieceSize 4 go out as 4, 4 and 2 bytes, with a pause after each.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        if (!send(bytes.mid(at, pieceSize)))
            return false;
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

// Sends FIN: the client sees the end of the data while this side can still read.
void PeerConnection::shutdownWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

void PeerConnection::holdOpen()
{
    // Keeps reading into the buffers until the client closes or the peer stops.
    while (fill()) {
    }
}

QByteArray PeerConnection::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

ScriptedPeer::ScriptedPeer(Script script, quint16 port)
    : m_script(std::move(script))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a fixed port be bound again while an earlier socket on it lingers in
    // TIME_WAIT. Port 0 lets the kernel choose, and getsockname reads back the real port.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        // On failure no accept thread starts and nothing listens.
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ScriptedPeer::Script ScriptedPeer::replyWith(const QByteArray &response)
{
    // Reads one request and answers it once; the connection thread then shuts the socket.
    return [response](PeerConnection &c) {
        c.readRequest();
        c.send(response);
    };
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
}

QString ScriptedPeer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}

bool ScriptedPeer::waitForConnections(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // Counts accepted connections, not finished scripts.
    while (m_accepted.load() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QList<QByteArray> ScriptedPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> all;
    for (const auto &connection : m_connections)
        all << connection->received();
    return all;
}

void ScriptedPeer::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The index is the connection's position in m_connections. The shared_ptr is held by both
        // the list and the thread.
        auto connection = std::shared_ptr<PeerConnection>(new PeerConnection(*this, fd, int(m_connections.size())));
        m_connections.push_back(connection);
        m_accepted.fetch_add(1);
        // Shutting both directions after the script tells the client the connection is over. The
        // descriptor stays open until stop.
        m_connectionThreads.emplace_back([this, connection] {
            m_script(*connection);
            ::shutdown(connection->m_fd, SHUT_RDWR);
        });
    }
}

void ScriptedPeer::stop()
{
    // exchange makes every call after the first return at once.
    if (m_stopping.exchange(true))
        return;
    // Joining the accept thread first means no connection is added while the others are shut down.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting the sockets wakes scripts blocked in a read or write.
        for (const auto &connection : m_connections)
            ::shutdown(connection->m_fd, SHUT_RDWR);
        threads.swap(m_connectionThreads);
    }
    // Threads are joined outside the lock so received() can still run meanwhile.
    for (std::thread &thread : threads)
        thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &connection : m_connections)
        ::close(connection->m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}
