#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where the store listens, what it answers and which faults it plays.
struct DevstoreOptions
{
    QString listenHost = QStringLiteral("127.0.0.1");
    int httpsPort = 0; // 0 picks a free port
    int httpPort = 0;
    QString dataDir = QStringLiteral("devstore-data");
    QString storeDir; // empty: <data dir>/store, the generated sample store
    QString portFile;
    QByteArray signingKey;
    bool quiet = false;

    QString geoAnswer = QStringLiteral("US");
    int latestBuild = 109;
    qint64 clockOffsetSeconds = 0;
    qint64 skewWindowSeconds = 300;
    qint64 ticketLifetimeSeconds = 600;

    bool catalogGzip = false;
    bool catalogChunked = false;
    bool catalog503OnHttps = false;
    bool catalog503OnHttp = false;
    qint64 cutAfterBytes = -1; // -1: never cut
    bool ignoreRange = false;
    int trickleDelayMs = 0;
    int trickleBytes = 1024;
    bool refuseTickets = false;
    bool failUploads = false;
};

// Reads the command line (program name first). On failure *error says why;
// *helpText is set when the caller asked for --help.
bool parseDevstoreOptions(const QStringList &arguments, DevstoreOptions *options,
                          QString *error, QString *helpText);
