/*
 * Parses links of the store's scheme into a verb, an optional search text and a kind that the
 * screen acts on. parseDeepLink takes the verb from the host, or from the first path segment when
 * there is no host. Only for search does it read the query, through searchText, which decodes keys
 * and values as form-encoded text.
 */
#include "app/deeplink.h"

#include <QUrl>

namespace {
QString decodeComponent(QByteArray text)
{
    // Form encoding: '+' must turn into a space before percent-decoding, otherwise an encoded %2B
    // would come out as '+' and then wrongly become a space.
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// The first "q" key (any case) of the raw query; later pieces are not read.
QString searchText(const QByteArray &rawQuery)
{
    for (const QByteArray &piece : rawQuery.split('&')) {
        const int eq = piece.indexOf('=');
        const QString key = decodeComponent(eq < 0 ? piece : piece.left(eq));
        if (key.compare(QLatin1String("q"), Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : decodeComponent(piece.mid(eq + 1)).trimmed();
    }
    return QString();
}
} // namespace

bool parseDeepLink(const QUrl &url, DeepLink *link)
{
    if (url.scheme().compare(QLatin1String("kestrova"), Qt::CaseInsensitive) != 0)
        return false;
    QString verb = url.host();
    if (verb.isEmpty()) {
        QString path = url.path();
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        verb = path.section(QLatin1Char('/'), 0, 0);
    }
    link->verb = verb.trimmed().toLower();
    link->query.clear();
    link->kind.clear();
    if (link->verb == QLatin1String("search")) {
        link->query = searchText(url.query(QUrl::FullyEncoded).toLatin1());
        // A search with empty or missing text leaves kind empty. Unknown verbs also return true
        // with an empty kind, so the link is consumed but nothing is shown.
        if (!link->query.isEmpty())
            link->kind = link->verb;
    } else if (link->verb == QLatin1String("updates")) {
        link->kind = link->verb;
    }
    return true;
}
