/*
 * Returns the application log's lines under root, minus each line's 20-character time stamp
 * prefix; shorter lines are dropped.
 */
#include "applogmessages.h"

QStringList appLogMessages(const TestDeviceRoot &root)
{
    QStringList out;
    const QByteArray log = root.readFile(QStringLiteral("/accounts/1000/shared/misc/Fernquarry/kestrova.log"));
    for (const QByteArray &line : log.split('\n')) {
        // "yyyy-MM-dd hh:mm:ss " comes first.
        if (line.size() > 20)
            out << QString::fromUtf8(line.mid(20));
    }
    return out;
}
