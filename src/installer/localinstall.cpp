// Installing a package file already on the device: its manifest is read,
// the file goes straight to the install stage and is never deleted.
#include "installer/installer.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

QString Installer::normalizeLocalPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return QUrl(trimmed).toLocalFile();
    return trimmed;
}

// The id depends only on the file name, so two files of the same name in different folders share
// one job. A path with no file name gives local:package.bar.
QString Installer::localJobId(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("local:") + (name.isEmpty() ? QStringLiteral("package.bar") : name);
}

// A local id changes how results are reported and keeps the file from being deleted.
bool Installer::isLocalJobId(const QString &appId)
{
    return appId.startsWith(QLatin1String("local:"));
}

void Installer::installLocalBar(const QString &path)
{
    const QString p = normalizeLocalPath(path);
    qDebug() << "Installer::installLocalBar (defer)" << p;
    const QString id = localJobId(p);
    // The record of a running install stays as it is (continueLocalInstall
    // reports the second request).
    if (id != m_activeInstall) {
        // A queued request for the same file is dropped and its record replaced, so the file is
        // installed only once.
        m_installQueue.removeAll(id);
        const QString fileName = QFileInfo(p).fileName();
        Job job;
        job.appId = id;
        job.name = fileName.isEmpty() ? QStringLiteral("BAR package") : fileName;
        job.fileName = fileName;
        job.barPath = p;
        job.state = QueuedInstall;
        job.progress = 5;
        job.message = QStringLiteral("Preparing...");
        m_jobs.insert(id, job);
    }
    // The log is cleared for each file that is opened.
    clearLog();
    appendLog(QStringLiteral("--- Open BAR ---"));
    if (!p.isEmpty())
        appendLog(p);
    emitJobUpdate();
    setStatus(QStringLiteral("Preparing install..."));

    // Later so that the screens show the job and the cleared log first; each
    // request keeps its own path, so two quick opens are both handled.
    m_pendingLocalPaths.append(p);
    // Each timer takes one path from the front of the list, so requests are handled in the order
    // they came.
    QTimer::singleShot(m_options.localDeferMs, this, &Installer::continueLocalInstall);
}

void Installer::continueLocalInstall()
{
    // One path is appended per timer and one is taken per timer, so the list always holds a path
    // here.
    const QString p = m_pendingLocalPaths.takeFirst();
    qDebug() << "Installer::continueLocalInstall" << p;
    const QString id = localJobId(p);
    const QString fileName = QFileInfo(p).fileName();

    // Every refusal fails the job and reports it at once through finished, without adding to the
    // failure count.
    auto refuse = [this, &id](const QString &message, const QString &logLine) {
        setJobState(id, Failed, 0, message);
        appendLog(logLine);
        emit finished(false, message);
    };

    // A second request for the file that is already installing only changes the status line.
    if (id == m_activeInstall) {
        appendLog(QStringLiteral("Already active: %1").arg(id));
        setStatus(QStringLiteral("Already installing %1").arg(displayName(id)));
        return;
    }
    if (p.isEmpty()) {
        refuse(QStringLiteral("No file selected"), QStringLiteral("ERROR: empty path"));
        return;
    }
    // The extension is checked before existence, so a path that is both missing and not a .bar
    // file reports "Not a .bar file".
    if (!p.endsWith(QLatin1String(".bar"), Qt::CaseInsensitive)) {
        refuse(QStringLiteral("Not a .bar file"), QStringLiteral("Not a .bar file: ") + p);
        return;
    }
    if (!QFileInfo::exists(p)) {
        refuse(QStringLiteral("File not found"), QStringLiteral("File not found: ") + p);
        return;
    }
    setJobState(id, QueuedInstall, 15, QStringLiteral("Reading package..."));
    appendLog(QStringLiteral("Reading MANIFEST..."));

    QString packageName, applicationName, version, packageToken;
    // The manifest supplies the package id used by the self-install check and for registering the
    // package.
    if (!readBarManifest(p, &packageName, &applicationName, &version, &packageToken)) {
        refuse(QStringLiteral("Cannot read BAR manifest"), QStringLiteral("Cannot read BAR manifest: ") + p);
        return;
    }
    if (isKestrovaBar(fileName, packageName)) {
        setJobState(id, Failed, 0, selfInstallBlockedMessage());
        appendLog(selfInstallBlockedMessage());
        appendLog(QStringLiteral("  package: %1  file: %2").arg(packageName, fileName));
        emit finished(false, selfInstallBlockedMessage());
        return;
    }

    setJobState(id, QueuedInstall, 30, QStringLiteral("Preparing package..."));
    Job &job = jobRef(id);
    job.name = applicationName.isEmpty() ? fileName : applicationName;
    job.packageId = packageName;
    job.packageIdToken = packageToken;
    job.version = version;
    // With build id 0, finishMarkInstalled appends no fourth version part. url and sha256 are
    // cleared because a local file needs neither a download nor a checksum.
    job.buildId = 0;
    job.fileName = fileName;
    job.url.clear();
    job.sha256.clear();
    job.sizeBytes = QFileInfo(p).size();
    job.barPath = p;
    job.state = QueuedInstall;
    job.progress = 85;
    job.message = QStringLiteral("Queued for install");

    // The id is removed and then appended, so the job sits in the queue once, at the end.
    m_installQueue.removeAll(id);
    m_installQueue.append(id);
    appendLog(QStringLiteral("Open local BAR: %1 (%2)").arg(job.name, packageName));
    appendLog(QStringLiteral("  path: %1").arg(p));
    emitJobUpdate();
    setStatus(QStringLiteral("Installing %1...").arg(displayName(id)));
    // The install starts at once if no other install is running; otherwise the job waits its turn.
    pumpInstallQueue();
}
