#pragma once

#include <QString>

class QUrl;

// A link of the store's own scheme, taken apart: kestrova://search?q=TEXT,
// kestrova://updates, with the verb also allowed in the path.
struct DeepLink
{
    QString verb;   // trimmed, lower case
    QString query;  // only for "search"
    QString kind;   // "search" (with a query), "updates", or empty
};

// False when url is of another scheme.
bool parseDeepLink(const QUrl &url, DeepLink *link);
