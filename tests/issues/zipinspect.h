#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What two independent readers make of an archive: Python's zipfile (header
// fields and contents) and the unzip program (integrity test and name list).
struct InspectedEntry
{
    QString name;
    int method = -1;
    quint32 crc = 0;
    qint64 compressedSize = -1;
    qint64 size = -1;
    int flags = 0;
    int createSystem = -1;
    int createVersion = 0;
    int extractVersion = 0;
    quint32 externalAttr = 0;
    qint64 headerOffset = -1;
    QDateTime dateTime;
    QByteArray data;
};

struct InspectedArchive
{
    bool readable = false;  // zipfile opened it and every CRC matched
    QString readerOutput;   // what went wrong, for failure messages
    QList<InspectedEntry> entries;
};

InspectedArchive inspectWithPython(const QString &archivePath);

// `unzip -t`: true when unzip reports no errors; output receives its text.
bool unzipTestPasses(const QString &archivePath, QString *output);
// `unzip -Z1`: the entry names as unzip lists them, in a UTF-8 locale.
QStringList unzipNames(const QString &archivePath);
