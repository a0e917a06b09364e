/*
 * Splits http and https URLs by hand into a lower-cased host and a path with its query. Those
 * parts are used to move the store's API and storage URLs to a fallback origin, and to report a
 * URL's host. splitUrl works on the UTF-8 bytes and drops user info, port and fragment.
 * rewriteToFallback rewrites only when both the host and the path form match, and otherwise
 * returns its input unchanged.
 */
#include "catalog/apiurlrewrite.h"

#include <QByteArray>

namespace {

struct UrlParts
{
    QByteArray host;
    QByteArray path; // from the end of the authority, fragment cut, at least "/"
};

bool splitUrl(const QString &url, UrlParts *parts)
{
    const QByteArray bytes = url.trimmed().toUtf8();
    int prefix = 0;
    // Any other scheme, including none, is rejected, and both callers then fall back.
    if (bytes.startsWith("https://"))
        prefix = 8;
    else if (bytes.startsWith("http://"))
        prefix = 7;
    else
        return false;

    int authorityEnd = bytes.size();
    for (int i = prefix; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '/' || c == '?' || c == '#') {
            authorityEnd = i;
            break;
        }
    }
    QByteArray authority = bytes.mid(prefix, authorityEnd - prefix);
    const int at = authority.lastIndexOf('@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    const int colon = authority.lastIndexOf(':');
    // colon > 0 leaves a leading colon with nothing before it in place. The example then becomes
    // "api.host".
    if (colon > 0)
        authority.truncate(colon);
    parts->host = authority.toLower();

    QByteArray path = bytes.mid(authorityEnd);
    const int hash = path.indexOf('#');
    if (hash >= 0)
        path.truncate(hash);
    if (path.startsWith('?'))
        path.prepend('/');
    if (path.isEmpty())
        path = "/";
    parts->path = path;
    return true;
}

bool isApiPath(const QByteArray &path)
{
    static const char *const prefixes[] = {"/download/", "/bars/", "/icons/", "/screenshots/", "/api/issues",
                                           "/api/catalog/", "/api/download/", "/api/bars/", "/api/icons/"};
    // The path still carries its query, so "/catalog?page=2" matches none of these forms, while
    // "/catalog/2" does.
    if (path == "/catalog" || path.startsWith("/catalog/") || path == "/health" || path == "/api/health")
        return true;
    for (const char *prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

QString rewriteToFallback(const QString &url, const ApiHosts &hosts)
{
    UrlParts parts;
    if (!splitUrl(url, &parts))
        return url;
    const QString host = QString::fromUtf8(parts.host);
    if (host != hosts.apiHost && host != hosts.storageHost)
        return url;
    if (!isApiPath(parts.path))
        return url;
    return hosts.fallbackOrigin + QString::fromUtf8(parts.path);
}

QString hostOfUrl(const QString &url)
{
    UrlParts parts;
    // Non-http schemes give an empty string, and so does a URL with an empty authority.
    return splitUrl(url, &parts) ? QString::fromUtf8(parts.host) : QString();
}
