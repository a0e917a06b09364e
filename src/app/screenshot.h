#pragma once

#include <QString>

class QQuickWindow;

// Development aid for headless runs: once the window has had time to show
// the store (KESTROVA_SCREENSHOT_DELAY_MS, default 4000), grab it into path
// and print where it went (then quit when KESTROVA_EXIT_AFTER_SCREENSHOT=1).
void saveScreenshotLater(QQuickWindow *window, const QString &path);
