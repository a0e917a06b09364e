/*
 * Builds the report zip in three passes: log tails under logs/, then numbered attachments under
 * attachments/, then report.txt. Files that are skipped are collected in the Bundle. Only a
 * failure of the archive itself aborts, and it returns a Bundle whose path is empty and whose
 * error is set.
 */
#include "issues/bundlewriter.h"

#include "issues/zipwriter.h"

#include <QFile>
#include <QFileInfo>

namespace {
QString itemText(const QVariant &item, const char *key)
{
    return item.toMap().value(QLatin1String(key)).toString();
}

// Adds one file; false only when the archive itself failed (a file that
// cannot be read just goes on the left-out list).
bool addFile(ZipWriter &zip, Bundle &bundle, const QString &entryName, const QVariant &file,
             qint64 maxBytes)
{
    if (zip.addFileTail(entryName, itemText(file, "path"), maxBytes)) {
        bundle.included.append(entryName);
        return true;
    }
    // A false return with no error text on the writer means the source could not be read; the
    // archive is still fine.
    if (!zip.errorText().isEmpty())
        return false;
    bundle.leftOut.append(itemText(file, "name") + QStringLiteral(" (unreadable)"));
    return true;
}

QString sizeLimitItem(const QVariant &file)
{
    return itemText(file, "name") + QStringLiteral(" (bundle size limit)");
}

Bundle failed(const ZipWriter &zip, const QString &fallback = QString())
{
    Bundle bundle;
    // The writer's own message is preferred, and fallback is used only when it has none.
    bundle.error = zip.errorText().isEmpty() ? fallback : zip.errorText();
    return bundle;
}
} // namespace

Bundle writeBundle(const QString &path, const QVariantList &logFiles,
                   const QVariantList &attachments, const ReportFacts &facts)
{
    // Any earlier file at path is removed first, so the writer starts from nothing.
    QFile::remove(path);
    ZipWriter zip(path);
    if (!zip.isOpen())
        return failed(zip);

    Bundle bundle;
    for (const QVariant &log : logFiles) {
        // Each log is checked against the budget before it is written, so once the zip has reached
        // kBundleBudget every remaining log goes on the left-out list.
        if (zip.bytesWritten() >= kBundleBudget)
            bundle.leftOut.append(sizeLimitItem(log));
        else if (!addFile(zip, bundle, QStringLiteral("logs/") + itemText(log, "name"), log, kLogTailBytes))
            return failed(zip);
    }

    int number = 0;
    for (const QVariant &attachment : attachments) {
        ++number;
        const qint64 bytes = attachment.toMap().value(QStringLiteral("bytes")).toLongLong();
        // Attachments are checked with their full size. With 3000000 bytes written, a 700000-byte
        // file would reach 3700000 > 3670016 and is left out, while a smaller one later in the
        // list may still fit.
        if (zip.bytesWritten() + bytes > kBundleBudget) {
            bundle.leftOut.append(sizeLimitItem(attachment));
            continue;
        }
        // Numbers follow the position in the given list and count skipped entries too, so the
        // third attachment becomes attachments/03-name even if the second was left out.
        const QString entryName = QStringLiteral("attachments/%1-%2")
                                      .arg(number, 2, 10, QLatin1Char('0'))
                                      .arg(itemText(attachment, "name"));
        if (!addFile(zip, bundle, entryName, attachment, 0))
            return failed(zip);
    }

    // report.txt is written last, so it can name every file that was included or left out.
    const QString report = composeReportText(facts, bundle.included, bundle.leftOut);
    if (!zip.addData(QStringLiteral("report.txt"), report.toUtf8()))
        return failed(zip);
    if (!zip.finish())
        return failed(zip, QStringLiteral("could not finish the zip"));

    bundle.path = path;
    bundle.size = QFileInfo(path).size();
    return bundle;
}
