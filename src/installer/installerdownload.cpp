// The download stage: a tap becomes a job, a ticket is fetched when the URL
// needs one, and the package is downloaded into the shared downloads folder.
#include "installer/installer.h"

#include "catalog/catalog.h"
#include "installer/backgroundremove.h"
#include "net/pinsig.h"
#include "net/socks10808.h"
#include "platform/jsondataaccess.h"

#include <QDebug>
#include <QFileInfo>

namespace {
// Sent on both the ticket and the file request.
const QString kUserAgent = QStringLiteral("User-Agent: FernquarryKestrova/1.0 (BB10)");

// Only 200..299 count; any other status reaching here fails the job.
bool isOk(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}
} // namespace

// Checks run from cheapest to dearest: catalog present, non-blank id, not in flight, then the
// catalog entry. An in-flight id is only logged; later refusals record a Failed job so the screens
// show the reason, and emit finished(false, ...).
void Installer::enqueueInstall(const QString &appId)
{
    qDebug() << "Installer::enqueueInstall" << appId;
    if (!m_catalog) {
        appendLog(QStringLiteral("ERROR: no catalog"));
        return;
    }
    const QString id = appId.trimmed();
    if (id.isEmpty())
        return;
    if (!canEnqueue(id)) {
        appendLog(QStringLiteral("Already queued/active: %1 (%2)").arg(id, stateFor(id)));
        return;
    }
    // The counters restart only when no batch is running, so an app added mid-batch joins the
    // current totals.
    if (!busy()) {
        m_installedCount = 0;
        m_failedCount = 0;
    }

    const QVariantMap app = m_catalog->appById(id);
    if (app.isEmpty()) {
        setJobState(id, Failed, 0, QStringLiteral("Unknown app (refresh catalog)"));
        appendLog(QStringLiteral("ERROR: unknown app id ") + id);
        emit finished(false, QStringLiteral("Unknown app id: ") + id);
        return;
    }
    const QString packageId = json::text(app.value(QStringLiteral("package_id")));
    const QString fileName = json::text(app.value(QStringLiteral("filename")));
    // The block happens before anything is downloaded.
    if (isKestrovaBar(fileName, packageId)) {
        setJobState(id, Failed, 0, selfInstallBlockedMessage());
        appendLog(selfInstallBlockedMessage());
        emit finished(false, selfInstallBlockedMessage());
        return;
    }
    const QString url = m_catalog->downloadUrlFor(id);
    if (url.isEmpty()) {
        setJobState(id, Failed, 0, QStringLiteral("No download URL"));
        emit finished(false, QStringLiteral("No download URL"));
        return;
    }

    Job &job = jobRef(id);
    // The whole record is reset, so a retried Failed job keeps no barPath, progress or message
    // from its last run.
    job = Job();
    job.appId = id;
    job.name = json::text(app.value(QStringLiteral("name")));
    job.packageId = packageId;
    job.version = json::text(app.value(QStringLiteral("version")));
    job.buildId = int(json::integer(app.value(QStringLiteral("build_id"))));
    job.fileName = fileName;
    job.url = url;
    job.sha256 = json::text(app.value(QStringLiteral("sha256")));
    job.sizeBytes = json::integer(app.value(QStringLiteral("size_bytes")));
    // A catalog filename "sub/app.bar" gives the downloads folder plus "/app.bar"; a blank one
    // gives the id plus ".bar".
    job.barPath = downloadDir() + QLatin1Char('/') + packageFileName(id, fileName);
    job.state = QueuedDownload;
    job.progress = 0;
    job.message = QStringLiteral("Queued for download");

    // The check keeps the queue free of duplicates even if the id is still listed.
    if (!m_downloadQueue.contains(id))
        m_downloadQueue.append(id);
    appendLog(QStringLiteral("Queued download: %1").arg(displayName(id)));
    emitJobUpdate();
    // Both queues are pumped; this job starts at once only if the download slot is free.
    pumpDownloadQueue();
    pumpInstallQueue();
}

