#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A free TCP port on 127.0.0.1 (free when asked; bind it soon).
quint16 freeLoopbackPort();

// A real peer program (nginx, microsocks, ...) run for one test: started,
// ready once all its ports accept, stopped (SIGTERM, then SIGKILL) when the
// object goes away.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // False with errorString() when the program did not start, ended early,
    // or a port did not accept within timeoutMs.
    bool start(const QString &program, const QStringList &arguments, const QList<quint16> &ports,
               int timeoutMs = 5000);
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    // What the program wrote to stdout and stderr so far.
    QByteArray output();

private:
    QProcess m_process;
    QString m_error;
};
