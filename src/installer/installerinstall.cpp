// The install stage: one install script at a time, judged by its exit code;
// a success registers the package and removes the downloaded file.
#include "installer/installer.h"

#include "installed/installedapps.h"
#include "installer/backgroundremove.h"
#include "installer/downloadsfolder.h"

#include <QFileInfo>
#include <csignal>

void Installer::startInstall(const QString &id)
{
    const Job job = jobRef(id);
    if (!QFileInfo::exists(job.barPath)) {
        failInstallStart(id, QStringLiteral("BAR file missing"));
        return;
    }
    // The self-install check runs before the script is touched, so a blocked package starts no
    // process and the queue moves on through failInstallStart.
    if (isKestrovaBar(job.fileName.isEmpty() ? job.barPath : job.fileName, job.packageId)) {
        appendLog(selfInstallBlockedMessage());
        failInstallStart(id, selfInstallBlockedMessage());
        return;
    }
    QString script;
    QString error;
    // A fresh copy of the script is made for each install; if copying fails, only this job fails
    // and the queue pump goes on to the next one.
    if (!ensureBarinstallScript(&script, &error)) {
        failInstallStart(id, error);
        return;
    }

    // Set before start() so that the output, finished and error handlers can find the job, and so
    // that pumpInstallQueue refuses to start a second install while this one is set.
    m_activeInstall = id;
    setJobState(id, Installing, 90, QStringLiteral("Installing..."));
    appendLog(QStringLiteral("Install %1 via barinstall.sh").arg(job.name));
    appendLog(QStringLiteral("script: %1").arg(script));
    appendLog(QStringLiteral("bar: %1").arg(job.barPath));
    // Merged channels let a single readAll() in onProcessReadyRead see both the script's output
    // and its error text.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Reset on every run, so a timeout from an earlier install cannot mark this one as timed out.
    m_installTimedOut = false;
    m_process->start(m_options.shellProgram, {script, job.barPath}, QIODevice::ReadWrite);
    // Stopped in onProcessFinished and on FailedToStart; with the default options it fires after
    // 900000 ms, which is 15 minutes.
    m_installTimer->start(m_options.installScriptMs);
    updateGlobalStatus();
}

// Fails a job before any process exists, counts it for the batch report and hands the queue on.
// The next job is started from inside this call, so a run of bad jobs is worked through in one
// call chain.
void Installer::failInstallStart(const QString &id, const QString &message)
{
    setJobState(id, Failed, -1, message);
    ++m_failedCount;
    pumpInstallQueue();
    maybeEmitQueueIdle();
}

void Installer::onProcessReadyRead()
{
    // Also called directly from onProcessFinished; the data is read even when no install is
    // active, so leftover output is discarded instead of lingering.
    const QByteArray bytes = m_process->readAll();
    if (bytes.isEmpty() || m_activeInstall.isEmpty())
        return;
    const QString text = QString::fromLocal8Bit(bytes).trimmed();
    if (text.isEmpty())
        return;
    appendLog(text);
    Job &job = jobRef(m_activeInstall);
    job.state = Installing;
    // Progress only rises. Install start sets 90, the first output lifts it to 95, and a higher
    // value such as 99 after the success marker is kept.
    job.progress = qMax(job.progress, 95);
    // Each chunk is searched on its own, so a marker split across two reads is not seen; the exit
    // code alone decides success.
    if (text.contains(QLatin1String("result::success"))) {
        job.progress = 99;
        job.message = QStringLiteral("Install success...");
    } else if (text.contains(QLatin1String("Installing"), Qt::CaseInsensitive)) {
        job.message = QStringLiteral("Installing...");
    } else {
        // Any other output becomes the job message, cut to 80 characters.
        job.message = text.left(80);
    }
    // The message reaches the screens through messageFor, the snapshot and the status line.
    updateGlobalStatus();
}