void Installer::startDownload(const QString &id)
{
    // A job without a URL fails before taking the slot, and the queue moves on.
    if (jobRef(id).url.isEmpty()) {
        setJobState(id, Failed, 0, QStringLiteral("Missing URL"));
        pumpDownloadQueue();
        return;
    }
    m_activeDownload = id;
    // Each download starts on local time with its one ticket retry unused.
    m_serverTimeOverride = 0;
    m_ticketRetries = 0;
    setJobState(id, Downloading, 0, QString());

    // The server choice may have changed since the job was queued.
    const QString url = m_catalog ? m_catalog->downloadUrlFor(id) : QString();
    // An empty refreshed URL keeps the queued one.
    if (!url.isEmpty())
        jobRef(id).url = url;

    if (urlNeedsDownloadTicket(jobRef(id).url))
        requestDownloadTicket(id);
    else
        startBarFileDownload(id, jobRef(id).url);
}

void Installer::requestDownloadTicket(const QString &id)
{
    // Set before the request so onDownloadFinished sends the reply to onTicketFinished.
    m_phase = DownloadPhase::Ticket;
    jobRef(id).message = QStringLiteral("Requesting download...");
    emitJobUpdate();
    const QString url = jobRef(id).url;
    appendLog(QStringLiteral("TICKET %1").arg(url));

    QStringList headers{kUserAgent, QStringLiteral("Accept: application/json")};
    addPinAuthHeaders(headers, QStringLiteral("GET"), url);
    // The request still goes out without a PIN; only a warning is logged.
    if (effectivePin().isEmpty())
        appendLog(QStringLiteral("WARN: no device PIN for download ticket"));
    m_client->get(url, headers);
    updateGlobalStatus();
}

QString Installer::effectivePin() const
{
    // A PIN set on the installer wins; with no catalog the empty own PIN is returned.
    if (!m_devicePin.isEmpty() || !m_catalog)
        return m_devicePin;
    return m_catalog->devicePin();
}

void Installer::addPinAuthHeaders(QStringList &headers, const QString &method, const QString &url) const
{
    const QString pin = effectivePin();
    if (pin.isEmpty())
        return;
    headers.append(QStringLiteral("X-BB-PIN: ") + pin);
    if (urlNeedsPinSig(url)) {
        // After a clock-skew reply the server's time stands in for the local clock.
        const qint64 now = m_serverTimeOverride > 0 ? m_serverTimeOverride : pinSigUnixNow();
        headers.append(pinSigHeaders(pin, method, url, now));
    }
}

void Installer::startBarFileDownload(const QString &id, const QString &url)
{
    // Phase File, so the next finished signal is handled as the package download.
    m_phase = DownloadPhase::File;
    setJobState(id, Downloading, 0, QStringLiteral("Starting download..."));
    const QString barPath = jobRef(id).barPath;
    appendLog(QStringLiteral("GET %1%2").arg(url, socks10808_is_up() ? QStringLiteral("  [V2Ray SOCKS5]") : QString()));
    appendLog(QStringLiteral("-> %1").arg(barPath));
    // Every attempt starts from an empty file.
    removeFileInBackground(barPath);

    QStringList headers{kUserAgent, QStringLiteral("Accept: application/octet-stream,*/*")};
    addPinAuthHeaders(headers, QStringLiteral("GET"), url);
    m_client->download(url, barPath, QByteArray(), headers);
    updateGlobalStatus();
}

void Installer::onDownloadProgress(qint64 done, qint64 total, const QString &phase)
{
    Q_UNUSED(phase);
    // Progress arriving when no download is active is dropped.
    if (m_activeDownload.isEmpty())
        return;
    Job &job = jobRef(m_activeDownload);
    // The server's total first, the catalog size next.
    const qint64 expected = total > 0 ? total : job.sizeBytes;
    job.state = Downloading;
    // The qint64 product keeps large files from overflowing: 30 MB of 60 MB gives 40, and an
    // overshoot is capped at 80.
    job.progress = expected > 0 ? int(qMin<qint64>(done * 80 / expected, 80)) : 0;
    job.message = expected > 0 ? QStringLiteral("Download %1 / %2").arg(formatBytes(done), formatBytes(expected))
                               : QStringLiteral("Download %1").arg(formatBytes(done));
    // The screens follow progress through the status line and progressFor.
    updateGlobalStatus();
}

