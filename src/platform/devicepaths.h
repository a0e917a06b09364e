#pragma once

#include <QString>

// The phone's absolute paths (/apps, /accounts/1000/..., /var/android) live
// under a device root here. KESTROVA_DEVICE_ROOT names it; empty means "/".

// The device root without a trailing slash ("" for the real root).
QString deviceRoot();

// An absolute device path with the device root put in front.
QString devicePath(const QString &absolutePath);

// The application's private home folder: KESTROVA_HOME, else the sandbox
// data folder under the device root.
QString appHomePath();

// A file shipped with the program (barinstall.sh, cacert.pem, log-map.json,
// images/...): KESTROVA_ASSETS_DIR, else the assets folder next to the executable.
QString assetsDir();
QString assetPath(const QString &relativePath);
