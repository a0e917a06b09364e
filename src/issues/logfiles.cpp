/*
 * Finds the log files for a report. Names in the shared log folder are matched case-insensitively
 * against wildcard patterns, empty files are dropped, and the rest are sorted newest first and
 * turned into file entry maps. logSizeLabel totals how much the bundle would take from them.
 */
#include "issues/logfiles.h"

#include "diag/applog.h"
#include "issues/bundlewriter.h"
#include "issues/fileentry.h"
#include "issues/issuetext.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

namespace {
// Only * and ? are wildcards; every other character stands for itself.
QRegularExpression wildcardExpression(const QString &pattern)
{
    // \A and \z anchor the whole name, so "app*.log" matches neither "oldapp.log" nor "app.log.1".
    QString expression = QStringLiteral("\\A");
    QString literal;
    for (const QChar c : pattern) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        // Each run of literal characters is escaped as one piece, so dots and brackets in a
        // pattern stay literal.
        expression += QRegularExpression::escape(literal);
        literal.clear();
        expression += c == QLatin1Char('*') ? QLatin1String(".*") : QLatin1String(".");
    }
    expression += QRegularExpression::escape(literal);
    expression += QLatin1String("\\z");
    return QRegularExpression(expression, QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

QVariantList logFilesMatching(const QStringList &patterns)
{
    QList<QRegularExpression> expressions;
    for (const QString &pattern : patterns)
        expressions.append(wildcardExpression(pattern));

    // Links are left out: the folder is shared with other apps, and a link
    // planted there must not carry a private file into a report.
    const QFileInfoList candidates = QDir(fernquarryLogDir())
        .entryInfoList(QDir::Files | QDir::Readable | QDir::NoSymLinks);
    QFileInfoList matching;
    for (const QFileInfo &info : candidates) {
        const bool matches = std::any_of(expressions.cbegin(), expressions.cend(),
            [&](const QRegularExpression &e) { return e.match(info.fileName()).hasMatch(); });
        // Empty files are dropped. A name that matches several patterns is still listed once,
        // because each candidate is visited once.
        if (matches && info.size() > 0)
            matching.append(info);
    }
    // stable_sort keeps the directory order among files with equal modification times.
    std::stable_sort(matching.begin(), matching.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.lastModified() > b.lastModified();
    });

    QVariantList files;
    for (const QFileInfo &info : qAsConst(matching))
        files.append(fileEntryMap(info));
    return files;
}

QString logSizeLabel(const QVariantList &files)
{
    if (files.isEmpty())
        return QString();
    qint64 bundled = 0;
    for (const QVariant &file : files)
        bundled += qMin(file.toMap().value(QStringLiteral("bytes")).toLongLong(), kLogTailBytes);
    return QStringLiteral("%1 file%2, %3")
        .arg(files.size())
        .arg(files.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(issuetext::formatBytes(bundled));
}
