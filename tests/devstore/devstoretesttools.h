#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DevstorePeer;

// One exchange made by the real curl program.
struct CurlAnswer
{
    int curlExit = -1; // 0 on success; 18 when the body arrived short
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names, last value wins
    QByteArray errors;                    // what curl said on stderr
};

// GET (or what extraArgs ask for) url with curl, trusting caFile for HTTPS.
// Paths are sent as written (--path-as-is).
CurlAnswer curlFetch(const QString &url, const QString &caFile, const QStringList &extraArgs = QStringList());

// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// Runs a program, feeding input on stdin; returns its standard output.
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode,
                      const QByteArray &input = QByteArray(), QByteArray *errors = nullptr);

// HMAC-SHA256 of message under key, lower-case hex, computed by the openssl program.
QByteArray opensslHmacHex(const QByteArray &key, const QByteArray &message);

// curl arguments carrying X-BB-PIN, X-BB-TS and X-BB-MAC for one request, the
// MAC computed by openssl over "v1", ts, METHOD, path and pin.
QStringList signatureHeaderArgs(const QByteArray &key, const QByteArray &pin, const QByteArray &method,
                                const QByteArray &path, qint64 timestamp);

// The catalog text as the listener at origin serves it, and parsed as the API server serves it.
QByteArray servedCatalogText(const DevstorePeer &peer, const QString &origin);
QVariantMap servedCatalog(const DevstorePeer &peer);
// The app records of a catalog.
QList<QVariantMap> catalogApps(const QVariantMap &catalog);
