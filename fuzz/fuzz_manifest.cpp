// Package manifests and descriptors read from package files on the device.
#include "installed/installedapps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    QString packageId, version, token;
    InstalledApps::parseManifest(text, &packageId, &version, &token);
    xmlTag(text, QStringLiteral("id"));
    xmlTag(text, QStringLiteral("versionNumber"));
    return 0;
}
