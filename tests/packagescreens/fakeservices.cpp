/*
 * Each setter stores its value and emits the matching change signal, so any bound property is read
 * again. installLocalBar records the path and emits jobsChanged, which is the notify signal of
 * installCalls. Neither reset emits a signal.
 */
#include "fakeservices.h"

void FakeInstaller::installLocalBar(const QString &path)
{
    m_installCalls << path;
    emit jobsChanged();
}

void FakeInstaller::setJob(const QString &id, const QString &state, const QString &message)
{
    m_states.insert(id, state);
    m_messages.insert(id, message);
    emit jobsChanged();
}

void FakeInstaller::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged();
}

void FakeInstaller::setLogText(const QString &text)
{
    m_logText = text;
    emit logTextChanged();
}

// Clears the recorded calls, states and messages so a later test starts from nothing.
void FakeInstaller::reset()
{
    m_status.clear();
    m_logText.clear();
    m_installCalls.clear();
    m_states.clear();
    m_messages.clear();
}

// An unchanged path returns early, so setting the same path twice notifies only once.
void FakeApp::setPendingOpenBar(const QString &path)
{
    if (m_pending == path)
        return;
    m_pending = path;
    emit pendingOpenBarChanged();
}

void FakeApp::cardDone()
{
    ++m_cardDone;
    emit cardDoneCountChanged();
}

QUrl FakeApp::firstDeviceFolder(const QStringList &paths) const
{
    return paths.isEmpty() ? QUrl() : QUrl::fromLocalFile(paths.first());
}

// openBarRequested is emitted even when the path was already pending and the setter emitted
// nothing.
void FakeApp::requestOpenBar(const QString &path)
{
    setPendingOpenBar(path);
    emit openBarRequested(path);
}

void FakeApp::reset()
{
    m_pending.clear();
    m_cardDone = 0;
}
