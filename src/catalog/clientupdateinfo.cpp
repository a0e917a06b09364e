/*
 * Parses a store-latest document and returns the version text to show when its build number is
 * above the running kProgramBuild, or an empty string otherwise, including when parsing fails.
 */
#include "catalog/clientupdateinfo.h"

#include "platform/jsondataaccess.h"
#include "platform/programversion.h"

QString newerClientVersion(const QByteArray &document)
{
    QVariantMap doc;
    if (!json::parseObject(json::withoutBom(document), &doc))
        return QString();
    qint64 build = json::integer(doc.value(QStringLiteral("build_id")));
    QString full = json::text(doc.value(QStringLiteral("full_version"))).trimmed();
    if (build < 1 && full.contains(QLatin1Char('.'))) {
        bool isNumber = false;
        const qint64 fromText = full.section(QLatin1Char('.'), -1).toLongLong(&isNumber);
        if (isNumber)
            build = fromText;
    }
    if (build <= kProgramBuild)
        return QString();
    // Without full_version, version_number "2.1" and build 57 give "2.1.57", or just "57" when
    // version_number is empty.
    if (full.isEmpty()) {
        const QString version = json::text(doc.value(QStringLiteral("version_number")));
        full = version.isEmpty() ? QString::number(build) : version + QLatin1Char('.') + QString::number(build);
    }
    return full;
}
