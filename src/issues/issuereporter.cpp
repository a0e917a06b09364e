// The exchanges with the store's server (creating the issue, uploading its
// bundle, fetching the log map) and the progress properties of a report.
#include "issues/issuereporter.h"

#include "catalog/catalog.h"
#include "diag/applog.h"
#include "installed/installedapps.h"
#include "issues/createbody.h"
#include "issues/issuetext.h"
#include "platform/deviceinfo.h"
#include "platform/jsondataaccess.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

namespace {
// These are whole header lines in the "Name: value" form that is passed to the client.
const QString kUserAgent = QStringLiteral("User-Agent: FernquarryKestrova/1.0 (BB10)");
const QString kAcceptJson = QStringLiteral("Accept: application/json");

// Enough of a URL to tell where a request went, without any credentials in
// its user part or query.
QString loggableUrl(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
} // namespace

IssueReporter::IssueReporter(Catalog *catalog, InstalledApps *installedApps, QObject *parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_installedApps(installedApps)
    , m_client(new HttpsClient(this))
{
    // One client carries the log-map fetch, the create and the upload, so m_kind tells
    // onHttpFinished which answer has arrived.
    connect(m_client, &HttpsClient::finished, this, &IssueReporter::onHttpFinished);
    connect(m_client, &HttpsClient::progress, this, &IssueReporter::onHttpProgress);
}

void IssueReporter::setDevicePin(const QString &pin)
{
    m_devicePin = normalizeDevicePin(pin);
}

QString IssueReporter::baseUrl() const
{
    // Without a catalog the base URL is empty, which submit refuses and refreshLogMap skips.
    return m_catalog ? m_catalog->baseUrl() : QString();
}

bool IssueReporter::submit(const QVariantMap &args)
{
    // The checks run in order before any state changes. Each refusal sets error and returns false
    // without emitting finished.
    if (m_busy) {
        setError(QStringLiteral("A report is already being sent"));
        return false;
    }
    // The client can be busy with a log-map fetch, which does not set busy.
    if (m_client->busy()) {
        setError(QStringLiteral("Network is busy - try again"));
        return false;
    }
    const QString description = args.value(QStringLiteral("description")).toString().trimmed();
    // The length is counted after trimming, so nine letters padded with spaces are still refused.
    if (description.size() < 10) {
        setError(QStringLiteral("Please describe the problem (at least a sentence)"));
        return false;
    }
    if (baseUrl().isEmpty()) {
        setError(QStringLiteral("No server configured"));
        return false;
    }

    setError(QString());
    m_args = args;
    // The create request sends the trimmed description, not the typed one.
    m_args.insert(QStringLiteral("description"), description);
    if (m_installedApps) {
        // The version and path come from the package on disk and override any installedVersion
        // passed in args. Without InstalledApps, the passed value stays.
        const QVariantMap bar = m_installedApps->barOnDisk(args.value(QStringLiteral("packageId")).toString());
        m_args.insert(QStringLiteral("installedVersion"), bar.value(QStringLiteral("version")).toString());
        m_args.insert(QStringLiteral("barPath"), bar.value(QStringLiteral("path")).toString());
    }

    // A failure before the server answers reports an empty issue id in finished().
    m_lastIssueId.clear();
    setBusy(true);
    setProgress(2);
    setPhase(QStringLiteral("packaging"));
    setStatus(QStringLiteral("Packaging report..."));

    // Logs are included when the key is absent.
    const bool includeLogs = args.value(QStringLiteral("includeLogs"), true).toBool();
    m_bundlePath.clear();
    m_bundleSize = 0;
    QStringList bundleFiles;
    // Without logs or attachments, no bundle is built: the issue is created with has_bundle false
    // and no upload follows.
    if (includeLogs || !m_attachments.items().isEmpty()) {
        m_bundlePath = buildBundle(args.value(QStringLiteral("appId")).toString(), m_args, &bundleFiles);
        // Error was cleared above, so a non-empty error here was set while building. Because this
        // goes through fail(), finished(false) is emitted even though submit returns false.
        if (m_bundlePath.isEmpty()) {
            fail(m_error.isEmpty() ? QStringLiteral("Could not package the report") : m_error);
            return false;
        }
    }
    // The entry names travel in m_args so that startCreate can put them into bundle_files.
    m_args.insert(QStringLiteral("bundleFiles"), bundleFiles);
    // Progress reads 2 while packaging, 15 once packed, 25 when the issue exists, and then 25 to
    // 100 during the upload.
    setProgress(15);
    startCreate();
    return true;
}

void IssueReporter::startCreate()
{
    m_kind = RequestKind::Creating;
    setPhase(QStringLiteral("submitting"));
    setStatus(QStringLiteral("Sending report..."));

    IssueContext context;
    // The offset is read at sending time and used for both occurred_at and utc_offset.
    context.offsetSeconds = issuetext::localOffsetSeconds();
    context.devicePin = m_devicePin;
    context.deviceModelName = deviceinfo::modelName();
    context.deviceModelNumber = deviceinfo::modelNumber();
    context.hasBundle = !m_bundlePath.isEmpty();
    context.bundleBytes = m_bundleSize;
    context.bundleFiles = m_args.value(QStringLiteral("bundleFiles")).toStringList();

    QStringList headers = {kUserAgent, QStringLiteral("Content-Type: application/json"), kAcceptJson};
    if (!m_devicePin.isEmpty())
        headers.append(QStringLiteral("X-BB-PIN: ") + m_devicePin);
    const QString url = baseUrl() + QStringLiteral("/api/issues");
    appLog(QStringLiteral("issue create POST %1 bundle=%2").arg(url, QString::number(m_bundleSize)));
    m_client->postJson(url, issueCreateBody(m_args, context), headers);
}

void IssueReporter::startUpload()
{
    m_kind = RequestKind::Uploading;
    setPhase(QStringLiteral("uploading"));
    setStatus(QStringLiteral("Uploading %1...").arg(issuetext::formatBytes(m_bundleSize)));

    // The upload token from the create answer goes only into this header and never into the log
    // line below.
    QStringList headers = {kUserAgent, QStringLiteral("Content-Type: application/zip"), kAcceptJson,
                           QStringLiteral("X-Upload-Token: ") + m_uploadToken};
    if (!m_devicePin.isEmpty())
        headers.append(QStringLiteral("X-BB-PIN: ") + m_devicePin);
    // One arg() call: a percent escape in the URL must not be taken for a placeholder.
    appLog(QStringLiteral("issue %1 upload POST %2 bytes=%3")
               .arg(m_lastIssueId, loggableUrl(m_bundleUrl), QString::number(m_bundleSize)));
    // The bundle stays on disk during the upload and is removed in succeed().
    m_client->upload(m_bundleUrl, m_bundlePath, headers);
}

void IssueReporter::onHttpFinished(int statusCode, const QByteArray &body, const QString &errorString,
                                   const HttpHeaders &)
{
    // The log-map fetch has its own handler and must never reach fail() or the report state.
    if (m_kind == RequestKind::LogMapFetch) {
        onLogMapFetched(statusCode, body, errorString);
        return;
    }
    // An answer that arrives while idle is ignored.
    if (m_kind == RequestKind::Idle)
        return;
    // A transport error fails the report whatever the status code.
    if (!errorString.isEmpty()) {
        fail(errorString);
        return;
    }
    QVariantMap answer;
    json::parseObject(body, &answer);
    // Any 2xx status counts as success. The body is parsed in every case so that the server's
    // error message can be shown.
    const bool success = statusCode >= 200 && statusCode <= 299;
    if (m_kind == RequestKind::Creating)
        onCreateAnswered(success, statusCode, answer);
    else
        onUploadAnswered(success, statusCode, answer);
}

void IssueReporter::onCreateAnswered(bool success, int statusCode, const QVariantMap &answer)
{
    // The server's error text is preferred; otherwise the code is shown, as in "Server refused the
    // report (HTTP 503)".
    if (!success) {
        const QString message = json::text(answer.value(QStringLiteral("error")));
        fail(message.isEmpty() ? QStringLiteral("Server refused the report (HTTP %1)").arg(statusCode) : message);
        return;
    }
    m_lastIssueId = json::text(answer.value(QStringLiteral("id")));
    m_uploadToken = json::text(answer.value(QStringLiteral("upload_token")));
    m_bundleUrl = json::text(answer.value(QStringLiteral("bundle_url")));
    // Only the id is required. Without a token or bundle URL, the report succeeds with no upload.
    if (m_lastIssueId.isEmpty()) {
        fail(QStringLiteral("Server did not return a report id"));
        return;
    }
    // This tells the screens that lastIssueId now holds the new id.
    emit finishedChanged();
    setProgress(25);
    const bool canUpload = !m_bundlePath.isEmpty() && !m_bundleUrl.isEmpty() && !m_uploadToken.isEmpty();
    appLog(QStringLiteral("issue created id=%1 upload=%2").arg(m_lastIssueId, canUpload ? "yes" : "no"));
    if (canUpload)
        startUpload();
    else
        succeed();
}

void IssueReporter::onUploadAnswered(bool success, int statusCode, const QVariantMap &answer)
{
    if (success) {
        succeed();
        return;
    }
    QString reason = json::text(answer.value(QStringLiteral("error")));
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP %1").arg(statusCode);
    // The issue already exists on the server, so the message names its id next to the upload
    // failure.
    fail(QStringLiteral("Report %1 was sent, but the attachments failed: %2").arg(m_lastIssueId, reason));
}

void IssueReporter::onHttpProgress(qint64 done, qint64 total, const QString &)
{
    // This maps the upload onto 25..100. Halfway through, done * 75 / total is 37, so progress
    // reads 62. Multiplying before dividing keeps the integer result exact enough.
    if (m_kind == RequestKind::Uploading && total > 0)
        setProgress(int(25 + done * 75 / total));
}

void IssueReporter::succeed()
{
    m_kind = RequestKind::Idle;
    // The bundle file is deleted only on success.
    if (!m_bundlePath.isEmpty())
        QFile::remove(m_bundlePath);
    m_bundlePath.clear();
    setBusy(false);
    setProgress(100);
    setPhase(QStringLiteral("done"));
    setError(QString());
    setStatus(QStringLiteral("Report sent. Reference %1").arg(m_lastIssueId));
    appLog(QStringLiteral("issue report sent id=%1").arg(m_lastIssueId));
    emit finished(true, m_status, m_lastIssueId);
}

void IssueReporter::fail(const QString &message)
{
    // m_kind and busy are cleared before finished is emitted, so a slot that reacts to it can
    // submit again.
    m_kind = RequestKind::Idle;
    setBusy(false);
    setPhase(QStringLiteral("failed"));
    setError(message);
    setStatus(message);
    appLog(QStringLiteral("ERROR: issue report failed: %1").arg(message));
    emit finished(false, message, m_lastIssueId);
}

void IssueReporter::reset()
{
    // A report in flight keeps its bundle path, token and URL.
    if (m_busy)
        return;
    m_kind = RequestKind::Idle;
    m_args.clear();
    m_bundlePath.clear();
    m_uploadToken.clear();
    m_bundleUrl.clear();
    m_bundleSize = 0;
    m_lastIssueId.clear();
    setProgress(0);
    setPhase(QStringLiteral("idle"));
    setStatus(QString());
    setError(QString());
    // This also tells the screens that lastIssueId is now empty.
    emit finishedChanged();
}

void IssueReporter::refreshLogMap()
{
    // The local map is loaded first, so a map is available even when the fetch below is skipped or
    // fails.
    m_logMap.load();
    // The fetch is skipped while a report is being sent or the shared client is in use.
    if (m_busy || m_client->busy() || baseUrl().isEmpty())
        return;
    m_kind = RequestKind::LogMapFetch;
    m_client->get(baseUrl() + QStringLiteral("/support/log-map.json"),
                  {kUserAgent, kAcceptJson});
}

void IssueReporter::onLogMapFetched(int statusCode, const QByteArray &body, const QString &errorString)
{
    m_kind = RequestKind::Idle;
    // Only HTTP 200 is applied. On any other status the map loaded above stays in use.
    if (!errorString.isEmpty() || statusCode != 200) {
        qDebug() << "IssueReporter: log map fetch failed" << statusCode << errorString;
        return;
    }
    m_logMap.applyJson(body, true);
}

QString IssueReporter::localTimePrefill() const
{
    return issuetext::localTimePrefill();
}

QString IssueReporter::localOffsetLabel() const
{
    return issuetext::localOffsetLabel();
}

void IssueReporter::setBusy(bool busy)
{
    // Each setter emits its signal only when the stored value actually changes.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void IssueReporter::setProgress(int progress)
{
    // Values outside 0..100 are clamped before the comparison.
    progress = qBound(0, progress, 100);
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void IssueReporter::setPhase(const QString &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void IssueReporter::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void IssueReporter::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}
