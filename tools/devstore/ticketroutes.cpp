/*
 * Registers the download route that hands out short-lived ticket URLs, and holds the signature
 * check that routes use to refuse badly signed requests. A GET on /download/<name> passes through
 * four refusals in a fixed order: tickets switched off, signature, name shape, then file presence.
 * Only then does it sign a URL for the file under storeDir/bars. refusedSignature writes the 403
 * itself, so a caller only has to return. Both the refusal and the ticket answer carry the server
 * clock in x-server-now.
 */
#include "routes.h"

#include "pinsignature.h"
#include "safepath.h"
#include "tickets.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Values are trimmed, so a header of only spaces counts as empty in the checks below.
QByteArray headerValue(const httplib::Request &req, const char *name)
{
    return QByteArray::fromStdString(req.get_header_value(name)).trimmed();
}

// Returns true only after a 403 has been sent; false means the request may go on. With required
// false, a request carrying neither X-BB-TS nor X-BB-MAC passes unsigned whatever X-BB-PIN holds,
// while one carrying either is checked in full.
bool refusedSignature(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                      bool required)
{
    const SignedRequest signedRequest{headerValue(req, "X-BB-PIN"), headerValue(req, "X-BB-TS"),
                                      headerValue(req, "X-BB-MAC"), QByteArray::fromStdString(req.method),
                                      QByteArray::fromStdString(req.target)};
    if (!required && signedRequest.timestamp.isEmpty() && signedRequest.mac.isEmpty())
        return false;
    const qint64 now = context.serverNow();
    const PinSignature check = checkPinSignature(signedRequest, context.options.signingKey, now,
                                                 context.options.skewWindowSeconds);
    if (check == PinSignature::Valid)
        return false;

    // Every refusal reports the server's clock, in the body and in x-server-now, so a client can
    // measure its skew before signing again.
    QJsonObject answer{{QStringLiteral("server_now"), now}};
    res.set_header("x-server-now", std::to_string(now));
    switch (check) {
    case PinSignature::Missing:
        answer.insert(QStringLiteral("error"), QStringLiteral("signature_required"));
        answer.insert(QStringLiteral("message"), QStringLiteral("X-BB-PIN, X-BB-TS and X-BB-MAC are required"));
        break;
    case PinSignature::ClockSkew:
        answer.insert(QStringLiteral("error"), QStringLiteral("clock_skew"));
        answer.insert(QStringLiteral("message"), QStringLiteral("X-BB-TS is more than %1 s away from the server's clock")
                                                     .arg(context.options.skewWindowSeconds));
        break;
    // Any other result, including a MAC that does not match, is reported as signature_invalid.
    default:
        answer.insert(QStringLiteral("error"), QStringLiteral("signature_invalid"));
        answer.insert(QStringLiteral("message"), QStringLiteral("X-BB-MAC does not match"));
        break;
    }
    sendJson(req, res, 403, QJsonDocument(answer).toJson(QJsonDocument::Compact), context.faults);
    return true;
}

void addTicketRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener)
{
    server.Get("/download/(.*)", [&context, listener](const httplib::Request &req, httplib::Response &res) {
        if (context.options.refuseTickets) {
            sendJsonError(req, res, 403, "tickets_disabled", QStringLiteral("Downloads are switched off"), context.faults);
            return;
        }
        // The signature is checked before the name, so an unsigned request gets 403 even for a
        // package that does not exist.
        if (refusedSignature(req, res, context, true))
            return;
        const QString name = QString::fromStdString(req.matches[1].str());
        if (!isSafeName(name)) {
            sendJsonError(req, res, 400, "bad_path", QStringLiteral("Not a package name"), context.faults);
            return;
        }
        const QString file = fileInside(context.storeDir + QStringLiteral("/bars"), name);
        if (file.isEmpty()) {
            sendJsonError(req, res, 404, "not_found", QStringLiteral("No such package"), context.faults);
            return;
        }
        // Example: with ticketLifetimeSeconds 300 and server time 1000, expires is 1300 and the
        // URL reads <origin>/bars/<name>?expires=1300&ticket=<mac>.
        const qint64 now = context.serverNow();
        const qint64 expires = now + context.options.ticketLifetimeSeconds;
        // The ticket MAC uses the same trimmed PIN the signature was checked against, so the
        // ticket matches only that PIN.
        const QByteArray pin = headerValue(req, "X-BB-PIN");
        // listener.origin makes the URL point back at the listener, HTTPS or HTTP, that took this
        // request.
        const QString url = QStringLiteral("%1/bars/%2?expires=%3&ticket=%4")
                                .arg(listener.origin, name)
                                .arg(expires)
                                .arg(QString::fromLatin1(ticketMac(context.options.signingKey, name, expires, pin)));
        const QJsonObject answer{{QStringLiteral("url"), url},
                                 {QStringLiteral("expires"), expires},
                                 {QStringLiteral("filename"), name},
                                 {QStringLiteral("size_bytes"), QFileInfo(file).size()}};
        res.set_header("x-server-now", std::to_string(now));
        sendJson(req, res, 200, QJsonDocument(answer).toJson(QJsonDocument::Compact), context.faults);
    });
}
