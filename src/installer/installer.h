/*
 * Declares the installer that carries each app, from a catalog tap or a local file, through
 * download, SHA-256 check and install, with one Job record per id in m_jobs. Ids wait in
 * m_downloadQueue for the single active download; a finished download goes to beginVerify, and
 * installs wait in m_installQueue for the single active install. One HTTPS client serves both the
 * ticket request and the file download, so the active download id is one string and m_phase tells
 * its replies apart. Screens read the properties and per-id lookups, refreshed by the change
 * signals.
 */
#pragma once

#include "installer/installeroptions.h"
#include "net/httpsclient.h"

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <memory>

class Catalog;
class InstalledApps;
struct VerifyReplyTarget;

// Turns install requests into jobs: one package download and one install at
// a time, the rest waiting in two queues, with a per-app job record the
// screens poll. Main thread only; the SHA-256 check runs on the global pool.
class Installer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString logText READ logText NOTIFY logTextChanged)
    Q_PROPERTY(int downloadQueueDepth READ downloadQueueDepth NOTIFY queuesChanged)
    Q_PROPERTY(int installQueueDepth READ installQueueDepth NOTIFY queuesChanged)
    Q_PROPERTY(QString activeDownloadId READ activeDownloadId NOTIFY queuesChanged)
    Q_PROPERTY(QString activeInstallId READ activeInstallId NOTIFY queuesChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY queuesChanged)
    Q_PROPERTY(QString queueSummary READ status NOTIFY statusChanged)

public:
    // The order matters: isActiveFor treats QueuedDownload through Installing as in flight by
    // comparing values.
    enum JobState { Idle, QueuedDownload, Downloading, QueuedInstall, Installing, Succeeded, Failed };
    Q_ENUM(JobState)

    struct Job
    {
        QString appId;          // catalog id, or "local:" + file name
        QString name;
        QString packageId;
        QString packageIdToken; // manifest Package-Id of a local package
        QString version;
        int buildId = 0;
        // The catalog file name as given; barPath holds the reduced destination.
        QString fileName;
        // Replaced from the catalog when the download starts, unless the catalog then gives no
        // URL.
        QString url;
        QString sha256;
        // Catalog size, the progress denominator when the server sends no total.
        qint64 sizeBytes = 0;
        // Removed before each download attempt and written again from empty.
        QString barPath;
        JobState state = Idle;
        // During download it runs from 0 to 80.
        int progress = 0;
        QString message;
    };

    // A null catalog makes enqueueInstall log an error and refuse every request.
    Installer(Catalog *catalog, InstalledApps *installed, QObject *parent = nullptr);
    ~Installer() override;

    static QString stateToString(int state);

    // The device PIN: trimmed, upper-cased, a leading "0X" removed.
    void setDevicePin(const QString &pin);
    QString devicePin() const { return m_devicePin; }

    InstallerOptions options() const { return m_options; }
    // The options are copied; a change applies to the next step that reads them, such as the
    // manifest unzip timeout.
    void setOptions(const InstallerOptions &options) { m_options = options; }

    bool busy() const;
    QString status() const { return m_status; }
    QString logText() const { return m_logText; }
    int downloadQueueDepth() const { return m_downloadQueue.size(); }
    int installQueueDepth() const { return m_installQueue.size(); }
    QString activeDownloadId() const { return m_activeDownload; }
    QString activeInstallId() const { return m_activeInstall; }
    int pendingCount() const;

    // Builds a fresh Job from the catalog entry and queues its download; blank ids, ids already in
    // flight, unknown apps, blocked self-install and entries without a URL go no further.
    Q_INVOKABLE void enqueueInstall(const QString &appId);
    // Same as enqueueInstall.
    Q_INVOKABLE void installApp(const QString &appId) { enqueueInstall(appId); }
    Q_INVOKABLE void installLocalBar(const QString &path);

    Q_INVOKABLE QString stateFor(const QString &appId) const;
    Q_INVOKABLE int progressFor(const QString &appId) const;
    Q_INVOKABLE QString messageFor(const QString &appId) const;
    Q_INVOKABLE bool isActiveFor(const QString &appId) const;
    Q_INVOKABLE bool canEnqueue(const QString &appId) const;
    Q_INVOKABLE QVariantList jobsSnapshot() const;
    Q_INVOKABLE bool cancelWaiting(const QString &appId);
    Q_INVOKABLE void retry(const QString &appId);
    Q_INVOKABLE void retryAllFailed();
    Q_INVOKABLE void clearLog();
    Q_INVOKABLE void clearFinished();

    // A copy of one job record (a default job when there is none).
    Job job(const QString &appId) const { return m_jobs.value(appId); }

    // The shared downloads folder, created when missing.
    static QString downloadDir();
    // The catalog file name reduced to a plain name inside the downloads folder.
    static QString packageFileName(const QString &appId, const QString &catalogFileName);
    // A ticket is needed when the URL contains "/download/", in any letter case.
    static bool urlNeedsDownloadTicket(const QString &url);
    // PIN signature headers go on "/download/" and "/bars/" URLs.
    static bool urlNeedsPinSig(const QString &url);
    // From 1 MB up one decimal is shown (1572864 gives "1.5 MB"); kilobytes are truncated (1536
    // gives "1 KB").
    static QString formatBytes(qint64 bytes);

    // enqueueInstall fails the job with selfInstallBlockedMessage when this is true.
    static bool isKestrovaBar(const QString &fileOrPath, const QString &packageId);
    static QString selfInstallBlockedMessage();
    static QString installRootFailHint();

    // META-INF/MANIFEST.MF of a package file read with `unzip -p`; true when a
    // package name was asked for and found. Outputs may be null.
    bool readBarManifest(const QString &path, QString *packageName, QString *applicationName,
                         QString *version, QString *packageId) const;

    static QString normalizeLocalPath(const QString &path);
    static QString localJobId(const QString &path);
    // A local package's job: its file is the user's and never deleted.
    static bool isLocalJobId(const QString &appId);

