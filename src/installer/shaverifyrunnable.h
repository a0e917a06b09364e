#pragma once

#include <QRunnable>
#include <QString>

#include <memory>
#include <mutex>

class Installer;

// Where a finished check reports to. The installer clears it when it goes
// away, so a check still running then drops its result instead of calling
// into a deleted object.
struct VerifyReplyTarget
{
    std::mutex mutex;
    Installer *installer = nullptr;
};

// One SHA-256 check on the global thread pool. It works on its own copies
// and answers with a queued call of Installer::onVerifyFinished.
class ShaVerifyRunnable : public QRunnable
{
public:
    ShaVerifyRunnable(std::shared_ptr<VerifyReplyTarget> target, const QString &appId, const QString &path,
                      const QString &expectedHex);
    void run() override;

private:
    std::shared_ptr<VerifyReplyTarget> m_target;
    QString m_appId;
    QString m_path;
    QString m_expectedHex;
};
