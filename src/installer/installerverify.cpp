// Verification: the SHA-256 check runs on the global thread pool while the
// next download goes on; a passed package waits in the install queue.
#include "installer/installer.h"

#include "installer/shaverifyrunnable.h"

#include <QThreadPool>

void Installer::beginVerify(const QString &id)
{
    Job &job = jobRef(id);
    job.state = Downloading;
    job.progress = 82;
    job.message = QStringLiteral("Verifying...");
    const Job verified = job;
    if (!m_verifying.contains(id))
        m_verifying.append(id);
    emitJobUpdate();

    if (verified.sha256.isEmpty()) {
        onVerifyFinished(id, true, QString());
        return;
    }
    appendLog(QStringLiteral("Verify SHA-256 (background): %1").arg(verified.name));
    QThreadPool::globalInstance()->start(
        new ShaVerifyRunnable(m_verifyReplies, id, verified.barPath, verified.sha256));
}

void Installer::onVerifyFinished(const QString &appId, bool ok, const QString &error)
{
    m_verifying.removeAll(appId);
    if (ok) {
        if (!jobRef(appId).sha256.isEmpty())
            appendLog(QStringLiteral("SHA-256 OK: %1").arg(appId));
        enqueueInstallStage(appId);
        pumpDownloadQueue();
        pumpInstallQueue();
        return;
    }
    appendLog(QStringLiteral("SHA-256 FAIL %1: %2").arg(appId, error));
    // The file stays for a look; retry downloads it afresh.
    setJobState(appId, Failed, 82, error.isEmpty() ? QStringLiteral("SHA-256 mismatch") : error);
    ++m_failedCount;
    pumpDownloadQueue();
    pumpInstallQueue();
    maybeEmitQueueIdle();
}

void Installer::enqueueInstallStage(const QString &id)
{
    Job &job = jobRef(id);
    job.state = QueuedInstall;
    job.progress = 85;
    job.message = QStringLiteral("Queued for install");
    if (!m_installQueue.contains(id))
        m_installQueue.append(id);
    emitJobUpdate();
}
