#pragma once

#include <QString>

// Build-time settings; an environment variable of the same name overrides
// each one for development and tests.
namespace settings {
QString apiBaseUrl();    // KESTROVA_API_BASE_URL
QString storageHost();   // KESTROVA_STORAGE_HOST
QString fallbackUrl();   // KESTROVA_FALLBACK_URL
QString makerUrl();      // KESTROVA_MAKER_URL
QByteArray signingKey(); // KESTROVA_SIGNING_KEY, 64 hex characters; never log it
} // namespace settings
