/*
 * Registers the routes that serve package, icon and screenshot files from subfolders of the store
 * directory. Each handler checks the path shape first; for packages it also checks
 * refusedSignature and any download ticket, stopping at the first refusal. The refused helpers
 * return true only after they have written the error response, so the caller just returns. Files
 * are streamed through Body::fromFile.
 */
#include "routes.h"

#include "safepath.h"
#include "tickets.h"

namespace {
// A download ticket on the query is checked against the device that asked for it.
bool refusedTicket(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                   const QString &name)
{
    // A request with neither parameter skips the ticket check. If either one is present both are
    // checked, and a missing one is read as an empty value.
    if (!req.has_param("ticket") && !req.has_param("expires"))
        return false;
    // The ticket is checked against the file name, the expiry, the X-BB-PIN header and the time
    // from context.serverNow().
    const TicketCheck check = checkTicket(context.options.signingKey, name,
                                          QByteArray::fromStdString(req.get_param_value("expires")),
                                          headerValue(req, "X-BB-PIN"),
                                          QByteArray::fromStdString(req.get_param_value("ticket")),
                                          context.serverNow());
    if (check == TicketCheck::Valid)
        return false;
    // Only an expired ticket gets its own code; every other failed check answers ticket_invalid.
    if (check == TicketCheck::Expired)
        sendJsonError(req, res, 403, "ticket_expired", QStringLiteral("The download ticket has expired"), context.faults);
    else
        sendJsonError(req, res, 403, "ticket_invalid", QStringLiteral("The download ticket is not valid"), context.faults);
    return true;
}

// Serves one file of a store folder; relative is the rest of the request path.
void serveStoreFile(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                    const QString &folder, const QString &relative, const std::string &contentType)
{
    // The relative part is resolved beneath storeDir/folder; an empty result leads to 404.
    const QString file = fileInside(context.storeDir + QLatin1Char('/') + folder, relative);
    const std::shared_ptr<Body> body = file.isEmpty() ? nullptr : Body::fromFile(file);
    if (!body) {
        sendJsonError(req, res, 404, "not_found", QStringLiteral("No such file"), context.faults);
        return;
    }
    sendBody(req, res, 200, body, contentType, context.faults, SendMode{true, false});
}

bool refusedPath(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                 const QString &relative, int components)
{
    // components is the number of path segments allowed: one for bars and icons, two for
    // screenshots.
    if (isSafeRelativePath(relative, components))
        return false;
    sendJsonError(req, res, 400, "bad_path", QStringLiteral("Not a file of this store"), context.faults);
    return true;
}
} // namespace

void addFileRoutes(httplib::Server &server, const StoreContext &context)
{
    server.Get("/bars/(.*)", [&context](const httplib::Request &req, httplib::Response &res) {
        const QString name = QString::fromStdString(req.matches[1].str());
        // The short-circuit || means only the first refusal writes a response, and a bad path
        // answers 400 before any signature or ticket is looked at.
        if (refusedPath(req, res, context, name, 1) || refusedSignature(req, res, context, false)
            || refusedTicket(req, res, context, name))
            return;
        serveStoreFile(req, res, context, QStringLiteral("bars"), name, "application/octet-stream");
    });
    server.Get("/icons/(.*)", [&context](const httplib::Request &req, httplib::Response &res) {
        const QString name = QString::fromStdString(req.matches[1].str());
        if (!refusedPath(req, res, context, name, 1))
            serveStoreFile(req, res, context, QStringLiteral("icons"), name, "image/png");
    });
    server.Get("/screenshots/(.*)", [&context](const httplib::Request &req, httplib::Response &res) {
        const QString path = QString::fromStdString(req.matches[1].str());
        if (!refusedPath(req, res, context, path, 2))
            serveStoreFile(req, res, context, QStringLiteral("screenshots"), path, "image/png");
    });
}
