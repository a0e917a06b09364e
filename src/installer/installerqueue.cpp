// Job records, the two queues and their pumps, the status line, the batch
// report and the user's operations on the queue.
#include "installer/installer.h"

#include "diag/applog.h"
#include "installer/backgroundremove.h"
#include "installer/downloadsfolder.h"

#include <QFileInfo>
#include <QVariantMap>

namespace {
// Shown whenever nothing is pending.
const QString kIdleStatus = QStringLiteral("Tap Install on an app");
// Once the log passes 16000 characters it is cut back to its last 12000, so trimming happens in
// batches rather than on every line.
constexpr int kLogTrimAbove = 16000;
constexpr int kLogKeep = 12000;

// A job in one of these states holds no queue slot; retry and clearFinished act only on jobs in
// these states.
bool isFinishedState(Installer::JobState state)
{
    return state == Installer::Idle || state == Installer::Succeeded || state == Installer::Failed;
}
} // namespace

// Never fails. An unknown id gets a fresh record with only appId set, which callers may write
// into; readers that must not create records use m_jobs.value instead.
Installer::Job &Installer::jobRef(const QString &id)
{
    auto it = m_jobs.find(id);
    if (it == m_jobs.end()) {
        Job job;
        job.appId = id;
        it = m_jobs.insert(id, job);
    }
    return *it;
}

// A negative progress keeps the old value and an empty message keeps the old text; progress above
// 100 is clamped, so 120 becomes 100.
void Installer::setJobState(const QString &id, JobState state, int progress, const QString &message)
{
    Job &job = jobRef(id);
    job.state = state;
    if (progress >= 0)
        job.progress = qMin(progress, 100);
    if (!message.isEmpty())
        job.message = message;
    emitJobUpdate();
}

void Installer::emitJobUpdate()
{
    emit jobsChanged();
    updateGlobalStatus();
}

// The active download and the active install count one each; verifying jobs are counted even
// though they sit in neither queue.
int Installer::pendingCount() const
{
    return (m_activeInstall.isEmpty() ? 0 : 1) + (m_activeDownload.isEmpty() ? 0 : 1) + m_downloadQueue.size()
        + m_installQueue.size() + m_verifying.size();
}

bool Installer::busy() const
{
    return !m_activeDownload.isEmpty() || !m_activeInstall.isEmpty() || !m_downloadQueue.isEmpty()
        || !m_installQueue.isEmpty() || !m_verifying.isEmpty();
}

QString Installer::displayName(const QString &id) const
{
    const QString name = m_jobs.value(id).name;
    return name.isEmpty() ? id : name;
}

bool Installer::isWaiting(const QString &id) const
{
    return m_downloadQueue.contains(id) || m_installQueue.contains(id);
}

// Example: one download at 40%, two more downloads queued and nothing else gives "Queue 3 |
// Download Name 40% | +2 download / +0 install waiting".
void Installer::updateGlobalStatus()
{
    const int pending = pendingCount();
    QString line = kIdleStatus;
    if (pending > 0) {
        line = QStringLiteral("Queue %1").arg(pending);
        if (!m_activeDownload.isEmpty()) {
            line += QStringLiteral(" | Download %1 %2%")
                        .arg(displayName(m_activeDownload))
                        .arg(m_jobs.value(m_activeDownload).progress);
        }
        // Only the first verifying job is named, though several may verify at once.
        if (!m_verifying.isEmpty())
            line += QStringLiteral(" | Verify %1").arg(displayName(m_verifying.first()));
        if (!m_activeInstall.isEmpty())
            line += QStringLiteral(" | Install %1").arg(displayName(m_activeInstall));
        if (!m_downloadQueue.isEmpty() || !m_installQueue.isEmpty()) {
            line += QStringLiteral(" | +%1 download / +%2 install waiting")
                        .arg(m_downloadQueue.size())
                        .arg(m_installQueue.size());
        }
    }
    // setStatus signals only on a change, but the busy and queue signals go out on every call.
    setStatus(line);
    emit busyChanged();
    emit queuesChanged();
}

void Installer::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void Installer::pumpDownloadQueue()
{
    // A busy network client also holds the queue, not only an active download.
    if (!m_activeDownload.isEmpty() || m_client->busy())
        return;
    if (m_downloadQueue.isEmpty()) {
        updateGlobalStatus();
        return;
    }
    startDownload(m_downloadQueue.takeFirst());
}

void Installer::pumpInstallQueue()
{
    // The process state is checked as well as the id, so no new script starts while the process is
    // still running.
    if (!m_activeInstall.isEmpty() || m_process->state() != QProcess::NotRunning)
        return;
    if (m_installQueue.isEmpty()) {
        updateGlobalStatus();
        return;
    }
    // takeFirst removes the id before startInstall, which either makes it active or fails it.
    startInstall(m_installQueue.takeFirst());
}

