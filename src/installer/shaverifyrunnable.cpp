/*
 * Runs one SHA-256 file check on a pool thread and passes the outcome back through a queued call
 * of onVerifyFinished. The shared target and its mutex let the installer detach while checks are
 * still running.
 */
#include "installer/shaverifyrunnable.h"

#include "installer/installer.h"
#include "installer/sha256check.h"

#include <QMetaObject>

ShaVerifyRunnable::ShaVerifyRunnable(std::shared_ptr<VerifyReplyTarget> target, const QString &appId,
                                     const QString &path, const QString &expectedHex)
    : m_target(std::move(target))
    , m_appId(appId)
    , m_path(path)
    , m_expectedHex(expectedHex)
{
    setAutoDelete(true);
}

void ShaVerifyRunnable::run()
{
    QString error;
    const bool ok = sha256CheckFile(m_path, m_expectedHex, &error);
    // The lock is held from the null check through the call, so the installer cannot clear its
    // pointer in between. The queued call runs later on the installer's thread.
    std::lock_guard<std::mutex> lock(m_target->mutex);
    if (m_target->installer) {
        QMetaObject::invokeMethod(m_target->installer, "onVerifyFinished", Qt::QueuedConnection,
                                  Q_ARG(QString, m_appId), Q_ARG(bool, ok), Q_ARG(QString, error));
    }
}