signals:
    void busyChanged();
    void statusChanged();
    void logTextChanged();
    void queuesChanged();
    void jobsChanged();
    // enqueueInstall emits it with false when a request fails before queuing.
    void finished(bool ok, const QString &message);
    void queueIdle(bool allOk, const QString &message);

private slots:
    // Maps the byte counts to progress 0..80 for the active download.
    void onDownloadProgress(qint64 done, qint64 total, const QString &phase);
    // One handler serves both HTTP requests; m_phase tells a ticket reply from a file download.
    void onDownloadFinished(int statusCode, const QByteArray &body, const QString &errorString,
                            const HttpHeaders &headers);
    void onVerifyFinished(const QString &appId, bool ok, const QString &error);
    void onProcessReadyRead();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void onInstallScriptOvertime();
    void finishMarkInstalled();
    void continueLocalInstall();

private:
    // Ticket while the JSON ticket request is out, File otherwise.
    enum class DownloadPhase { Ticket, File };

    // Job model and queues.
    Job &jobRef(const QString &id);
    void setJobState(const QString &id, JobState state, int progress, const QString &message);
    void emitJobUpdate();
    void updateGlobalStatus();
    void pumpDownloadQueue();
    void pumpInstallQueue();
    void maybeEmitQueueIdle();
    void appendLog(const QString &line);
    void setStatus(const QString &status);
    QString displayName(const QString &id) const;
    bool isWaiting(const QString &id) const;

    // Download stage.
    void startDownload(const QString &id);
    // Sets phase Ticket and sends a GET with PIN headers; the reply returns through
    // onDownloadFinished.
    void requestDownloadTicket(const QString &id);
    // Adds the PIN header and, for URLs that need it, signature headers built with a learned
    // server time when there is one.
    void addPinAuthHeaders(QStringList &headers, const QString &method, const QString &url) const;
    // The installer's own PIN, else the catalog's.
    QString effectivePin() const;
    // Deletes the old file at barPath, then streams the URL into it.
    void startBarFileDownload(const QString &id, const QString &url);
    // A 403 "clock_skew" is retried once with the server's time; a 2xx reply must carry a url.
    void onTicketFinished(const QString &id, int statusCode, const QByteArray &body,
                          const QString &errorString, const HttpHeaders &headers);
    void onBarFileFinished(const QString &id, int statusCode, const QString &errorString);
    // Fails the job, counts it, and pumps both queues so the rest of the batch continues.
    void failBatchJob(const QString &id, const QString &message);

    // Verification and install stage.
    void beginVerify(const QString &id);
    void enqueueInstallStage(const QString &id);
    void startInstall(const QString &id);
    bool ensureBarinstallScript(QString *script, QString *error) const;
    void failInstallStart(const QString &id, const QString &message);
    void failFinishedInstall(const QString &id, bool local, const QString &message);
    void deleteDownloadedBarIfOwned(const QString &id);

    Catalog *m_catalog;
    InstalledApps *m_installed;
    HttpsClient *m_client;
    QProcess *m_process;
    QTimer *m_installTimer;
    bool m_installTimedOut = false;
    InstallerOptions m_options;
    // The destructor clears its back pointer under its mutex.
    std::shared_ptr<VerifyReplyTarget> m_verifyReplies;

    // Kept sorted by id by QMap.
    QMap<QString, Job> m_jobs;
    // Ids waiting for the download slot, in arrival order; enqueueInstall never appends an id
    // twice.
    QStringList m_downloadQueue;
    QStringList m_installQueue;
    QStringList m_verifying;
    // The id whose ticket or file is in flight; empty when the client is free.
    QString m_activeDownload;
    QString m_activeInstall;
    // Batch totals, reset by enqueueInstall only when nothing is busy.
    int m_installedCount = 0;
    int m_failedCount = 0;
    QString m_status;
    QString m_logText;

    QString m_devicePin;
    DownloadPhase m_phase = DownloadPhase::File;
    // Server clock taken from a clock-skew 403; 0 means local time. Reset at each download start.
    qint64 m_serverTimeOverride = 0;
    // At most 1: one clock-skew retry per download.
    int m_ticketRetries = 0;
    QStringList m_pendingLocalPaths;
    QString m_lastInstalledId;
};
