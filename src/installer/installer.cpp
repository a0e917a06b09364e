// Construction, the device PIN and the lookups the screens poll.
#include "installer/installer.h"

#include "installer/shaverifyrunnable.h"
#include "platform/deviceinfo.h"

#include <unistd.h>

// The installer owns its client, process and timer as Qt children; catalog and installed are only
// borrowed.
Installer::Installer(Catalog *catalog, InstalledApps *installed, QObject *parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_installed(installed)
    , m_client(new HttpsClient(this))
    , m_process(new QProcess(this))
    , m_installTimer(new QTimer(this))
    , m_verifyReplies(std::make_shared<VerifyReplyTarget>())
{
    // The shared reply target carries a back pointer to this installer, which the destructor
    // clears.
    m_verifyReplies->installer = this;
    connect(m_client, &HttpsClient::finished, this, &Installer::onDownloadFinished);
    connect(m_client, &HttpsClient::progress, this, &Installer::onDownloadProgress);
    connect(m_process, &QProcess::finished, this, &Installer::onProcessFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &Installer::onProcessReadyRead);
    connect(m_process, &QProcess::readyReadStandardError, this, &Installer::onProcessReadyRead);
    connect(m_process, &QProcess::errorOccurred, this, &Installer::onProcessError);
    // The script leads a process group of its own, so that an overtime stop
    // reaches whatever it started.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_installTimer->setSingleShot(true);
    connect(m_installTimer, &QTimer::timeout, this, &Installer::onInstallScriptOvertime);
    // Runs last, after every member and connection is set up.
    updateGlobalStatus(); // "Tap Install on an app"
}

Installer::~Installer()
{
    // Clearing the pointer under the target's mutex means anything that later locks the same mutex
    // finds null rather than a destroyed installer.
    std::lock_guard<std::mutex> lock(m_verifyReplies->mutex);
    m_verifyReplies->installer = nullptr;
}

// Any value outside the listed states, Idle included, maps to "idle".
QString Installer::stateToString(int state)
{
    switch (state) {
    case QueuedDownload: return QStringLiteral("queued_download");
    case Downloading: return QStringLiteral("downloading");
    case QueuedInstall: return QStringLiteral("queued_install");
    case Installing: return QStringLiteral("installing");
    case Succeeded: return QStringLiteral("succeeded");
    case Failed: return QStringLiteral("failed");
    default: return QStringLiteral("idle");
    }
}

void Installer::setDevicePin(const QString &pin)
{
    m_devicePin = normalizeDevicePin(pin);
}

// A missing job reads as "idle", progress 0 and an empty message, so screens can poll any id.
QString Installer::stateFor(const QString &appId) const
{
    const auto it = m_jobs.constFind(appId);
    return stateToString(it == m_jobs.cend() ? Idle : it->state);
}

int Installer::progressFor(const QString &appId) const
{
    const auto it = m_jobs.constFind(appId);
    return it == m_jobs.cend() ? 0 : it->progress;
}

QString Installer::messageFor(const QString &appId) const
{
    const auto it = m_jobs.constFind(appId);
    return it == m_jobs.cend() ? QString() : it->message;
}

// Relies on the JobState order: QueuedDownload through Installing are the four in-flight states.
bool Installer::isActiveFor(const QString &appId) const
{
    const auto it = m_jobs.constFind(appId);
    return it != m_jobs.cend() && it->state >= QueuedDownload && it->state <= Installing;
}

// A blank id is refused; otherwise a new id, or one whose job is Idle, Succeeded or Failed, may be
// queued again, so a failed app can be started over.
bool Installer::canEnqueue(const QString &appId) const
{
    if (appId.trimmed().isEmpty())
        return false;
    const auto it = m_jobs.constFind(appId);
    return it == m_jobs.cend() || it->state == Idle || it->state == Succeeded || it->state == Failed;
}
