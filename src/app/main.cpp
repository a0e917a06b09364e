/*
 * Starts the store process: installs the crash guard, applies the theme, creates the application
 * and decides whether this launch becomes the running instance. A lock file named after the
 * instance guards the hand-off check until the new primary listens. A later launch passes its
 * arguments to the running instance and exits with 0, or exits with 1 when that instance does not
 * take them.
 */
#include "app/applicationui.h"
#include "app/screenshot.h"
#include "app/scenewindow.h"
#include "diag/applog.h"
#include "diag/crashguard.h"

#include <QColor>
#include <QGuiApplication>
#include <QLockFile>
#include <QQuickStyle>
#include <cstdio>

namespace {
// Material dark style with the store's accent as primary colour; a colour
// that does not parse leaves the style's own.
void applyTheme()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    const QColor accent(QString::fromLatin1(ApplicationUI::kAccent));
    if (accent.isValid()) {
        // Primary and accent both get the same #rrggbb text built from the parsed colour.
        const QByteArray rgb = QColor::fromRgbF(accent.redF(), accent.greenF(), accent.blueF(), 1.0)
                                   .name(QColor::HexRgb).toLatin1();
        qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", rgb);
        qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", rgb);
    }
}
} // namespace

int main(int argc, char **argv)
{
    CrashGuard::install();
    appLog(QStringLiteral("Kestrova starting %1").arg(ApplicationUI::versionText()));

    // The theme goes in before QGuiApplication exists, so the style and the Material environment
    // are set before any control is loaded.
    applyTheme();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("fernquarry"));
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationUI::kAppName));

    // One store (and one card) per user: a later launch hands its request
    // to the running instance and ends.
    bool card = false;
    InvokeManager::requestFromArguments(app.arguments(), &card);
    // The card flag read from the arguments selects the instance name, and the lock file is named
    // after that instance.
    const QString instance = InvokeManager::instanceName(card);
    QLockFile instanceLock(instance + QStringLiteral(".lock"));
    // Waits up to 3000 ms for another launch that is between its check and its listen; the
    // hand-off runs whether or not the lock was won.
    instanceLock.tryLock(3000);
    switch (InvokeManager::handOff(app.arguments(), instance)) {
    case InvokeManager::Instance::HandedOff:
        return 0;
    case InvokeManager::Instance::Unreachable:
        std::fprintf(stderr, "kestrova: the running instance (%s) did not take the request\n",
                     qPrintable(instance));
        return 1;
    case InvokeManager::Instance::Primary:
        break;
    }

    ApplicationUI ui;
    ui.invokeManager()->listen(instance);
    // The lock is released only after listen, so a launch that was waiting on it finds this
    // instance reachable.
    instanceLock.unlock();
    const QString shotPath = QString::fromLocal8Bit(qgetenv("KESTROVA_SCREENSHOT"));
    // A screenshot is scheduled only when KESTROVA_SCREENSHOT names a path.
    if (!shotPath.isEmpty())
        saveScreenshotLater(ui.window(), shotPath);
    return app.exec();
}
