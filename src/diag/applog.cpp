#include "diag/applog.h"

#include "platform/devicepaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

QString s_startupLog;

namespace {
QMutex g_mu;
}

QString fernquarryLogDir()
{
    const QString dir = devicePath(QStringLiteral("/accounts/1000/shared/misc/Fernquarry"));
    QDir().mkpath(dir);
    return dir;
}

void appLog(const QString &message)
{
    const QString dir = fernquarryLogDir();
    if (dir.isEmpty())
        return;
    const QString path = dir + QStringLiteral("/kestrova.log");

    QMutexLocker lock(&g_mu);
    const QFileInfo info(path);
    if (info.exists() && info.size() > kLogRotateBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    QByteArray line = QDateTime::currentDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "))
                          .toLatin1();
    line += message.toUtf8();
    line += '\n';
    file.write(line);
    file.close();
}

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_startupLog += message;
    s_startupLog += QLatin1Char('\n');
}
