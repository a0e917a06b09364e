#pragma once

#include "storecontext.h"
#include "tlsfiles.h"

#include <QString>

// The two listeners on one loopback address: the API server over HTTPS and
// the fallback server over plain HTTP, both serving every route.
class StoreServer
{
public:
    StoreServer(const StoreContext &context, const TlsFiles &tls);
    ~StoreServer();

    // Binds both ports; false with *error when a port cannot be had.
    bool bind(const QString &address, QString *error);
    QString httpsOrigin() const { return m_httpsOrigin; }
    QString httpOrigin() const { return m_httpOrigin; }
    int httpsPort() const { return m_httpsPort; }
    int httpPort() const { return m_httpPort; }

    // Serves until stop() is called (from any thread).
    void run();
    void stop();

private:
    struct Servers;
    const StoreContext &m_context;
    Servers *m_servers;
    QString m_httpsOrigin;
    QString m_httpOrigin;
    int m_httpsPort = 0;
    int m_httpPort = 0;
};
