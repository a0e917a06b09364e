// Links of the store's scheme handed over by other apps: whatever arrives,
// the result is one of the known kinds, and a search always carries text.
#include "app/deeplink.h"

#include <QUrl>
#include <cstdlib>

namespace {
void check(const QUrl &url)
{
    DeepLink link;
    if (!parseDeepLink(url, &link))
        return;
    if (link.verb != link.verb.toLower())
        std::abort();
    if (link.kind == QLatin1String("search")) {
        if (link.query.isEmpty() || link.query != link.query.trimmed())
            std::abort();
    } else if (!link.kind.isEmpty() && link.kind != QLatin1String("updates")) {
        std::abort();
    } else if (!link.query.isEmpty()) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    check(QUrl(text, QUrl::TolerantMode));
    check(QUrl(text, QUrl::StrictMode));
    check(QUrl::fromUserInput(text));
    return 0;
}
