/*
 * Runs kestrova-devstore as a child process with its own data folder and a store folder shared by
 * the whole process. It waits for the port file, which gives the origins and CA file.
 * exportClientSettings puts these in the client's environment, so start must succeed first.
 * restoreClientSettings, also run by the destructor, puts back whatever each variable held before.
 */
#include "devstorepeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace {
// A function-level static, so every DevstorePeer and every restart use the same store, which is
// removed at process exit.
QString sharedStoreDir()
{
    static QTemporaryDir dir;
    return dir.path() + QStringLiteral("/store");
}

// Fills 32 bytes as eight 32-bit words and hex-encodes them into 64 characters. The server gets
// the key through its environment and the client through exportClientSettings.
QByteArray randomSigningKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}
} // namespace

DevstorePeer::DevstorePeer()
    : m_signingKey(randomSigningKey())
{
}

DevstorePeer::~DevstorePeer()
{
    // The server stops first, then the environment goes back to its earlier values.
    stop();
    restoreClientSettings();
}

QString DevstorePeer::executable()
{
    // KESTROVA_BINARY_DIR, when set, takes the place of the test binary's folder.
    const QString binaryDir = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    return (binaryDir.isEmpty() ? QCoreApplication::applicationDirPath() : binaryDir)
        + QStringLiteral("/kestrova-devstore");
}

bool DevstorePeer::start(const QStringList &switches, int timeoutMs)
{
    // A running instance is stopped, so start also restarts.
    stop();
    m_error.clear();
    if (!m_dataDir.isValid()) {
        m_error = QStringLiteral("no temporary data folder");
        return false;
    }
    const QString portFile = m_dataDir.filePath(QStringLiteral("ports.json"));
    // A file left by an earlier run would end the wait below at once.
    QFile::remove(portFile);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTROVA_SIGNING_KEY"), QString::fromLatin1(m_signingKey));
    m_process.setProcessEnvironment(environment);
    // Both streams append to one server.log, which grows over restarts and which output() reads.
    m_process.setStandardOutputFile(m_dataDir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_process.setStandardErrorFile(m_dataDir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_process.start(executable(), QStringList{QStringLiteral("--data-dir"), m_dataDir.filePath(QStringLiteral("data")),
                                              QStringLiteral("--store"), sharedStoreDir(),
                                              QStringLiteral("--port-file"), portFile}
                                      + switches);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString());
        return false;
    }
    // This deadline covers only the wait for the port file, after up to 10 seconds spent on
    // startup.
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(portFile)) {
        // Each 20 ms poll also notices the process exiting, which is reported with its log.
        if (m_process.waitForFinished(20)) {
            m_error = QStringLiteral("kestrova-devstore exited with %1: %2")
                          .arg(m_process.exitCode())
                          .arg(QString::fromLocal8Bit(output()));
            return false;
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("kestrova-devstore did not start listening in time");
            stop();
            return false;
        }
    }
    QFile file(portFile);
    // A file that cannot be opened or parsed gives an empty object, and the check below rejects
    // it.
    const QJsonObject info = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                            : QJsonObject();
    m_httpsOrigin = info.value(QStringLiteral("https_origin")).toString();
    m_httpOrigin = info.value(QStringLiteral("http_origin")).toString();
    m_caFile = info.value(QStringLiteral("ca_file")).toString();
    m_storeDir = info.value(QStringLiteral("store_dir")).toString();
    m_issuesDir = info.value(QStringLiteral("issues_dir")).toString();
    // store_dir and issues_dir may be absent; their getters then return empty strings.
    if (m_httpsOrigin.isEmpty() || m_httpOrigin.isEmpty() || m_caFile.isEmpty()) {
        m_error = QStringLiteral("unreadable port file %1").arg(portFile);
        stop();
        return false;
    }
    return true;
}

void DevstorePeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Five seconds to end on terminate, then a kill with another five seconds.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DevstorePeer::isRunning() const
{
    // False both while the process is still starting and after it ends.
    return m_process.state() == QProcess::Running;
}

QByteArray DevstorePeer::output() const
{
    QFile file(m_dataDir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void DevstorePeer::exportClientSettings()
{
    const std::pair<const char *, QByteArray> values[] = {
        {"KESTROVA_API_BASE_URL", m_httpsOrigin.toUtf8()},
        {"KESTROVA_FALLBACK_URL", m_httpOrigin.toUtf8()},
        {"KESTROVA_STORAGE_HOST", QUrl(m_httpsOrigin).host().toUtf8()},
        {"KESTROVA_SIGNING_KEY", m_signingKey},
    };
    for (const auto &[name, value] : values) {
        // Only the first value saved for a name is kept, so calling this again after a restart
        // still restores the value from before any export.
        const bool saved = std::any_of(m_savedEnvironment.begin(), m_savedEnvironment.end(),
                                       [name = name](const auto &entry) { return entry.first == name; });
        if (!saved) {
            // nullopt records that the variable was unset, so restoring unsets it.
            m_savedEnvironment.emplace_back(name, qEnvironmentVariableIsSet(name)
                                                      ? std::optional<QByteArray>(qgetenv(name))
                                                      : std::nullopt);
        }
        qputenv(name, value);
    }
}

void DevstorePeer::restoreClientSettings()
{
    for (const auto &[name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    // Clearing makes a second call, such as the destructor's after an explicit one, change
    // nothing.
    m_savedEnvironment.clear();
}
