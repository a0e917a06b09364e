#pragma once

#include "issues/attachmentlist.h"
#include "issues/logmap.h"
#include "net/httpsclient.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class Catalog;
class InstalledApps;

// Sends a user's problem report: packs the app's log files, the attached
// screenshots and a summary into a zip bundle, creates the issue on the
// store's server and uploads the bundle to the location it names. Progress
// shows in the read-only properties; every accepted submission ends in one
// finished(). Published to the screens as _issues. Main thread only.
class IssueReporter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString lastIssueId READ lastIssueId NOTIFY finishedChanged)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY attachmentsChanged)

public:
    IssueReporter(Catalog *catalog, InstalledApps *installedApps, QObject *parent = nullptr);

    // The device PIN sent with reports; set once by the controller.
    void setDevicePin(const QString &pin);

    bool busy() const { return m_busy; }
    int progress() const { return m_progress; }
    QString phase() const { return m_phase; }
    QString status() const { return m_status; }
    QString error() const { return m_error; }
    QString lastIssueId() const { return m_lastIssueId; }
    QVariantList attachments() const { return m_attachments.items(); }

    // args: appId, appName, appVersion, installedVersion, packageId,
    // description, occurredAt, includeLogs (default true). False with error
    // set when the report cannot be started.
    Q_INVOKABLE bool submit(const QVariantMap &args);
    // Back to idle after a finished report; ignored while one is being sent.
    Q_INVOKABLE void reset();
    Q_INVOKABLE QString localTimePrefill() const;
    Q_INVOKABLE QString localOffsetLabel() const;

    Q_INVOKABLE QVariantList logFilesFor(const QString &appId);
    Q_INVOKABLE QString logSizeLabelFor(const QString &appId);

    Q_INVOKABLE bool addAttachment(const QString &path);
    Q_INVOKABLE void removeAttachment(int index);
    Q_INVOKABLE void clearAttachments();

    // Where the bundle is written (its folder is created).
    static QString bundleDir();

public slots:
    // Loads the cached or shipped log map and asks the server for a newer one.
    void refreshLogMap();

signals:
    void busyChanged();
    void progressChanged();
    void phaseChanged();
    void statusChanged();
    void errorChanged();
    void finishedChanged();
    void attachmentsChanged();
    void finished(bool ok, const QString &message, const QString &issueId);

private slots:
    void onHttpFinished(int statusCode, const QByteArray &body, const QString &errorString,
                        const HttpHeaders &responseHeaders);
    void onHttpProgress(qint64 done, qint64 total, const QString &phase);

private:
    enum class RequestKind { Idle, LogMapFetch, Creating, Uploading };

    QString buildBundle(const QString &appId, const QVariantMap &args, QStringList *included);
    void startCreate();
    void startUpload();
    void onCreateAnswered(bool success, int statusCode, const QVariantMap &answer);
    void onUploadAnswered(bool success, int statusCode, const QVariantMap &answer);
    void onLogMapFetched(int statusCode, const QByteArray &body, const QString &errorString);
    void succeed();
    void fail(const QString &message);
    QString baseUrl() const;

    void setBusy(bool busy);
    void setProgress(int progress);
    void setPhase(const QString &phase);
    void setStatus(const QString &status);
    void setError(const QString &error);

    Catalog *m_catalog;
    InstalledApps *m_installedApps;
    HttpsClient *m_client;
    QString m_devicePin;
    AttachmentList m_attachments;
    LogMap m_logMap;

    RequestKind m_kind = RequestKind::Idle;
    bool m_busy = false;
    int m_progress = 0;
    QString m_phase = QStringLiteral("idle");
    QString m_status;
    QString m_error;
    QString m_lastIssueId;

    QVariantMap m_args; // the submission in progress
    QString m_bundlePath;
    QString m_uploadToken; // never logged
    QString m_bundleUrl;
    qint64 m_bundleSize = 0;
};
