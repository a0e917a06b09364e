#pragma once

#include "issues/reporttext.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

constexpr qint64 kLogTailBytes = 262144;   // taken from the end of each log file
constexpr qint64 kBundleBudget = 3670016;  // bytes a bundle may grow to

struct Bundle
{
    QString path;         // empty when the bundle could not be written
    qint64 size = 0;
    QStringList included; // entry names, report.txt not among them
    QStringList leftOut;  // "name (unreadable)", "name (bundle size limit)"
    QString error;
};

// Writes the zip at path: the tails of the log files in the given order,
// the attachments as far as the budget allows, and report.txt describing
// them. Files that cannot be read or do not fit are named in the report,
// not treated as errors.
Bundle writeBundle(const QString &path, const QVariantList &logFiles,
                   const QVariantList &attachments, const ReportFacts &facts);
