#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

// Received issue reports: <dir>/<id>/report.json (the create request's body as
// received) and, after the upload, <dir>/<id>/bundle.zip next to it. Only a
// SHA-256 of each upload token is kept on disk.
class IssueStore
{
public:
    explicit IssueStore(const QString &dir);

    struct Created
    {
        QString id;
        QByteArray uploadToken; // empty when no bundle is expected
    };

    // Stores a validated report; false with *error when it cannot be written.
    bool create(const QByteArray &reportJson, bool expectsBundle, Created *created, QString *error);

    enum class Upload { Stored, UnknownIssue, NotExpected, BadToken, NotZip, AlreadyStored, WriteFailed };
    // The token is checked before anything is said about the upload itself.
    Upload storeBundle(const QString &id, const QByteArray &token, const QByteArray &zip);

    static bool isIssueId(const QString &id);

private:
    QString issueDir(const QString &id) const;
    int nextNumber() const;

    QString m_dir;
    std::mutex m_mutex;
};
