#pragma once

#include <QSize>
#include <QString>

// Facts about the device. Each call reads afresh; callers keep what they need.
namespace deviceinfo {
// The PIN as the platform prints it (may carry spaces and a 0x prefix):
// KESTROVA_DEVICE_PIN, else derived from /etc/machine-id.
QString pin();
QString modelName();   // DMI product name, else the kernel's machine name
QString modelNumber(); // DMI product version, else the kernel release
// Primary display in pixels: KESTROVA_SCREEN=WxH, else the primary screen.
QSize pixelSize();
} // namespace deviceinfo

// trim, upper-case, drop a leading "0X"
QString normalizeDevicePin(const QString &rawPin);