void Installer::onDownloadFinished(int statusCode, const QByteArray &body, const QString &errorString,
                                   const HttpHeaders &headers)
{
    const QString id = m_activeDownload;
    // A reply with no active download only resets the phase and lets the queue proceed.
    if (id.isEmpty()) {
        m_phase = DownloadPhase::File;
        pumpDownloadQueue();
        return;
    }
    // The phase goes back to File before handling, so a retry sets Ticket again; the slot stays
    // held through the ticket step.
    if (m_phase == DownloadPhase::Ticket) {
        m_phase = DownloadPhase::File;
        onTicketFinished(id, statusCode, body, errorString, headers);
    } else {
        // The slot is freed before the outcome is handled, so the pumps inside can start the next
        // download.
        m_activeDownload.clear();
        onBarFileFinished(id, statusCode, errorString);
    }
}

void Installer::onTicketFinished(const QString &id, int statusCode, const QByteArray &body,
                                 const QString &errorString, const HttpHeaders &headers)
{
    // The slot is freed before failBatchJob, whose pump can then reuse it.
    if (!errorString.isEmpty()) {
        m_activeDownload.clear();
        appendLog(QStringLiteral("ERROR: ") + errorString);
        failBatchJob(id, QStringLiteral("Download failed: ") + errorString);
        return;
    }
    QVariantMap answer;
    const bool parsed = json::parseObject(body, &answer);
    if (statusCode == 403) {
        // The server time comes from JSON server_now, else from the x-server-now header.
        qint64 serverNow = json::integer(answer.value(QStringLiteral("server_now")));
        if (serverNow <= 0)
            serverNow = headers.value(QStringLiteral("x-server-now")).trimmed().toLongLong();
        // Only a first-try clock_skew with a usable server time gets a retry signed with that
        // time; any other 403 fails the job.
        if (json::text(answer.value(QStringLiteral("error"))) == QLatin1String("clock_skew") && m_ticketRetries == 0
            && serverNow > 0) {
            m_serverTimeOverride = serverNow;
            m_ticketRetries = 1;
            appendLog(QStringLiteral("Ticket clock skew — retry with server time"));
            requestDownloadTicket(id);
            return;
        }
        m_activeDownload.clear();
        appendLog(QStringLiteral("Download not authorized"));
        failBatchJob(id, QStringLiteral("Download not authorized"));
        return;
    }
    // A 2xx reply's url, passed through the catalog's API rewrite, becomes the file download, and
    // the slot stays with this job.
    if (isOk(statusCode)) {
        // JSON that does not parse counts as a missing url.
        const QString url = parsed ? json::text(answer.value(QStringLiteral("url"))) : QString();
        if (url.isEmpty()) {
            m_activeDownload.clear();
            appendLog(QStringLiteral("ERROR: ticket JSON has no url"));
            failBatchJob(id, QStringLiteral("Download ticket missing url"));
            return;
        }
        appendLog(QStringLiteral("Ticket OK — fetching BAR"));
        startBarFileDownload(id, m_catalog ? m_catalog->rewriteApiUrl(url) : url);
        return;
    }
    // Any other status, such as 404 or 500, fails with its code.
    m_activeDownload.clear();
    failBatchJob(id, QStringLiteral("HTTP %1").arg(statusCode));
}

void Installer::onBarFileFinished(const QString &id, int statusCode, const QString &errorString)
{
    if (!errorString.isEmpty()) {
        appendLog(QStringLiteral("ERROR: ") + errorString);
        failBatchJob(id, QStringLiteral("Download failed: ") + errorString);
        return;
    }
    if (!isOk(statusCode)) {
        failBatchJob(id, QStringLiteral("HTTP %1").arg(statusCode));
        return;
    }
    // A success status still needs the file on disk.
    const QFileInfo file(jobRef(id).barPath);
    if (!file.exists()) {
        failBatchJob(id, QStringLiteral("Download missing on disk"));
        return;
    }
    appendLog(QStringLiteral("Downloaded %1 (%2 bytes)").arg(jobRef(id).name).arg(file.size()));
    // Verification starts first; the pumps then fill the already empty download slot with the next
    // id.
    beginVerify(id);
    pumpDownloadQueue();
    pumpInstallQueue();
}

void Installer::failBatchJob(const QString &id, const QString &message)
{
    setJobState(id, Failed, -1, message);
    ++m_failedCount;
    pumpDownloadQueue();
    pumpInstallQueue();
    // Runs after both pumps, so the idle check sees any job they have just started.
    maybeEmitQueueIdle();
}
