// The evidence side of the reporter: the log files of an app, the
// attachment list and the bundle.
#include "issues/issuereporter.h"

#include "app/applicationui.h"
#include "installed/installedapps.h"
#include "issues/bundlewriter.h"
#include "issues/issuetext.h"
#include "issues/logfiles.h"
#include "platform/deviceinfo.h"
#include "platform/devicepaths.h"

#include <QDir>

QString IssueReporter::bundleDir()
{
    // The folder is created on every call, so the bundle can be written into it right away.
    const QString dir = appHomePath() + QStringLiteral("/issue-reports");
    QDir().mkpath(dir);
    return dir;
}

QVariantList IssueReporter::logFilesFor(const QString &appId)
{
    // The map is loaded on first use, even for an empty app id; later calls to load return at
    // once.
    m_logMap.load();
    // Without an app id there are no patterns to match, so there are no files.
    if (appId.isEmpty())
        return QVariantList();
    return logFilesMatching(m_logMap.patternsFor(appId));
}

QString IssueReporter::logSizeLabelFor(const QString &appId)
{
    return logSizeLabel(logFilesFor(appId));
}

bool IssueReporter::addAttachment(const QString &path)
{
    QString error;
    const bool added = m_attachments.add(path, &error);
    // add's error text goes to setError on success too, replacing any earlier message.
    setError(error);
    if (added)
        emit attachmentsChanged();
    return added;
}

void IssueReporter::removeAttachment(int index)
{
    // The signal fires only when removeAt reports that the list changed; an index out of range is
    // left to removeAt.
    if (m_attachments.removeAt(index))
        emit attachmentsChanged();
}

void IssueReporter::clearAttachments()
{
    // As with removal, the signal fires only when clear reports that there was something to clear.
    if (m_attachments.clear())
        emit attachmentsChanged();
}

QString IssueReporter::buildBundle(const QString &appId, const QVariantMap &args, QStringList *included)
{
    // Reads one text value of args by key; a missing key gives an empty string.
    const auto text = [&args](const char *key) { return args.value(QLatin1String(key)).toString(); };
    ReportFacts facts;
    facts.appId = appId;
    facts.appName = text("appName");
    facts.appVersion = text("appVersion");
    facts.installedVersion = text("installedVersion");
    facts.barPath = text("barPath");
    facts.packageId = text("packageId");
    facts.occurredAt = text("occurredAt");
    facts.description = text("description");
    facts.submittedAt = QDateTime::currentDateTime();
    facts.offsetLabel = issuetext::localOffsetLabel();
    facts.devicePin = m_devicePin;
    facts.deviceModelName = deviceinfo::modelName();
    facts.deviceModelNumber = deviceinfo::modelNumber();
    // Without the installed-apps service, the store's own package version and path stay empty, and
    // the report text then leaves out those lines.
    if (m_installedApps) {
        const QVariantMap ownBar = m_installedApps->barOnDisk(QLatin1String(ApplicationUI::kPackageId));
        facts.storeBarVersion = ownBar.value(QStringLiteral("version")).toString();
        facts.storeBarPath = ownBar.value(QStringLiteral("path")).toString();
    }

    // Logs are included unless args sets includeLogs to false; when they are left out, writeBundle
    // gets an empty file list.
    const bool includeLogs = args.value(QStringLiteral("includeLogs"), true).toBool();
    const Bundle bundle = writeBundle(bundleDir() + QStringLiteral("/report.zip"),
                                      includeLogs ? logFilesFor(appId) : QVariantList(),
                                      m_attachments.items(), facts);
    // An empty path marks failure: the bundle's error goes to setError, and included and
    // m_bundleSize keep their old values.
    if (bundle.path.isEmpty()) {
        setError(bundle.error);
        return QString();
    }
    m_bundleSize = bundle.size;
    *included = bundle.included;
    return bundle.path;
}
