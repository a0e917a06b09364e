/*
 * Decides whether a requested "name" or "folder/name" may be served from a root. Each component is
 * checked by its characters first; the path is then resolved through links and must still lie
 * strictly inside the resolved root.
 */
#include "safepath.h"

#include <QFileInfo>
#include <QStringList>

bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QString &relativePath, int components)
{
    // Splitting on '/' gives "a//b" or "a/" an empty part, which isSafeName refuses.
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.size() != components)
        return false;
    for (const QString &part : parts) {
        if (!isSafeName(part))
            return false;
    }
    return true;
}

QString fileInside(const QString &root, const QString &relativePath)
{
    if (!isSafeRelativePath(relativePath, 1) && !isSafeRelativePath(relativePath, 2))
        return QString();
    // canonicalFilePath is empty for a path that does not exist, so a missing root or file fails
    // the check below.
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    const QFileInfo file(root + QLatin1Char('/') + relativePath);
    const QString fileReal = file.canonicalFilePath();
    // Comparing against rootReal plus '/' stops a sibling such as "store2" from passing for
    // "store". isFile rejects folders.
    if (rootReal.isEmpty() || fileReal.isEmpty() || !file.isFile()
        || !fileReal.startsWith(rootReal + QLatin1Char('/')))
        return QString();
    return fileReal;
}
