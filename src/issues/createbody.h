#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

// What the create request of an issue says beside the report arguments.
struct IssueContext
{
    int offsetSeconds = 0; // the device's offset from UTC at submission
    QString devicePin;
    QString deviceModelName;
    QString deviceModelNumber;
    bool hasBundle = false;
    qint64 bundleBytes = 0;
    QStringList bundleFiles;
};

// The JSON object of the create request, written member by member in the
// order the server documents, without spaces, UTF-8.
QByteArray issueCreateBody(const QVariantMap &args, const IssueContext &context);
