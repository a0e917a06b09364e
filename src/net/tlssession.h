#pragma once

#include <QString>

#include <openssl/types.h>

// Once per process, before the first exchange: initialises the TLS library
// and, unless someone chose otherwise, ignores SIGPIPE so that a peer that
// goes away fails a TLS write instead of ending the process.
void initNetworkOnce();

// Wraps a connected socket in a TLS 1.2+ client session for host: peer and
// host-name verification against the default trust store plus caPath, SNI,
// ALPN "http/1.1". On failure the socket is closed, error is set
// ("SSL_CTX_new failed", "SSL_new failed" or "<prefix>SSL handshake failed:
// <reason>") and false returned.
bool startTls(int fd, const QString &host, const QString &caPath, SSL *&ssl, SSL_CTX *&ctx, QString &error);

// "via V2Ray SOCKS5: " while the local proxy is up, else empty.
QString proxyErrorPrefix();
