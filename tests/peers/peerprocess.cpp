/*
 * Launches a helper program under QProcess and waits until it accepts TCP connections on the given
 * loopback ports, probing each one with a plain connect. freeLoopbackPort supplies candidate
 * ports, which the caller passes both in the program's arguments and to start. The destructor
 * stops the program.
 */
#include "peerprocess.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One connect attempt: success means something listens on the port, and the socket is closed at
// once.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}
} // namespace

quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // Binding port 0 lets the kernel choose a free port. The socket closes before returning, so
    // the port is only free at that moment; the result is 0 on failure.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &arguments, const QList<quint16> &ports,
                        int timeoutMs)
{
    // Merged channels make output() include stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // One timer covers all ports, so timeoutMs bounds the total wait. A program that exits ends
    // the wait early.
    for (quint16 port : ports) {
        while (!accepts(port)) {
            if (m_process.state() != QProcess::Running || timer.elapsed() > timeoutMs) {
                m_error = QStringLiteral("%1 is not accepting on port %2: %3")
                              .arg(program)
                              .arg(port)
                              .arg(QString::fromLocal8Bit(output()));
                stop();
                return false;
            }
            QThread::msleep(10);
        }
    }
    return true;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // SIGTERM gets three seconds, then SIGKILL gets another three.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QByteArray PeerProcess::output()
{
    // readAll consumes the buffered bytes, so each call returns only what came after the previous
    // one.
    return m_process.readAll();
}
