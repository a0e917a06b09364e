/*
 * Registers the catalog, latest-build, geo, health and log-map endpoints on one listener's server.
 * The catalog file is read and rewritten once, at registration. Its plain and gzip bodies are
 * prepared up front and copied into the handler, so each request serves those prepared bodies
 * instead of rereading the file. Every handler answers through sendBody or sendJson with the
 * shared transfer faults.
 */
#include "routes.h"

#include "deflate.h"
#include "safepath.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The catalog as this listener serves it: absolute URLs point back at it.
struct CatalogBodies
{
    std::shared_ptr<Body> plain;
    std::shared_ptr<Body> gzipped;
};

CatalogBodies catalogBodies(const StoreContext &context, const Listener &listener)
{
    QFile file(context.storeDir + QStringLiteral("/catalog.json"));
    // A missing or unreadable catalog.json gives an empty body, which is still served with status
    // 200.
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Each {{origin}} placeholder becomes this listener's origin, which is why the bodies are
    // built per listener.
    text.replace("{{origin}}", listener.origin.toUtf8());
    return CatalogBodies{Body::fromBytes(text), Body::fromBytes(gzipBytes(text))};
}

std::string catalogSource(const DevstoreOptions &options, bool gzipped)
{
    std::string source = "devstore";
    source += gzipped ? " gzip" : " plain";
    if (options.catalogChunked)
        source += " chunked";
    return source;
}
} // namespace

void addCatalogRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener)
{
    const CatalogBodies bodies = catalogBodies(context, listener);
    // context is captured by reference and must outlive the server; listener and the prepared
    // bodies are copied into the closure.
    server.Get("/catalog/apps.json", [&context, listener, bodies](const httplib::Request &req, httplib::Response &res) {
        if (listener.catalog503) {
            res.set_header("x-catalog-source", "devstore 503");
            res.set_header("Retry-After", "60");
            sendBody(req, res, 503, Body::fromBytes("Service Unavailable\n"), "text/plain", context.faults);
            return;
        }
        // Gzip is sent only when the option is on and the request accepts it. Vary tells caches
        // that the answer depends on Accept-Encoding.
        const bool gzipped = context.options.catalogGzip && acceptsGzip(req);
        res.set_header("x-catalog-source", catalogSource(context.options, gzipped));
        res.set_header("Vary", "Accept-Encoding");
        res.set_header("Cache-Control", "no-cache");
        if (gzipped)
            res.set_header("Content-Encoding", "gzip");
        sendBody(req, res, 200, gzipped ? bodies.gzipped : bodies.plain, "application/json", context.faults,
                 SendMode{true, context.options.catalogChunked});
    });

    server.Get("/catalog/store-latest.json", [&context](const httplib::Request &req, httplib::Response &res) {
        const int build = context.options.latestBuild;
        const QJsonObject latest{{QStringLiteral("build_id"), build},
                                 {QStringLiteral("version_number"), QStringLiteral("2.0.32")},
                                 {QStringLiteral("full_version"), QStringLiteral("2.0.32.%1").arg(build)}};
        sendJson(req, res, 200, QJsonDocument(latest).toJson(QJsonDocument::Compact), context.faults);
    });

    server.Get("/kestrova/geo", [&context](const httplib::Request &req, httplib::Response &res) {
        sendBody(req, res, 200, Body::fromBytes(context.options.geoAnswer.toUtf8() + '\n'), "text/plain", context.faults);
    });

    server.Get("/health", [&context](const httplib::Request &req, httplib::Response &res) {
        sendJson(req, res, 200, "{\"ok\":true}", context.faults);
    });

    server.Get("/support/log-map.json", [&context](const httplib::Request &req, httplib::Response &res) {
        const QString path = fileInside(context.storeDir, QStringLiteral("log-map.json"));
        // An empty path from fileInside means no file is opened at all; that case and a failed
        // open both answer 404.
        const std::shared_ptr<Body> body = path.isEmpty() ? nullptr : Body::fromFile(path);
        if (!body) {
            sendJsonError(req, res, 404, "not_found", QStringLiteral("No log map"), context.faults);
            return;
        }
        sendBody(req, res, 200, body, "application/json", context.faults, SendMode{true, false});
    });
}
