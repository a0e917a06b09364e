/*
 * Builds the create request as JSON text by hand. String members go through jsonField, which
 * escapes each value and leaves a trailing comma. The boolean, the number and the array of bundle
 * file names are written after them and close the object.
 */
#include "issues/createbody.h"

#include "issues/issuetext.h"
#include "platform/programversion.h"

namespace {
void jsonField(QString &body, const QString &name, const QString &value)
{
    // Every string member ends with a comma, and the next member is written without a leading one.
    body += QLatin1Char('"') + name + QStringLiteral("\":\"") + issuetext::jsonEscape(value)
            + QStringLiteral("\",");
}

QString arg(const QVariantMap &args, const char *key)
{
    return args.value(QLatin1String(key)).toString();
}
} // namespace

QByteArray issueCreateBody(const QVariantMap &args, const IssueContext &context)
{
    const QString occurredAt = arg(args, "occurredAt");
    QString body = QStringLiteral("{");
    jsonField(body, QStringLiteral("app_id"), arg(args, "appId"));
    jsonField(body, QStringLiteral("app_name"), arg(args, "appName"));
    jsonField(body, QStringLiteral("app_version"), arg(args, "appVersion"));
    jsonField(body, QStringLiteral("installed_version"), arg(args, "installedVersion"));
    jsonField(body, QStringLiteral("package_id"), arg(args, "packageId"));
    jsonField(body, QStringLiteral("description"), arg(args, "description"));
    jsonField(body, QStringLiteral("occurred_at_local"), occurredAt);
    // occurred_at is the typed time in ISO 8601 form with the device's offset appended. If the
    // text cannot be read, it falls back to the current time, while occurred_at_local keeps the
    // raw text.
    jsonField(body, QStringLiteral("occurred_at"), issuetext::toIso8601(occurredAt, context.offsetSeconds));
    jsonField(body, QStringLiteral("utc_offset"), issuetext::offsetLabel(context.offsetSeconds));
    jsonField(body, QStringLiteral("device_pin"), context.devicePin);
    jsonField(body, QStringLiteral("device_model"), context.deviceModelName);
    jsonField(body, QStringLiteral("device_number"), context.deviceModelNumber);
    jsonField(body, QStringLiteral("client"),
              QStringLiteral("Kestrova/%1.%2").arg(QLatin1String(kProgramVersion)).arg(kProgramBuild));
    // has_bundle has no leading comma because the last jsonField already wrote one. Any member
    // added between them must keep that pattern.
    body += QStringLiteral("\"has_bundle\":") + (context.hasBundle ? QLatin1String("true") : QLatin1String("false"));
    body += QStringLiteral(",\"bundle_bytes\":") + QString::number(context.bundleBytes);
    body += QStringLiteral(",\"bundle_files\":[");
    // A separator goes before every element after the first, so an empty list gives [].
    for (int i = 0; i < context.bundleFiles.size(); ++i) {
        if (i > 0)
            body += QLatin1Char(',');
        body += QLatin1Char('"') + issuetext::jsonEscape(context.bundleFiles.at(i)) + QLatin1Char('"');
    }
    body += QStringLiteral("]}");
    return body.toUtf8();
}
