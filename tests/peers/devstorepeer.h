#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

// Runs kestrova-devstore on free loopback ports with a temporary data folder
// of its own and a fresh signing key; every peer of one test process serves
// the same generated sample store (made by the first start). The server stops
// when the peer goes out of scope.
class DevstorePeer
{
public:
    DevstorePeer();
    ~DevstorePeer();

    // Starts the server with extra switches (--cut-after 3000, --catalog-gzip,
    // ...) and waits up to timeoutMs for it to listen. A first start builds the
    // sample store and takes a few seconds. False with errorString() on failure.
    bool start(const QStringList &switches = QStringList(), int timeoutMs = 60000);
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }
    // Everything the server printed so far (its request log included).
    QByteArray output() const;

    QString httpsOrigin() const { return m_httpsOrigin; } // the API server
    QString httpOrigin() const { return m_httpOrigin; }   // the fallback server
    QString caFile() const { return m_caFile; }           // trust this as the client's cacert.pem
    QByteArray signingKey() const { return m_signingKey; }
    QString dataDir() const { return m_dataDir.path(); }
    QString storeDir() const { return m_storeDir; }
    QString issuesDir() const { return m_issuesDir; }
    qint64 processId() const { return m_process.processId(); }

    // Points this process's client settings at the server: KESTROVA_API_BASE_URL,
    // KESTROVA_FALLBACK_URL, KESTROVA_STORAGE_HOST and KESTROVA_SIGNING_KEY.
    // The previous values come back when the peer goes away.
    void exportClientSettings();

    // kestrova-devstore in the build folder (KESTROVA_BINARY_DIR, else the test's own folder).
    static QString executable();

private:
    void restoreClientSettings();

    QTemporaryDir m_dataDir;
    QProcess m_process;
    QByteArray m_signingKey;
    QString m_error;
    QString m_httpsOrigin;
    QString m_httpOrigin;
    QString m_caFile;
    QString m_storeDir;
    QString m_issuesDir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};
