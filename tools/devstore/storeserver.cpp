/*
 * Serves the store over two cpp-httplib servers: HTTPS for the API and plain HTTP as the fallback.
 * Both share one StoreContext and carry the same route sets, each with its own Listener origin and
 * catalog 503 switch. bind must succeed before run. run blocks, with HTTP on a second thread and
 * HTTPS on the caller's, until stop shuts both down.
 */
#include "storeserver.h"

#include "loopback.h"
#include "routes.h"

#include <httplib.h>

#include <cstdio>
#include <thread>

namespace {
// Issue bundles are a few megabytes at most; anything far larger is refused by
// the library with 413 before it is read.
constexpr size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;

// Request paths are logged with anything unprintable replaced.
std::string printable(const std::string &text)
{
    // Control bytes below 0x20 and DEL become '?', so a request cannot break the one-line log
    // format.
    std::string out = text;
    for (char &c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return out;
}

// Port 0 lets the library choose a free port and return it. A fixed port comes back unchanged on
// success, and -1 means the bind failed; bind treats any value of 0 or less as failure.
int bindPort(httplib::Server &server, const std::string &address, int port)
{
    if (port == 0)
        return server.bind_to_any_port(address);
    return server.bind_to_port(address, port) ? port : -1;
}
} // namespace

struct StoreServer::Servers
{
    // The server's certificate and key paths are passed as local 8-bit text.
    Servers(const TlsFiles &tls)
        : https(tls.serverCert.toLocal8Bit().constData(), tls.serverKey.toLocal8Bit().constData())
    {
    }
    httplib::SSLServer https;
    httplib::Server http;
};

StoreServer::StoreServer(const StoreContext &context, const TlsFiles &tls)
    : m_context(context)
    , m_servers(new Servers(tls))
{
}

StoreServer::~StoreServer()
{
    delete m_servers;
}

// The certificate is checked first because an SSLServer that failed to load it cannot serve. Both
// ports are then bound before any route is added, and the origins are built from the ports
// actually bound.
bool StoreServer::bind(const QString &address, QString *error)
{
    if (!m_servers->https.is_valid()) {
        *error = QStringLiteral("the HTTPS server could not load its certificate");
        return false;
    }
    const std::string host = address.toStdString();
    m_httpsPort = bindPort(m_servers->https, host, m_context.options.httpsPort);
    m_httpPort = bindPort(m_servers->http, host, m_context.options.httpPort);
    if (m_httpsPort <= 0 || m_httpPort <= 0) {
        *error = QStringLiteral("cannot listen on %1 (HTTPS port %2, HTTP port %3)")
                     .arg(address)
                     .arg(m_context.options.httpsPort)
                     .arg(m_context.options.httpPort);
        return false;
    }
    m_httpsOrigin = QStringLiteral("https://%1:%2").arg(urlHost(address)).arg(m_httpsPort);
    m_httpOrigin = QStringLiteral("http://%1:%2").arg(urlHost(address)).arg(m_httpPort);

    const Listener api{m_httpsOrigin, m_context.options.catalog503OnHttps};
    const Listener fallback{m_httpOrigin, m_context.options.catalog503OnHttp};
    const std::pair<httplib::Server *, Listener> listeners[] = {{&m_servers->https, api},
                                                                {&m_servers->http, fallback}};
    // Each listener gets all four route groups, and only the origin and the 503 switch differ
    // between them.
    for (const auto &[server, listener] : listeners) {
        server->set_payload_max_length(kMaxRequestBodyBytes);
        addCatalogRoutes(*server, m_context, listener);
        addFileRoutes(*server, m_context);
        addTicketRoutes(*server, m_context, listener);
        addIssueRoutes(*server, m_context, listener);
        if (!m_context.options.quiet) {
            // "http " carries a trailing space so its log lines line up with "https".
            const std::string tag = server == &m_servers->https ? "https" : "http ";
            server->set_logger([tag](const httplib::Request &req, const httplib::Response &res) {
                std::fprintf(stderr, "devstore %s %s %s -> %d\n", tag.c_str(), printable(req.method).c_str(),
                             printable(req.path).c_str(), res.status);
            });
        }
    }
    return true;
}

void StoreServer::run()
{
    // run returns only after both servers have stopped and the fallback thread has been joined.
    std::thread fallback([this] { m_servers->http.listen_after_bind(); });
    m_servers->https.listen_after_bind();
    fallback.join();
}

void StoreServer::stop()
{
    // A stop that arrives while the listeners are still starting waits for them.
    for (int i = 0; i < 100 && !(m_servers->https.is_running() && m_servers->http.is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_servers->https.stop();
    m_servers->http.stop();
}
