/*
 * Keeps attachments as file entry maps. Each addition must pass four checks in order: the path is
 * an existing regular file, the count is under the limit, the absolute path is new, and the size
 * is within bounds.
 */
#include "issues/attachmentlist.h"

#include "issues/fileentry.h"
#include "issues/issuetext.h"

#include <QFileInfo>
#include <QUrl>

bool AttachmentList::add(const QString &pathOrUrl, QString *error)
{
    const QString path = pathOrUrl.startsWith(QLatin1String("file://"))
        ? QUrl(pathOrUrl).toLocalFile()
        : pathOrUrl;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        *error = QStringLiteral("Not a file: %1").arg(info.fileName());
        return false;
    }
    if (m_items.size() >= kMaxCount) {
        *error = QStringLiteral("At most %1 attachments").arg(kMaxCount);
        return false;
    }
    // Duplicates are found by comparing this absolute path with the "path" value stored in each
    // entry.
    const QString absolute = info.absoluteFilePath();
    for (const QVariant &item : qAsConst(m_items)) {
        if (item.toMap().value(QStringLiteral("path")).toString() == absolute) {
            *error = QStringLiteral("Already attached");
            return false;
        }
    }
    // kMaxBytes is 3 × 1048576, so a file of exactly 3145728 bytes is accepted and one byte more
    // is refused, with the limit shown as "3.0 MB".
    if (info.size() > kMaxBytes) {
        *error = QStringLiteral("%1 is too large (max %2)")
                     .arg(info.fileName(), issuetext::formatBytes(kMaxBytes));
        return false;
    }
    m_items.append(fileEntryMap(info));
    // Success clears error, so a caller that reuses one string sees no stale message.
    error->clear();
    return true;
}

bool AttachmentList::removeAt(int index)
{
    // Out-of-range indexes, including any index on an empty list, leave the list as it is and
    // report no change.
    if (index < 0 || index >= m_items.size())
        return false;
    m_items.removeAt(index);
    return true;
}

bool AttachmentList::clear()
{
    if (m_items.isEmpty())
        return false;
    m_items.clear();
    return true;
}
