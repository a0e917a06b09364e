#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the plain-text summary inside a report bundle tells.
struct ReportFacts
{
    QString appId;
    QString appName;
    QString appVersion;       // the catalog's version
    QString installedVersion; // of the package file on disk, empty when none
    QString barPath;
    QString packageId;
    QString occurredAt;       // as the user typed it
    QString description;      // trimmed
    QDateTime submittedAt;    // local time
    QString offsetLabel;      // "UTC+02:00"
    QString devicePin;
    QString deviceModelName;
    QString deviceModelNumber;
    QString storeBarVersion;  // the store's own package file, empty when none
    QString storeBarPath;
};

// report.txt: the facts, the description, the entries included in the
// bundle and the files left out of it.
QString composeReportText(const ReportFacts &facts, const QStringList &included,
                          const QStringList &leftOut);
