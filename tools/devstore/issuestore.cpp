/*
 * Keeps each issue report in its own numbered folder under the issues directory. When a bundle is
 * expected, a SHA-256 hex digest of the upload token is stored beside the report. create and
 * storeBundle hold the same mutex, so numbering and the file checks do not interleave within this
 * process. storeBundle compares the stored digest with the digest of the token it is given.
 */
#include "issuestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/rand.h>

#include "pinsignature.h"

namespace {
const QString kPrefix = QStringLiteral("DEV-");

QByteArray tokenDigest(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

QByteArray randomToken()
{
    unsigned char bytes[24];
    // 24 random bytes become 48 hex characters. A failed RAND_bytes gives an empty token, and
    // create treats that as a storage failure.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
}

bool saveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
} // namespace

IssueStore::IssueStore(const QString &dir)
    : m_dir(dir)
{
}

bool IssueStore::isIssueId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^DEV-[0-9]{6}$"));
    return pattern.match(id).hasMatch();
}

QString IssueStore::issueDir(const QString &id) const
{
    return m_dir + QLatin1Char('/') + id;
}

int IssueStore::nextNumber() const
{
    int highest = 0;
    const QStringList names = QDir(m_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Ids are DEV- plus exactly six digits, so the text after the prefix parses directly:
        // DEV-000041 gives 41, and the next number is 42.
        if (isIssueId(name))
            highest = qMax(highest, name.mid(kPrefix.size()).toInt());
    }
    return highest + 1;
}

bool IssueStore::create(const QByteArray &reportJson, bool expectsBundle, Created *created, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray token = expectsBundle ? randomToken() : QByteArray();
    // A folder that already exists (another server on the same data) is never reused.
    QString id;
    // Numbers are tried upward from one past the highest id, at most 100 times. mkdir fails on a
    // folder that already exists, which moves the loop on to the next number.
    for (int number = nextNumber(), tries = 0; id.isEmpty() && tries < 100; ++number, ++tries) {
        const QString candidate = kPrefix + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
        if (QDir(m_dir).mkdir(candidate))
            id = candidate;
    }
    const QString dir = issueDir(id);
    // Any failure removes the folder just made, so no folder is left without a complete report and
    // token digest.
    if (id.isEmpty() || (expectsBundle && token.isEmpty())
        || !saveFile(dir + QStringLiteral("/report.json"), reportJson)
        || (expectsBundle && !saveFile(dir + QStringLiteral("/upload-token.sha256"), tokenDigest(token)))) {
        if (!id.isEmpty())
            QDir(dir).removeRecursively();
        *error = QStringLiteral("The report could not be stored");
        return false;
    }
    created->id = id;
    created->uploadToken = token;
    return true;
}

IssueStore::Upload IssueStore::storeBundle(const QString &id, const QByteArray &token, const QByteArray &zip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString dir = issueDir(id);
    if (!isIssueId(id) || !QFile::exists(dir + QStringLiteral("/report.json")))
        return Upload::UnknownIssue;
    QFile digestFile(dir + QStringLiteral("/upload-token.sha256"));
    // No digest file means the report was created without has_bundle, which the caller answers as
    // no bundle expected.
    if (!digestFile.open(QIODevice::ReadOnly))
        return Upload::NotExpected;
    if (!sameSecret(digestFile.readAll().trimmed(), tokenDigest(token)))
        return Upload::BadToken;
    // Accepts the zip local-file-header signature, or the end-of-central-directory signature that
    // begins an empty archive.
    if (!zip.startsWith("PK\x03\x04") && !zip.startsWith("PK\x05\x06"))
        return Upload::NotZip;
    const QString bundle = dir + QStringLiteral("/bundle.zip");
    // A second upload is refused rather than replacing the first bundle.
    if (QFile::exists(bundle))
        return Upload::AlreadyStored;
    return saveFile(bundle, zip) ? Upload::Stored : Upload::WriteFailed;
}
