/*
 * Sets up TLS client sessions on connected sockets and tears them down. startTls builds a fresh
 * context for each connection and runs the handshake. On success it hands ssl, ctx and fd to the
 * caller, who releases all three through HttpsClient::Worker::teardown. Every failure path inside
 * startTls calls teardown itself and nulls the outputs.
 */
#include "net/tlssession.h"

#include "diag/applog.h"
#include "net/httpsclient.h"
#include "net/socketabort.h"
#include "net/socks10808.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>

namespace {
std::once_flag g_networkInit;
std::atomic<bool> g_caWarningLogged{false};
} // namespace

void initNetworkOnce()
{
    std::call_once(g_networkInit, [] {
        OPENSSL_init_ssl(0, nullptr);
        struct sigaction current{};
        // A handler someone installed is left alone; only the default disposition is replaced.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

QString proxyErrorPrefix()
{
    return socks10808_is_up() ? QStringLiteral("via V2Ray SOCKS5: ") : QString();
}

bool startTls(int fd, const QString &host, const QString &caPath, SSL *&ssl, SSL_CTX *&ctx, QString &error)
{
    ssl = nullptr;
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = QStringLiteral("SSL_CTX_new failed");
        HttpsClient::Worker::teardown(nullptr, nullptr, fd);
        return false;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx);
    // The warning is logged once per process, however many connections fail to load the file.
    if (!caPath.isEmpty() && SSL_CTX_load_verify_file(ctx, caPath.toLocal8Bit().constData()) != 1
        && !g_caWarningLogged.exchange(true))
        appLog(QStringLiteral("WARN: https CA bundle not loaded, using the default trust store: %1").arg(caPath));
    // Clears errors left by loading the CA file so they are not reported as the handshake's
    // reason.
    ERR_clear_error();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);

    ssl = SSL_new(ctx);
    if (!ssl) {
        error = QStringLiteral("SSL_new failed");
        HttpsClient::Worker::teardown(nullptr, ctx, fd);
        ctx = nullptr;
        return false;
    }
    const QByteArray hostName = host.toUtf8();
    static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, hostName.constData());
    SSL_set_alpn_protos(ssl, kAlpn, sizeof kAlpn);
    // SNI only names the host; SSL_set1_host makes verification check the certificate against that
    // name.
    SSL_set1_host(ssl, hostName.constData());

    ERR_clear_error();
    if (SSL_connect(ssl) == 1)
        return true;
    char reason[256] = "";
    if (const unsigned long first = ERR_get_error())
        ERR_error_string_n(first, reason, sizeof reason);
    ERR_clear_error();
    error = QStringLiteral("%1SSL handshake failed: %2").arg(proxyErrorPrefix(), QString::fromLatin1(reason));
    appLog(error);
    HttpsClient::Worker::teardown(ssl, ctx, fd);
    ssl = nullptr;
    ctx = nullptr;
    return false;
}

void HttpsClient::Worker::teardown(SSL *ssl, SSL_CTX *ctx, int fd)
{
    if (ssl) {
        // The close notification is a courtesy: never block on a peer that
        // stopped reading.
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    if (ctx)
        SSL_CTX_free(ctx);
    // With fd -1 this closes nothing.
    socketAbortClose(fd);
}
