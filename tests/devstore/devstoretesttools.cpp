/*
 * Shared helpers for the store tests that run external programs (curl, openssl, and others through
 * runProgram) and read back what those programs wrote. curlFetch has curl write response heads and
 * body to files in a temporary folder, then parses the header file into a CurlAnswer.
 * signatureHeaderArgs builds the three signature headers as curl -H arguments, with the MAC from
 * opensslHmacHex. servedCatalogText reads the catalog file from the peer's store folder and fills
 * in its origin placeholder; servedCatalog and catalogApps turn that text into maps.
 */
#include "devstoretesttools.h"

#include "devstorepeer.h"
#include "platform/jsondataaccess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file and an empty file all give an empty array, so callers cannot
    // tell them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode,
                      const QByteArray &input, QByteArray *errors)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started within ten seconds, such as one that is not installed,
    // reports exit code -1 and no output.
    if (!process.waitForStarted(10000)) {
        *exitCode = -1;
        return QByteArray();
    }
    process.write(input);
    // Closing stdin lets programs that read until end of input, such as openssl dgst, see the end
    // of the message and finish.
    process.closeWriteChannel();
    // Waits up to two minutes; a process that did not exit normally reports -1 instead of its exit
    // code.
    process.waitForFinished(120000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

CurlAnswer curlFetch(const QString &url, const QString &caFile, const QStringList &extraArgs)
{
    // The folder and both files are deleted when dir goes out of scope, which happens only after
    // they have been read below.
    QTemporaryDir dir;
    const QString headerFile = dir.filePath(QStringLiteral("headers"));
    const QString bodyFile = dir.filePath(QStringLiteral("body"));
    // -D sends the response heads to headerFile and -o sends the body to bodyFile, so the two
    // arrive separately; --max-time bounds curl itself at 60 seconds.
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--path-as-is"), QStringLiteral("--max-time"),
                          QStringLiteral("60"), QStringLiteral("-D"), headerFile, QStringLiteral("-o"), bodyFile};
    if (!caFile.isEmpty())
        arguments << QStringLiteral("--cacert") << caFile;
    arguments << extraArgs << url;
    CurlAnswer answer;
    // A nonzero curl exit still leaves whatever body and heads curl managed to write, and these
    // are read below.
    runProgram(QStringLiteral("curl"), arguments, &answer.curlExit, QByteArray(), &answer.errors);

    QFile body(bodyFile);
    if (body.open(QIODevice::ReadOnly))
        answer.body = body.readAll();
    QFile headers(headerFile);
    const QByteArray head = headers.open(QIODevice::ReadOnly) ? headers.readAll() : QByteArray();
    // The last head counts (after a "100 Continue", say).
    const QList<QByteArray> heads = head.trimmed().split('\n');
    for (const QByteArray &rawLine : heads) {
        const QByteArray line = rawLine.trimmed();
        // Each status line starts a new head and drops the headers gathered so far: "HTTP/1.1 100
        // Continue" followed by "HTTP/1.1 200 OK" leaves status 200 and only the final head's
        // headers.
        if (line.startsWith("HTTP/")) {
            answer.headers.clear();
            // Takes the second space-separated field, so "HTTP/2 404" gives 404; a status line
            // without one gives 0.
            answer.status = line.split(' ').value(1).toInt();
            continue;
        }
        const int colon = line.indexOf(':');
        // colon > 0 skips lines that have no colon or start with one; a repeated name keeps the
        // last value inserted.
        if (colon > 0)
            answer.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return answer;
}

QByteArray opensslHmacHex(const QByteArray &key, const QByteArray &message)
{
    int exitCode = -1;
    const QByteArray out = runProgram(QStringLiteral("openssl"),
                                      {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-hmac"),
                                       QString::fromLatin1(key), QStringLiteral("-r")},
                                      &exitCode, message);
    // With -r, openssl prints the hex digest, a space, then the input name, so the first field is
    // the MAC; a failed run gives an empty array.
    return exitCode == 0 ? out.split(' ').value(0).trimmed() : QByteArray();
}

QStringList signatureHeaderArgs(const QByteArray &key, const QByteArray &pin, const QByteArray &method,
                                const QByteArray &path, qint64 timestamp)
{
    const QByteArray ts = QByteArray::number(timestamp);
    // The signed text joins "v1", timestamp, method, path and pin with newlines, for example
    // "v1\n1000\nGET\n/x\nPIN".
    const QByteArray mac = opensslHmacHex(key, "v1\n" + ts + '\n' + method + '\n' + path + '\n' + pin);
    return {QStringLiteral("-H"), QStringLiteral("X-BB-PIN: ") + QString::fromLatin1(pin),
            QStringLiteral("-H"), QStringLiteral("X-BB-TS: ") + QString::fromLatin1(ts),
            QStringLiteral("-H"), QStringLiteral("X-BB-MAC: ") + QString::fromLatin1(mac)};
}

QByteArray servedCatalogText(const DevstorePeer &peer, const QString &origin)
{
    QByteArray text = readFile(peer.storeDir() + QStringLiteral("/catalog.json"));
    // Every {{origin}} placeholder is replaced, so one catalog file yields a text for each
    // listener with that listener's own origin.
    return text.replace("{{origin}}", origin.toUtf8());
}

QVariantMap servedCatalog(const DevstorePeer &peer)
{
    QVariantMap catalog;
    json::parseObject(servedCatalogText(peer, peer.httpsOrigin()), &catalog);
    return catalog;
}

QList<QVariantMap> catalogApps(const QVariantMap &catalog)
{
    QList<QVariantMap> apps;
    // A missing or non-list "apps" value gives an empty list, and an entry that is not a map
    // becomes an empty map.
    for (const QVariant &app : catalog.value(QStringLiteral("apps")).toList())
        apps.append(app.toMap());
    return apps;
}
