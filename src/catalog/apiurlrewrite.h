#pragma once

#include <QString>

// Moving the store's own URLs to the fallback server: a URL on the default
// API host or the object-storage host whose path is one of the API forms
// becomes fallbackOrigin + path (query kept; port, user info and fragment gone).
struct ApiHosts
{
    QString apiHost;       // lower case
    QString storageHost;   // lower case
    QString fallbackOrigin;
};

QString rewriteToFallback(const QString &url, const ApiHosts &hosts);

// The lower-cased host of an http(s) URL; empty when it has no such host.
QString hostOfUrl(const QString &url);
