#include "installed/installedapps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void removeTree(const QString &path)
{
    const QFileInfo top(path);
    if (!top.isDir() || top.isSymLink())
        return;
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is removed as a link: what it points at is never touched.
        if (entry.isDir() && !entry.isSymLink())
            removeTree(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    QDir().rmdir(path);
}
