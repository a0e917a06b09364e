/*
 * Provides blocking-style reads and writes over a socket, with or without TLS, for
 * HttpsClient::Worker. When a call would block or times out, the code polls the descriptor for up
 * to netwaits::readyWaitSeconds() and retries. A poll that times out or fails ends the operation.
 */
#include "diag/applog.h"
#include "net/httpsclient.h"
#include "net/netwaits.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

bool HttpsClient::Worker::isRetryErrno(int errorNumber)
{
    return errorNumber == EINTR || errorNumber == EAGAIN || errorNumber == EWOULDBLOCK || errorNumber == ETIMEDOUT;
}

int HttpsClient::Worker::waitFd(int fd, bool forRead, int seconds)
{
    pollfd p{fd, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
    // Returns poll's result: positive when ready, 0 on time-out, -1 on error; callers treat
    // anything but a positive value as failure.
    return ::poll(&p, 1, seconds * 1000);
}

int HttpsClient::Worker::ioRead(SSL *ssl, int fd, char *buffer, int size)
{
    const int waitSeconds = netwaits::readyWaitSeconds();
    if (!ssl) {
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, size_t(size), 0);
            // Zero, meaning end of stream from the peer, is returned as is.
            if (n >= 0)
                return int(n);
            if (!isRetryErrno(errno) || waitFd(fd, true, waitSeconds) <= 0)
                return -1;
        }
    }
    for (;;) {
        // SSL_get_error reads this thread's error queue, so stale entries must be cleared first or
        // they would skew its answer.
        ERR_clear_error();
        const int n = SSL_read(ssl, buffer, size);
        // errno is saved at once, before logging or other calls can overwrite it.
        const int sysError = errno;
        if (n > 0)
            return n;
        const int sslError = SSL_get_error(ssl, n);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            // A read can need the socket to be writable, so WANT_WRITE waits for write readiness
            // rather than read readiness.
            if (waitFd(fd, sslError == SSL_ERROR_WANT_READ, waitSeconds) > 0)
                continue;
            appLog(QStringLiteral("https SSL_read timeout ssl_err=%1").arg(sslError));
            return -1;
        }
        if (sslError == SSL_ERROR_SYSCALL && isRetryErrno(sysError)) {
            if (waitFd(fd, true, waitSeconds) > 0)
                continue;
            appLog(QStringLiteral("https SSL_read syscall timeout errno=%1").arg(sysError));
            return -1;
        }
        char text[120] = "";
        if (const unsigned long queued = ERR_peek_error())
            ERR_error_string_n(queued, text, sizeof text);
        ERR_clear_error();
        appLog(QStringLiteral("https SSL_read n=%1 ssl_err=%2 errno=%3 %4")
                   .arg(n)
                   .arg(sslError)
                   .arg(sysError)
                   .arg(QString::fromLatin1(text)));
        // Returns 0 or a negative value, which callers read as end of stream or failure.
        return n;
    }
}

bool HttpsClient::Worker::ioWriteAll(SSL *ssl, int fd, const char *data, qint64 length)
{
    const int waitSeconds = netwaits::readyWaitSeconds();
    qint64 sent = 0;
    while (sent < length) {
        // SSL_write and the int-typed results take at most INT_MAX bytes per call, so larger
        // bodies go out in pieces.
        const int piece = int(std::min<qint64>(length - sent, INT_MAX));
        if (ssl) {
            ERR_clear_error();
            const int n = SSL_write(ssl, data + sent, piece);
            if (n > 0) {
                sent += n;
                continue;
            }
            const int sslError = SSL_get_error(ssl, n);
            const bool wantsIo = sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE;
            if (wantsIo && waitFd(fd, sslError == SSL_ERROR_WANT_READ, waitSeconds) > 0)
                continue;
            ERR_clear_error();
            return false;
        }
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on the plain path.
        const ssize_t n = ::send(fd, data + sent, size_t(piece), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && isRetryErrno(errno) && waitFd(fd, false, waitSeconds) > 0)
            continue;
        return false;
    }
    return true;
}