void Installer::maybeEmitQueueIdle()
{
    // The counters are kept while any work remains and reset once everything is done, so one
    // report covers the whole batch.
    if (busy())
        return;
    const int installed = m_installedCount;
    const int failed = m_failedCount;
    m_installedCount = 0;
    m_failedCount = 0;
    // Nothing is reported when nothing was counted, for example a batch made only of local
    // installs that reached the script.
    if (installed == 0 && failed == 0)
        return;
    QString message;
    if (failed == 0)
        message = QStringLiteral("Done - %1 installed").arg(installed);
    else if (installed > 0)
        message = QStringLiteral("Done - %1 installed, %2 failed").arg(installed).arg(failed);
    else
        message = QStringLiteral("Done - %1 failed").arg(failed);
    // Example: 3 installed and 1 failed gives "Done - 3 installed, 1 failed" with a false success
    // flag.
    emit queueIdle(failed == 0, message);
    emit finished(failed == 0, message);
}

QVariantList Installer::jobsSnapshot() const
{
    // Order: the active download, the verifying jobs, the active install, the download queue, the
    // install queue, then every other record in hash order. add skips duplicates and empty ids.
    QStringList order;
    auto add = [&order](const QString &id) {
        if (!id.isEmpty() && !order.contains(id))
            order.append(id);
    };
    add(m_activeDownload);
    for (const QString &id : m_verifying)
        add(id);
    add(m_activeInstall);
    for (const QString &id : m_downloadQueue)
        add(id);
    for (const QString &id : m_installQueue)
        add(id);
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it)
        add(it.key());

    QVariantList out;
    for (const QString &id : order) {
        const Job job = m_jobs.value(id);
        // Records with neither an id nor a name are left out.
        if (job.appId.isEmpty() && job.name.isEmpty())
            continue;
        // Only queued jobs that are not downloading, verifying or installing can be cancelled;
        // these are the same checks cancelWaiting applies.
        const bool cancellable = (job.state == QueuedDownload || job.state == QueuedInstall)
            && id != m_activeDownload && id != m_activeInstall && !m_verifying.contains(id);
        out.append(QVariantMap{
            {QStringLiteral("id"), job.appId.isEmpty() ? id : job.appId},
            {QStringLiteral("name"), job.name},
            {QStringLiteral("state"), stateToString(job.state)},
            {QStringLiteral("progress"), job.progress},
            {QStringLiteral("message"), job.message},
            {QStringLiteral("package_id"), job.packageId},
            {QStringLiteral("cancellable"), cancellable},
        });
    }
    return out;
}

bool Installer::cancelWaiting(const QString &appId)
{
    const QString id = appId.trimmed();
    // A job that is downloading, verifying or installing cannot be cancelled.
    if (id.isEmpty() || id == m_activeDownload || id == m_activeInstall || m_verifying.contains(id))
        return false;
    // removeAll returns counts, so a sum above zero means the id sat in at least one queue.
    const bool removed = m_downloadQueue.removeAll(id) + m_installQueue.removeAll(id) > 0;
    if (!removed)
        return false;
    // setJobState signals the cancelled state before the record is removed; the following
    // jobsChanged reports the removal.
    setJobState(id, Idle, 0, QStringLiteral("Cancelled"));
    m_jobs.remove(id);
    emit jobsChanged();
    updateGlobalStatus();
    return true;
}

void Installer::retry(const QString &appId)
{
    const QString id = appId.trimmed();
    if (id.isEmpty())
        return;
    // An unknown id or a finished job is queued again; a job still in progress is left alone.
    const auto it = m_jobs.constFind(id);
    if (it == m_jobs.cend() || isFinishedState(it->state))
        enqueueInstall(id);
}

void Installer::retryAllFailed()
{
    QStringList failed;
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        if (it->state == Failed)
            failed.append(it.key());
    }
    for (const QString &id : failed)
        enqueueInstall(id);
}

void Installer::clearFinished()
{
    QStringList finishedIds;
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        if (isFinishedState(it->state))
            finishedIds.append(it.key());
    }
    // The downloaded files of finished jobs go with their records; local files are kept.
    for (const QString &id : finishedIds) {
        const QString path = m_jobs.value(id).barPath;
        if (!isLocalJobId(id) && !path.isEmpty() && QFileInfo::exists(path)
            && isInsideDownloadsFolder(path) && removeFileInBackground(path)) {
            appendLog(QStringLiteral("Deleted bar: %1").arg(path));
        }
        m_jobs.remove(id);
    }
    emit jobsChanged();
    updateGlobalStatus();
}

void Installer::appendLog(const QString &line)
{
    // The first line gets no leading newline.
    if (m_logText.isEmpty())
        m_logText = line;
    else
        m_logText += QLatin1Char('\n') + line;
    // Example: at 16001 characters only the last 12000 remain, so the oldest kept line may be cut
    // at its start.
    if (m_logText.size() > kLogTrimAbove)
        m_logText = m_logText.right(kLogKeep);
    appLog(line);
    emit logTextChanged();
}

void Installer::clearLog()
{
    m_logText.clear();
    emit logTextChanged();
}
