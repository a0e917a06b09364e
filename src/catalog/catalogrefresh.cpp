// Fetching the live catalog and choosing the server it comes from.
#include "catalog/catalog.h"

#include "catalog/asciitext.h"
#include "diag/applog.h"
#include "net/socks10808.h"
#include "platform/jsondataaccess.h"
#include "platform/programversion.h"
#include "platform/settings.h"

namespace {

// Appended to status text while the local SOCKS proxy is up; proxyState gives the same as 1 or 0
// for log lines.
QString viaProxy()
{
    return socks10808_is_up() ? QStringLiteral(" via V2Ray") : QString();
}

int proxyState()
{
    return socks10808_is_up() ? 1 : 0;
}

// Returns the header value for the exact name given, or the fallback text when absent.
QString headerOr(const HttpHeaders &headers, const char *name, const QString &missing)
{
    const auto it = headers.constFind(QLatin1String(name));
    return it == headers.constEnd() ? missing : it.value();
}

// The first 240 bytes of a body for a log line, kept on one line.
QString bodyHead(const QByteArray &body, bool alsoCarriageReturns)
{
    // Cuts at 240 bytes before decoding and replaces newlines with spaces, and carriage returns
    // too when asked.
    QString head = QString::fromUtf8(body.left(240));
    head.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (alsoCarriageReturns)
        head.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return head;
}

bool isSuccess(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

} // namespace

void Catalog::setDevicePin(const QString &pin)
{
    // For example " 0xab12 " becomes "AB12".
    QString normalized = pin.trimmed().toUpper();
    if (normalized.startsWith(QLatin1String("0X")))
        normalized.remove(0, 2);
    m_devicePin = normalized;
}

ApiHosts Catalog::apiHosts() const
{
    // The configured API host, the trimmed lower-case storage host and the fallback URL, as
    // rewriteToFallback takes them.
    return {hostOfUrl(settings::apiBaseUrl()), settings::storageHost().trimmed().toLower(),
            settings::fallbackUrl()};
}

QString Catalog::rewriteApiUrl(const QString &url) const
{
    // Returns the URL unchanged unless the fallback server is in use.
    return m_usingFallback ? rewriteToFallback(url, apiHosts()) : url;
}

void Catalog::refresh()
{
    // Only one request at a time runs on m_catalogClient, so a refresh during a catalog fetch or
    // icon download is refused with a status message.
    if (m_catalogClient->busy() || m_requestKind != RequestKind::Idle) {
        setStatus(QStringLiteral("Busy - try again"));
        return;
    }
    if (m_baseUrl.isEmpty()) {
        setError(QStringLiteral("Catalog URL is empty"));
        return;
    }
    setError(QString());
    setBusy(true);
    m_requestKind = RequestKind::CatalogFetch;

    const QString via = viaProxy();
    // With no apps loaded yet the status says fetching; otherwise it shows the current app count.
    if (m_apps.isEmpty())
        setStatus(QStringLiteral("Fetching catalog") + via + QStringLiteral("..."));
    else
        setStatus(QStringLiteral("Updating catalog (%1 apps)%2...").arg(m_apps.size()).arg(via));

    const QString url = m_baseUrl + QStringLiteral("/catalog/apps.json");
    appLog(QStringLiteral("catalog GET %1 socks=%2 pin=%3")
               .arg(url)
               .arg(proxyState())
               .arg(m_devicePin.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));

    // The PIN header is added only when a PIN has been set.
    QStringList headers{
        QStringLiteral("User-Agent: FernquarryKestrova/%1.%2 (BB10)").arg(QLatin1String(kProgramVersion)).arg(kProgramBuild),
        QStringLiteral("Accept: application/json"), QStringLiteral("Accept-Encoding: gzip")};
    if (!m_devicePin.isEmpty())
        headers << QStringLiteral("X-BB-PIN: ") + m_devicePin;
    m_catalogClient->get(url, headers, true);
}

void Catalog::onHttpsProgress(qint64 done, qint64 total, const QString &)
{
    // Only catalog fetches with a known total report progress. Sizes round up: 1500 of 3000 bytes
    // shows 2/3 KB.
    if (m_requestKind != RequestKind::CatalogFetch || total < 1)
        return;
    setStatus(QStringLiteral("Updating catalog %1/%2 KB...").arg((done + 1023) / 1024).arg((total + 1023) / 1024));
}

void Catalog::onHttpsFinished(int statusCode, const QByteArray &body, const QString &errorString,
                              const HttpHeaders &headers)
{
    // The default branch covers a reply arriving while Idle or CountryProbe and just resets the
    // state.
    switch (m_requestKind) {
    case RequestKind::CatalogFetch:
        onCatalogFetched(statusCode, body, errorString, headers);
        break;
    case RequestKind::IconDownload:
        onIconFetched(statusCode, errorString);
        break;
    default:
        m_requestKind = RequestKind::Idle;
        setBusy(false);
        break;
    }
}

void Catalog::onCatalogFetched(int statusCode, const QByteArray &body, const QString &errorString,
                               const HttpHeaders &headers)
{
    // Checked in order: transport error, HTTP status, then parsing; each failure logs and goes to
    // failCatalog.
    if (!errorString.isEmpty()) {
        appLog(QStringLiteral("catalog error socks=%1 %2").arg(proxyState()).arg(errorString));
        failCatalog(errorString);
        return;
    }
    if (!isSuccess(statusCode)) {
        appLog(QStringLiteral("catalog HTTP %1 socks=%2 bytes=%3 src=%4 head=%5")
                   .arg(statusCode)
                   .arg(proxyState())
                   .arg(body.size())
                   .arg(headerOr(headers, "x-catalog-source", QString()), bodyHead(body, false)));
        failCatalog(QStringLiteral("HTTP %1").arg(statusCode));
        return;
    }

    const QByteArray bytes = json::withoutBom(body);
    QVariantMap document;
    // On a parse failure the body is parsed again only to log its type, logged as 0 when that
    // parse fails too.
    if (!parseSanitizedCatalog(bytes, &document)) {
        JsonDataAccess jda;
        const QVariant parsed = jda.loadFromBuffer(bytes);
        appLog(QStringLiteral("catalog JSON fail socks=%1 status=%2 bytes=%3 type=%4 cl=%5 te=%6 src=%7 head=%8")
                   .arg(proxyState())
                   .arg(statusCode)
                   .arg(body.size())
                   .arg(jda.hasError() ? 0 : parsed.typeId())
                   .arg(headerOr(headers, "content-length", QStringLiteral("-")),
                        headerOr(headers, "transfer-encoding", QStringLiteral("-")),
                        headerOr(headers, "x-catalog-source", QStringLiteral("-")), bodyHead(body, true)));
        failCatalog(QStringLiteral("Invalid catalog JSON"));
        return;
    }

    // Idle must be restored before queueIconDownloads, because pumpIconQueue starts nothing
    // otherwise.
    m_requestKind = RequestKind::Idle;
    setBusy(false);
    appLog(QStringLiteral("catalog OK socks=%1 bytes=%2 src=%3 pin=%4")
               .arg(proxyState())
               .arg(body.size())
               .arg(headerOr(headers, "x-catalog-source", QStringLiteral("-")),
                    m_devicePin.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));
    applyCatalog(document);

    QByteArray serialized;
    JsonDataAccess().saveToBuffer(document, &serialized);
    // The re-serialised sanitised document is cached, unless it is shorter than 21 bytes, in which
    // case the raw body is kept.
    saveCatalogCache(serialized.size() < 21 ? bytes : serialized);

    setStatus(QStringLiteral("Catalog loaded (%1 apps)").arg(m_apps.size()));
    queueIconDownloads();
    // In these files only fallback loads trigger the client update check here.
    if (m_usingFallback)
        checkForClientUpdate();
}

void Catalog::failCatalog(const QString &message)
{
    // The error is final when already on the fallback, after a probe, or while the proxy is up.
    // Otherwise one country probe runs, with busy still set.
    if (m_usingFallback || m_countryProbed || socks10808_is_up()) {
        m_requestKind = RequestKind::Idle;
        setBusy(false);
        setError(message);
        setStatus(QStringLiteral("Catalog error"));
        return;
    }
    m_countryProbed = true;
    m_savedFailure = message;
    m_requestKind = RequestKind::CountryProbe;
    setBusy(true);
    setError(QString());
    setStatus(QStringLiteral("Checking network..."));
    appLog(QStringLiteral("catalog failed (%1); probing country").arg(message));
    m_geoClient->get(settings::fallbackUrl() + QStringLiteral("/kestrova/geo"),
                     {QStringLiteral("User-Agent: FernquarryKestrova/1.0 (BB10)"), QStringLiteral("Accept: text/plain")});
}

void Catalog::onGeoFinished(int statusCode, const QByteArray &body, const QString &errorString, const HttpHeaders &)
{
    // Ignores replies arriving when no probe is pending.
    if (m_requestKind != RequestKind::CountryProbe)
        return;
    const QString country = QString::fromUtf8(body).trimmed();
    appLog(QStringLiteral("country probe status=%1 err=%2 body=%3").arg(statusCode).arg(errorString, country.left(16)));

    // Only a successful reply whose trimmed body is exactly CN switches servers. The retry then
    // runs on the fallback, where a further failure is reported at once.
    if (errorString.isEmpty() && isSuccess(statusCode) && country == QLatin1String("CN")) {
        m_usingFallback = true;
        m_baseUrl = settings::fallbackUrl();
        emit baseUrlChanged();
        appLog(QStringLiteral("catalog using VPS for Kestrova APIs"));
        // Idle is restored before refresh, which would otherwise refuse to start.
        m_requestKind = RequestKind::Idle;
        setBusy(false);
        refresh();
        return;
    }
    m_requestKind = RequestKind::Idle;
    setBusy(false);
    // Any other outcome shows the original fetch error.
    setError(m_savedFailure.isEmpty() ? QStringLiteral("Catalog error") : m_savedFailure);
    setStatus(QStringLiteral("Catalog error"));
}

QString Catalog::downloadUrlFor(const QString &id) const
{
    if (!m_byId.contains(id))
        return QString();
    const QVariantMap app = m_byId.value(id);
    const QString downloadPath = app.value(QStringLiteral("download_path")).toString().trimmed();
    const QString downloadUrl = app.value(QStringLiteral("download_url")).toString().trimmed();

    // Order: a download_path starting with /download/, then a download_url containing /download/,
    // then any download_url, then any download_path, then the filename. Base-relative results use
    // m_baseUrl, which already points at the fallback when in use.
    if (downloadPath.startsWith(QLatin1String("/download/"), Qt::CaseInsensitive))
        return m_baseUrl + downloadPath;
    if (downloadUrl.contains(QLatin1String("/download/"), Qt::CaseInsensitive))
        return rewriteApiUrl(downloadUrl);
    if (!downloadUrl.isEmpty())
        return downloadUrl.startsWith(QLatin1Char('/')) ? m_baseUrl + downloadUrl : rewriteApiUrl(downloadUrl);
    if (downloadPath.startsWith(QLatin1Char('/')))
        return m_baseUrl + downloadPath;
    if (!downloadPath.isEmpty())
        return m_baseUrl + QLatin1Char('/') + downloadPath;

    const QString filename = app.value(QStringLiteral("filename")).toString();
    if (filename.isEmpty())
        return QString();
    // Without a path or URL, apps whose source or category match the fixed values below are served
    // from /download/, and all others from /bars/.
    const bool makersOwn = app.value(QStringLiteral("source")).toString() == QLatin1String("fernquarry")
        || app.value(QStringLiteral("category")).toString() == QLatin1String("Fernquarry");
    return m_baseUrl + (makersOwn ? QStringLiteral("/download/") : QStringLiteral("/bars/")) + filename;
}

QString Catalog::iconUrlFor(const QString &id) const
{
    // An unknown id gives an empty map and so an empty URL.
    const QVariantMap app = m_byId.value(id);
    const QString iconUrl = app.value(QStringLiteral("icon_url")).toString();
    if (!iconUrl.isEmpty())
        return rewriteApiUrl(iconUrl);
    const QString iconPath = app.value(QStringLiteral("icon_path")).toString();
    if (iconPath.isEmpty())
        return QString();
    return iconPath.startsWith(QLatin1Char('/')) ? m_baseUrl + iconPath : m_baseUrl + QLatin1Char('/') + iconPath;
}

void Catalog::deferredMaintenance()
{
    purgeLegacySharedIconCache();
}
