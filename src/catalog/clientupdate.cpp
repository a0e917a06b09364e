// Whether a newer build of the store itself has been published.
#include "catalog/catalog.h"

#include "catalog/clientupdateinfo.h"

void Catalog::checkForClientUpdate()
{
    // Once an update is found no further checks are made; a check is also skipped while one is in
    // flight or with no base URL.
    if (m_updateAvailable)
        return;
    if (!m_updateClient || m_updateClient->busy() || m_baseUrl.isEmpty())
        return;
    m_updateClient->get(m_baseUrl + QStringLiteral("/catalog/store-latest.json"),
                        {QStringLiteral("User-Agent: FernquarryKestrova/1.0 (BB10)"),
                         QStringLiteral("Accept: application/json")});
}

void Catalog::onUpdateHttpsFinished(int statusCode, const QByteArray &body, const QString &errorString,
                                    const HttpHeaders &)
{
    // Failures are silent; only a newer version from newerClientVersion sets the flag, and nothing
    // here clears it.
    if (!errorString.isEmpty() || statusCode < 200 || statusCode > 299)
        return;
    const QString latest = newerClientVersion(body);
    if (latest.isEmpty())
        return;
    m_latestVersion = latest;
    m_updateAvailable = true;
    emit updateAvailableChanged();
}
