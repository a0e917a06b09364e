// URLs from the catalog: split for a request, and moved to the fallback server.
#include "catalog/apiurlrewrite.h"
#include "net/httpsclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString host, path, error;
    int port = 0;
    bool isHttps = false;
    HttpsClient::Worker::splitHttpUrl(url, host, port, path, isHttps, error);
    rewriteToFallback(url, ApiHosts{QStringLiteral("api.example.com"), QStringLiteral("cdn.example.com"),
                                    QStringLiteral("http://127.0.0.1")});
    hostOfUrl(url);
    return 0;
}
