// Readers of manifest text and package descriptors; pure, no file access.
#include "installed/installedapps.h"

namespace {
// Skips keyLength bytes of the key and its colon, then trims, so "Package-Name:  a.b " gives
// "a.b".
QString valueAfter(const QByteArray &line, int keyLength)
{
    return QString::fromUtf8(line.mid(keyLength).trimmed());
}
} // namespace

// Application-Version wins over Package-Version in either order, since Package-Version is only
// taken while no version is set. The token is cleared first and stays empty without a Package-Id
// line; true only when a Package-Name was found.
bool InstalledApps::parseManifest(const QByteArray &text, QString *packageId, QString *version,
                                  QString *token)
{
    QString id;
    QString ver;
    if (token)
        token->clear();
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The numbers are the key lengths including the colon: 13, 11, 20 and 16.
        if (line.startsWith("Package-Name:"))
            id = valueAfter(line, 13);
        else if (token && line.startsWith("Package-Id:"))
            *token = valueAfter(line, 11);
        else if (line.startsWith("Application-Version:"))
            ver = valueAfter(line, 20);
        else if (line.startsWith("Package-Version:") && ver.isEmpty())
            ver = valueAfter(line, 16);
    }
    if (packageId)
        *packageId = id;
    if (version)
        *version = ver;
    return !id.isEmpty();
}

// Takes the trimmed text between the first <tag> (or, failing that, <tag with attributes>) and the
// next </tag>; "<id>a.b</id>" gives "a.b", and a missing open or close tag gives an empty string.
QString xmlTag(const QByteArray &xml, const QString &tag)
{
    const QString text = QString::fromUtf8(xml);
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    qsizetype start = text.indexOf(open);
    if (start >= 0) {
        start += open.size();
    } else {
        const qsizetype withAttributes = text.indexOf(QLatin1Char('<') + tag + QLatin1Char(' '));
        if (withAttributes < 0)
            return QString();
        const qsizetype close = text.indexOf(QLatin1Char('>'), withAttributes);
        if (close < 0)
            return QString();
        start = close + 1;
    }
    const qsizetype end = text.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), start);
    if (end < 0)
        return QString();
    return text.mid(start, end - start).trimmed();
}
