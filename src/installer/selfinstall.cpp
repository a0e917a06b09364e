// The rule that keeps the store from installing itself, and the texts shown
// when an install fails.
#include "installer/installer.h"

#include <QFileInfo>

bool Installer::isKestrovaBar(const QString &fileOrPath, const QString &packageId)
{
    if (packageId.compare(QLatin1String("com.fernquarry.kestrova"), Qt::CaseInsensitive) == 0)
        return true;
    // Covers "Kestrova.bar" itself as well as renamed builds.
    const QString name = QFileInfo(fileOrPath).fileName();
    return name.contains(QLatin1String("kestrova"), Qt::CaseInsensitive)
        && name.endsWith(QLatin1String(".bar"), Qt::CaseInsensitive);
}

QString Installer::selfInstallBlockedMessage()
{
    return QStringLiteral(
        "Cannot install Kestrova from itself.\n\nTo update Kestrova:\n1. Turn on Development Mode:\n"
        "   Settings > Security and Privacy > Development Mode\n2. Connect this device to a computer (USB).\n"
        "3. Sideload Kestrova.bar from the PC using DBBT, Sachesi, or BB10 App Manager.");
}

QString Installer::installRootFailHint()
{
    return QStringLiteral("\n\nIf this device is rooted: after a reboot, wait about 15 minutes before installing. "
                          "The installer may not work until then.");
}
