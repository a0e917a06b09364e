/*
 * Each setting reads its environment variable and falls back to the value compiled in through the
 * matching KESTROVA_DEFAULT_ macro.
 */
#include "platform/settings.h"

namespace {
QString setting(const char *envName, const char *builtIn)
{
    const QByteArray fromEnv = qgetenv(envName);
    // A variable set to an empty string counts as unset, so it cannot blank out the built-in
    // value.
    return QString::fromUtf8(fromEnv.isEmpty() ? QByteArray(builtIn) : fromEnv);
}
} // namespace

namespace settings {
QString apiBaseUrl() { return setting("KESTROVA_API_BASE_URL", KESTROVA_DEFAULT_API_BASE_URL); }
QString storageHost() { return setting("KESTROVA_STORAGE_HOST", KESTROVA_DEFAULT_STORAGE_HOST); }
QString fallbackUrl() { return setting("KESTROVA_FALLBACK_URL", KESTROVA_DEFAULT_FALLBACK_URL); }
QString makerUrl() { return setting("KESTROVA_MAKER_URL", KESTROVA_DEFAULT_MAKER_URL); }
QByteArray signingKey()
{
    const QByteArray fromEnv = qgetenv("KESTROVA_SIGNING_KEY");
    // Kept as raw bytes, without the UTF-8 decoding the text settings get.
    return fromEnv.isEmpty() ? QByteArray(KESTROVA_DEFAULT_SIGNING_KEY) : fromEnv;
}
} // namespace settings
