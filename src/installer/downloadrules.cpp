// Text rules of the download stage: file names, which URLs need a ticket or
// a signature, and the byte counts of the progress messages.
#include "installer/installer.h"

namespace {
QString lastPathComponent(const QString &name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}
} // namespace

QString Installer::packageFileName(const QString &appId, const QString &catalogFileName)
{
    // The file always lands directly in the downloads folder.
    const QString fromCatalog = lastPathComponent(catalogFileName);
    if (isPlainFileName(fromCatalog))
        return fromCatalog;
    return lastPathComponent(appId + QStringLiteral(".bar"));
}

bool Installer::urlNeedsDownloadTicket(const QString &url)
{
    return url.contains(QLatin1String("/download/"), Qt::CaseInsensitive);
}

bool Installer::urlNeedsPinSig(const QString &url)
{
    // "/api/bars/" contains "/bars/".
    return url.contains(QLatin1String("/download/"), Qt::CaseInsensitive)
        || url.contains(QLatin1String("/bars/"), Qt::CaseInsensitive);
}

QString Installer::formatBytes(qint64 bytes)
{
    if (bytes >= 1048576)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}
