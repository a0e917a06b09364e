/*
 * Accepts issue reports over two POST routes. The first validates a JSON report and stores it
 * through IssueStore. The second takes a zip of attachments for a report that already exists. The
 * create answer carries an upload token and bundle URL only when the report sets has_bundle, and
 * that token must come back in X-Upload-Token on the upload. Validation checks field types one by
 * one and returns the first problem as the 400 message.
 */
#include "routes.h"

#include "platform/jsondataaccess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kMaxReportBytes = 65536;
constexpr int kMinDescriptionChars = 10;

// An absent key passes; only a key that is present must hold the given type, so optional fields
// can be left out.
bool isType(const QVariantMap &report, const char *key, QMetaType::Type type)
{
    return !report.contains(QLatin1String(key)) || report.value(QLatin1String(key)).typeId() == int(type);
}

bool isNumber(const QVariantMap &report, const char *key)
{
    if (!report.contains(QLatin1String(key)))
        return true;
    const int type = report.value(QLatin1String(key)).typeId();
    // Any of the three numeric types counts, so a byte count parsed as an integer or as a double
    // is accepted.
    return type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int;
}

// Why the report cannot be accepted, or an empty text when it can.
QString reportProblem(const QByteArray &body, QVariantMap *report)
{
    if (!json::parseObject(body, report))
        return QStringLiteral("The report is not a JSON object");
    static const char *const textKeys[] = {"app_id", "app_name", "app_version", "installed_version", "package_id",
                                           "description", "occurred_at_local", "occurred_at", "utc_offset",
                                           "device_pin", "device_model", "device_number", "client"};
    for (const char *key : textKeys) {
        if (!isType(*report, key, QMetaType::QString))
            return QStringLiteral("%1 must be a text").arg(QLatin1String(key));
    }
    // Leading and trailing spaces do not count: "   too short   " trims to 9 characters and is
    // refused.
    if (json::text(report->value(QStringLiteral("description"))).trimmed().size() < kMinDescriptionChars)
        return QStringLiteral("Please describe the problem (at least a sentence)");
    if (!isType(*report, "has_bundle", QMetaType::Bool) || !isNumber(*report, "bundle_bytes"))
        return QStringLiteral("has_bundle must be true or false and bundle_bytes a number");
    if (!isType(*report, "bundle_files", QMetaType::QVariantList))
        return QStringLiteral("bundle_files must be a list");
    // After the type check, an absent bundle_files converts to an empty list and the loop passes.
    for (const QVariant &name : report->value(QStringLiteral("bundle_files")).toList()) {
        if (name.typeId() != QMetaType::QString)
            return QStringLiteral("bundle_files must list texts");
    }
    return QString();
}

void createIssue(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                 const Listener &listener)
{
    const QByteArray body = QByteArray::fromStdString(req.body);
    // The size cap is applied to the raw body before parsing, so oversized reports never reach the
    // JSON parser.
    if (body.size() > kMaxReportBytes) {
        sendJsonError(req, res, 413, "too_large", QStringLiteral("The report is too large"), context.faults);
        return;
    }
    QVariantMap report;
    const QString problem = reportProblem(body, &report);
    if (!problem.isEmpty()) {
        sendJsonError(req, res, 400, "invalid_report", problem, context.faults);
        return;
    }
    IssueStore::Created created;
    QString error;
    // has_bundle was already checked to be a bool if present; when it is absent, toBool gives
    // false and no token is issued.
    const bool expectsBundle = report.value(QStringLiteral("has_bundle")).toBool();
    // The stored report is the body bytes as received, not a re-serialised copy of the parsed map.
    if (!context.issues->create(body, expectsBundle, &created, &error)) {
        sendJsonError(req, res, 500, "storage_failed", error, context.faults);
        return;
    }
    QJsonObject answer{{QStringLiteral("id"), created.id}};
    if (expectsBundle) {
        answer.insert(QStringLiteral("upload_token"), QString::fromLatin1(created.uploadToken));
        // The bundle URL uses this listener's origin, so the upload goes to the same origin the
        // report was sent to.
        answer.insert(QStringLiteral("bundle_url"), listener.origin + QStringLiteral("/api/issues/") + created.id + QStringLiteral("/bundle"));
    }
    sendJson(req, res, 201, QJsonDocument(answer).toJson(QJsonDocument::Compact), context.faults);
}

void uploadBundle(const httplib::Request &req, httplib::Response &res, const StoreContext &context)
{
    // With fail-uploads set, every upload gets 413 before the id, token or body is examined.
    if (context.options.failUploads) {
        sendBody(req, res, 413, Body::fromBytes("Request Entity Too Large\n"), "text/plain", context.faults);
        return;
    }
    const QString id = QString::fromStdString(req.matches[1].str());
    const QByteArray zip = QByteArray::fromStdString(req.body);
    const IssueStore::Upload outcome = context.issues->storeBundle(id, headerValue(req, "X-Upload-Token"), zip);
    if (outcome == IssueStore::Upload::Stored) {
        const QJsonObject answer{{QStringLiteral("id"), id}, {QStringLiteral("bytes"), qint64(zip.size())}};
        sendJson(req, res, 200, QJsonDocument(answer).toJson(QJsonDocument::Compact), context.faults);
        return;
    }
    struct Refusal
    {
        IssueStore::Upload outcome;
        int status;
        const char *code;
        const char *message;
    };
    // Each Upload value other than Stored has exactly one row here, so the loop below sends
    // exactly one error.
    static const Refusal refusals[] = {
        {IssueStore::Upload::UnknownIssue, 404, "unknown_issue", "No such report"},
        {IssueStore::Upload::NotExpected, 409, "no_bundle_expected", "This report takes no attachments"},
        {IssueStore::Upload::BadToken, 403, "invalid_upload_token", "Invalid upload token"},
        {IssueStore::Upload::NotZip, 400, "not_a_zip", "The attachments are not a zip archive"},
        {IssueStore::Upload::AlreadyStored, 409, "already_uploaded", "The attachments were already received"},
        {IssueStore::Upload::WriteFailed, 500, "storage_failed", "The attachments could not be stored"},
    };
    for (const Refusal &refusal : refusals) {
        if (refusal.outcome == outcome)
            sendJsonError(req, res, refusal.status, refusal.code, QString::fromLatin1(refusal.message), context.faults);
    }
}
} // namespace

void addIssueRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener)
{
    server.Post("/api/issues", [&context, listener](const httplib::Request &req, httplib::Response &res) {
        createIssue(req, res, context, listener);
    });
    // The id segment only excludes slashes; storeBundle answers UnknownIssue for anything that is
    // not a DEV- number with a stored report.
    server.Post("/api/issues/([^/]*)/bundle", [&context](const httplib::Request &req, httplib::Response &res) {
        uploadBundle(req, res, context);
    });
}
