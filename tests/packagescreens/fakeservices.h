/*
 * Two QObjects expose, through properties, invokables and signals, what the package screens read
 * and call. Getters return the stored state. The test controls set that state or emit signals that
 * the installer and controller would raise. A screen's calls are only recorded or counted so the
 * test can check them.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The installer as the package screens see it, driven by the test.
class FakeInstaller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString logText READ logText NOTIFY logTextChanged)
    Q_PROPERTY(QStringList installCalls READ installCalls NOTIFY jobsChanged)
public:
    QString status() const { return m_status; }
    QString logText() const { return m_logText; }
    // Notifies through jobsChanged, which installLocalBar and setJob both emit.
    QStringList installCalls() const { return m_installCalls; }

    Q_INVOKABLE void installLocalBar(const QString &path);
    // An id that setJob never set gives an empty string, as does messageFor.
    Q_INVOKABLE QString stateFor(const QString &id) const { return m_states.value(id); }
    Q_INVOKABLE QString messageFor(const QString &id) const { return m_messages.value(id); }

    // Test controls.
    Q_INVOKABLE void setJob(const QString &id, const QString &state, const QString &message);
    Q_INVOKABLE void setStatus(const QString &status);
    Q_INVOKABLE void setLogText(const QString &text);
    // Only emits finished; no stored state changes.
    Q_INVOKABLE void emitFinished(bool ok, const QString &message) { emit finished(ok, message); }
    Q_INVOKABLE void reset();

signals:
    void statusChanged();
    void logTextChanged();
    void jobsChanged();
    void finished(bool ok, const QString &message);

private:
    QString m_status;
    QString m_logText;
    QStringList m_installCalls;
    // Job id to state, and in m_messages job id to message, both filled by setJob.
    QHash<QString, QString> m_states;
    QHash<QString, QString> m_messages;
};

// The controller as the package screens see it.
class FakeApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString pendingOpenBar READ pendingOpenBar WRITE setPendingOpenBar NOTIFY pendingOpenBarChanged)
    Q_PROPERTY(int cardDoneCount READ cardDoneCount NOTIFY cardDoneCountChanged)
public:
    QString pendingOpenBar() const { return m_pending; }
    void setPendingOpenBar(const QString &path);
    int cardDoneCount() const { return m_cardDone; }

    // Goes through the setter, so it emits nothing when nothing is pending.
    Q_INVOKABLE void clearPendingOpenBar() { setPendingOpenBar(QString()); }
    Q_INVOKABLE void cardDone();
    // Turns the first path into a file URL, or gives an empty URL for an empty list.
    Q_INVOKABLE QUrl firstDeviceFolder(const QStringList &paths) const;
    // Test controls.
    Q_INVOKABLE void requestOpenBar(const QString &path);
    // Only emits cardPooled; it does not touch the done count.
    Q_INVOKABLE void poolCard() { emit cardPooled(); }
    Q_INVOKABLE void reset();

signals:
    void pendingOpenBarChanged();
    void cardDoneCountChanged();
    void openBarRequested(const QString &path);
    void cardPooled();

private:
    QString m_pending;
    // Counts cardDone calls, and only reset sets it back to zero.
    int m_cardDone = 0;
};
