/*
 * Reports device facts from environment overrides, Linux system files, uname and Qt's screen
 * information. Each getter tries its override or primary source first and falls back when that
 * yields an empty string.
 */
#include "platform/deviceinfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QRegularExpression>
#include <sys/utsname.h>

namespace {
QString firstLineOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line is read; a missing or unreadable file gives an empty string, which
    // callers treat as absent.
    return QString::fromUtf8(f.readLine()).trimmed();
}

QString unameField(bool release)
{
    struct utsname u;
    if (uname(&u) != 0)
        return QString();
    return QString::fromLocal8Bit(release ? u.release : u.machine);
}
} // namespace

namespace deviceinfo {

QString pin()
{
    const QByteArray fromEnv = qgetenv("KESTROVA_DEVICE_PIN");
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv);
    // A PIN is eight hexadecimal digits; the machine id gives a stable one.
    const QString machineId = firstLineOf(QStringLiteral("/etc/machine-id"));
    // An id shorter than eight characters yields an empty PIN; otherwise "0x" is put before the
    // id's first eight characters.
    if (machineId.size() < 8)
        return QString();
    return QStringLiteral("0x") + machineId.left(8);
}

QString modelName()
{
    const QString dmi = firstLineOf(QStringLiteral("/sys/class/dmi/id/product_name"));
    return dmi.isEmpty() ? unameField(false) : dmi;
}

QString modelNumber()
{
    const QString dmi = firstLineOf(QStringLiteral("/sys/class/dmi/id/product_version"));
    return dmi.isEmpty() ? unameField(true) : dmi;
}

QSize pixelSize()
{
    // " 720 x 1280 " matches and gives QSize(720, 1280); anything else falls through to the
    // screen.
    static const QRegularExpression wxh(QStringLiteral("^\\s*(\\d+)\\s*[xX]\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch m = wxh.match(QString::fromUtf8(qgetenv("KESTROVA_SCREEN")));
    if (m.hasMatch())
        return QSize(m.captured(1).toInt(), m.captured(2).toInt());
    // Without a QGuiApplication there is no screen to ask, so an empty size is returned.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize();
    // Scales the logical size to physical pixels, e.g. 360x640 at ratio 2 gives 720x1280.
    return screen->size() * screen->devicePixelRatio();
}

} // namespace deviceinfo

QString normalizeDevicePin(const QString &rawPin)
{
    // "0xab12cd34" becomes "AB12CD34"; spaces inside the PIN are kept.
    QString pin = rawPin.trimmed().toUpper();
    if (pin.startsWith(QLatin1String("0X")))
        pin.remove(0, 2);
    return pin;
}
