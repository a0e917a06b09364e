/*
 * Schedules a single grab of the window after a delay taken from the environment, saves it to the
 * given path and reports the outcome on standard output.
 */
#include "app/screenshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

void saveScreenshotLater(QQuickWindow *window, const QString &path)
{
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("KESTROVA_SCREENSHOT_DELAY_MS", &ok);
    // An unset or non-numeric delay variable falls back to 4000 ms.
    if (!ok)
        delay = 4000;
    QPointer<QQuickWindow> target(window);
    // The timer uses window as its context, so the lambda is dropped if the window is destroyed
    // first; the QPointer check covers the same case inside the call.
    QTimer::singleShot(delay, window, [target, path]() {
        if (!target)
            return;
        const QImage image = target->grabWindow();
        if (!image.isNull() && image.save(path))
            std::printf("Screenshot saved to %s\n", qPrintable(path));
        else
            std::printf("Screenshot could not be saved to %s\n", qPrintable(path));
        std::fflush(stdout);
        // Quits only when the variable parses to a non-zero number.
        if (qEnvironmentVariableIntValue("KESTROVA_EXIT_AFTER_SCREENSHOT"))
            QCoreApplication::quit();
    });
}