void Installer::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    m_installTimer->stop();
    // The id is taken and cleared first, so the drain below only throws output away and the pumps
    // later on may start the next job.
    const QString id = m_activeInstall;
    m_activeInstall.clear();
    onProcessReadyRead(); // drains what is left; no install is active any more
    // With no tracked job there is nothing to report, and only the install queue is moved on.
    if (id.isEmpty()) {
        pumpInstallQueue();
        return;
    }
    const bool local = isLocalJobId(id);
    // Timeout is tested before exit status because the killed script also ends abnormally; this
    // order decides which message the job shows.
    if (m_installTimedOut) {
        failFinishedInstall(id, local, QStringLiteral("barinstall.sh timed out") + installRootFailHint());
    } else if (status != QProcess::NormalExit) {
        failFinishedInstall(id, local, QStringLiteral("barinstall.sh crashed") + installRootFailHint());
    } else if (exitCode != 0) {
        failFinishedInstall(id, local,
                            QStringLiteral("barinstall exit %1 (need root?)").arg(exitCode) + installRootFailHint());
    } else {
        // finishMarkInstalled takes its id from m_lastInstalledId, so the field must be set just
        // before that call.
        m_lastInstalledId = id;
        finishMarkInstalled();
        setJobState(id, Succeeded, 100, QStringLiteral("Installed"));
        appendLog(QStringLiteral("OK: %1").arg(jobRef(id).name));
        const QString text = QStringLiteral("Installed %1").arg(displayName(id));
        // Local installs are reported at once. Store installs are only counted, and
        // maybeEmitQueueIdle reports them together once all queues are empty.
        if (local)
            emit finished(true, text);
        else
            ++m_installedCount;
    }
    // Order: the install pump, then the download pump, then the batch report, which stays silent
    // while any queue or verification still holds work.
    pumpInstallQueue();
    pumpDownloadQueue();
    maybeEmitQueueIdle();
}

void Installer::failFinishedInstall(const QString &id, bool local, const QString &message)
{
    // Progress is left at 95 to show how far the job got. Local failures are reported alone and
    // are not added to the batch count.
    setJobState(id, Failed, 95, message);
    appendLog(installRootFailHint().trimmed());
    if (local)
        emit finished(false, message);
    else
        ++m_failedCount;
}

void Installer::onInstallScriptOvertime()
{
    // A pid of zero or less means no process is running, so a timer that fires late does nothing.
    const qint64 pid = m_process->processId();
    if (pid <= 0)
        return;
    // The flag is set before the kill so onProcessFinished reports a timeout rather than a crash.
    // The negated pid sends SIGKILL to the process group with that id.
    m_installTimedOut = true;
    appendLog(QStringLiteral("ERROR: barinstall.sh still running after %1 s; stopped")
                  .arg(m_options.installScriptMs / 1000));
    ::kill(-pid_t(pid), SIGKILL); // finished() follows and fails the job
}

void Installer::onProcessError(QProcess::ProcessError error)
{
    // Every other process error is followed by finished().
    if (error != QProcess::FailedToStart || m_activeInstall.isEmpty())
        return;
    // FailedToStart is followed by no finished signal, so this handler does the cleanup itself: it
    // stops the timer, clears the active id, counts the failure and moves the queue on.
    m_installTimer->stop();
    const QString id = m_activeInstall;
    m_activeInstall.clear();
    // Progress stays at 90, the value set when the install started.
    setJobState(id, Failed, 90, QStringLiteral("Failed to start barinstall.sh (need root?)") + installRootFailHint());
    appendLog(QStringLiteral("ERROR: QProcess failed to start"));
    appendLog(installRootFailHint().trimmed());
    ++m_failedCount;
    pumpInstallQueue();
    maybeEmitQueueIdle();
}

void Installer::finishMarkInstalled()
{
    // The id is read and cleared at once, so a second call does nothing.
    const QString id = m_lastInstalledId;
    m_lastInstalledId.clear();
    if (id.isEmpty())
        return;
    const Job job = jobRef(id);
    if (m_installed && !job.packageId.isEmpty()) {
        QString version = job.version;
        if (!version.isEmpty() && job.buildId > 0 && version.split(QLatin1Char('.')).size() == 3)
            version += QLatin1Char('.') + QString::number(job.buildId);
        QString package = job.packageId;
        QString token = job.packageIdToken;
        QString manifestName, manifestVersion, manifestToken;
        // The package's manifest is read only when no version is known; each manifest value
        // replaces the job's value only when it is non-empty.
        if (version.isEmpty() && QFileInfo::exists(job.barPath)
            && readBarManifest(job.barPath, &manifestName, nullptr, &manifestVersion, &manifestToken)) {
            if (!manifestName.isEmpty())
                package = manifestName;
            if (!manifestVersion.isEmpty())
                version = manifestVersion;
            if (!manifestToken.isEmpty())
                token = manifestToken;
        }
        m_installed->markInstalled(package, version, token);
    }
    // Runs even when there is no installed-apps store or the package id is empty.
    deleteDownloadedBarIfOwned(id);
}

void Installer::deleteDownloadedBarIfOwned(const QString &id)
{
    // Files opened from the device belong to the user and are never removed.
    if (isLocalJobId(id))
        return;
    const QString path = jobRef(id).barPath;
    // Only an existing file inside the downloads folder is removed.
    if (path.isEmpty() || !QFileInfo::exists(path) || !isInsideDownloadsFolder(path))
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A false result only logs a warning; the install still counts as a success.
    if (removeFileInBackground(path))
        appendLog(QStringLiteral("Deleted downloaded bar: %1").arg(absolute));
    else
        appendLog(QStringLiteral("WARN: could not delete %1").arg(absolute));
}
