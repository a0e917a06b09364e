/*
 * Streams one archive member to standard output with `unzip -p` and captures it, with stdin and
 * stderr on the null device so only the member's bytes are read.
 */
#include "installed/unzipentry.h"

#include <QProcess>

bool unzipEntry(const QString &archivePath, const QString &member, int timeoutMs, QByteArray *out)
{
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::SeparateChannels);
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.setStandardErrorFile(QProcess::nullDevice());
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archivePath, member});
    if (!unzip.waitForFinished(timeoutMs)) {
        // A process that never started is already NotRunning, so only a live one is killed and
        // reaped.
        if (unzip.state() != QProcess::NotRunning) {
            unzip.kill();
            unzip.waitForFinished(-1);
        }
        return false;
    }
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return false;
    if (out)
        *out = unzip.readAllStandardOutput();
    return true;
}
