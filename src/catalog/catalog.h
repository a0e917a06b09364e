/*
 * Holds the store catalog as Qt properties and invokable queries for the screens, rebuilt as a
 * whole by applyCatalog and indexed by app id in m_byId. The catalog fetch and icon downloads
 * share m_catalogClient one request at a time, with m_requestKind recording which reply is
 * expected. Screenshots, the country probe and the client update check each use their own client.
 * A failed fetch may trigger one country probe, which can move every later URL to the fallback
 * server through rewriteApiUrl.
 */
#pragma once

#include "catalog/apiurlrewrite.h"
#include "net/httpsclient.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The store catalog in memory: categories, the flat app list, an id index
// and the queries the screens and the installer ask. Main thread only.
class Catalog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY catalogChanged)
    Q_PROPERTY(QVariantList apps READ apps NOTIFY catalogChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY catalogChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateAvailableChanged)

public:
    explicit Catalog(QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    QString baseUrl() const { return m_baseUrl; }
    QVariantList categories() const { return m_categories; }
    QVariantList apps() const { return m_apps; }
    QString error() const { return m_error; }
    // Derived from m_apps, so it changes only with catalogChanged.
    int appCount() const { return m_apps.size(); }
    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }

    Q_INVOKABLE QVariantMap appById(const QString &id) const;
    Q_INVOKABLE QVariantList search(const QString &query) const;
    Q_INVOKABLE QVariantList appsInCategory(const QString &categoryId) const;
    Q_INVOKABLE QVariantList editorPicks() const;

    // Absolute package and icon URLs of an app; empty for an unknown id.
    Q_INVOKABLE QString downloadUrlFor(const QString &id) const;
    Q_INVOKABLE QString iconUrlFor(const QString &id) const;

    // Icon and screenshot caches.
    Q_INVOKABLE QString iconLocalPath(const QString &id) const;
    Q_INVOKABLE QVariantList screenshotUrls(const QString &id) const;
    Q_INVOKABLE bool hasScreenshots(const QString &id) const;
    Q_INVOKABLE QVariantList screenshotLocalPaths(const QString &id) const;
    Q_INVOKABLE void prefetchScreenshots(const QString &id);

    // Moves an API URL to the fallback server once that server is in use.
    QString rewriteApiUrl(const QString &url) const;

    // Replaces the whole model from a sanitised catalog document.
    void applyCatalog(const QVariantMap &document);
    void saveCatalogCache(const QByteArray &bytes);
    bool loadCachedCatalog();
    QString catalogCachePath() const;
    QString iconCacheDir() const;
    QString shotCacheDir() const;
    // The cache file name is the id plus the first 16 hex digits of the SHA-1 of the URL, so a
    // changed screenshot URL gets a new file rather than reusing the old one.
    QString shotFilePath(const QString &id, const QString &url) const;
    // The single source of resolved screenshot URLs; the other screenshot methods all build on its
    // order.
    QStringList screenshotUrlList(const QString &id) const;

public slots:
    void bootstrap();
    void refresh();
    void setDevicePin(const QString &pin);
    QString devicePin() const { return m_devicePin; }
    void checkForClientUpdate();

signals:
    void busyChanged();
    void statusChanged();
    void baseUrlChanged();
    void catalogChanged();
    void errorChanged();
    void updateAvailableChanged();
    void iconsChanged();
    void screenshotsChanged(const QString &id);

private slots:
    void onHttpsFinished(int statusCode, const QByteArray &body, const QString &errorString,
                         const HttpHeaders &headers);
    void onHttpsProgress(qint64 done, qint64 total, const QString &phase);
    void onGeoFinished(int statusCode, const QByteArray &body, const QString &errorString,
                       const HttpHeaders &headers);
    void onShotHttpsFinished(int statusCode, const QByteArray &body, const QString &errorString,
                             const HttpHeaders &headers);
    void onUpdateHttpsFinished(int statusCode, const QByteArray &body, const QString &errorString,
                               const HttpHeaders &headers);
    void deferredMaintenance();

private:
    // CatalogFetch and IconDownload both run on m_catalogClient, and onHttpsFinished picks the
    // handler from this value. CountryProbe lets onGeoFinished ignore replies it did not ask for.
    enum class RequestKind { Idle, CatalogFetch, IconDownload, CountryProbe };

    void setBusy(bool busy);
    void setStatus(const QString &status);
    void setError(const QString &error);

    void onCatalogFetched(int statusCode, const QByteArray &body, const QString &errorString,
                          const HttpHeaders &headers);
    void onIconFetched(int statusCode, const QString &errorString);
    void failCatalog(const QString &message);
    ApiHosts apiHosts() const;

    void queueIconDownloads();
    void pumpIconQueue();
    void pumpShotQueue();
    void purgeLegacySharedIconCache();

    // m_catalogClient carries the catalog fetch and icon downloads, m_updateClient the
    // store-latest check, m_shotClient screenshots and m_geoClient the country probe.
    HttpsClient *m_catalogClient;
    HttpsClient *m_updateClient;
    HttpsClient *m_shotClient;
    HttpsClient *m_geoClient;
    RequestKind m_requestKind = RequestKind::Idle;
    // Set only by a successful country probe; from then on rewriteApiUrl rewrites URLs and
    // failCatalog reports errors without probing.
    bool m_usingFallback = false;
    // Set before the probe starts, so while it stays set no further probe is made.
    bool m_countryProbed = false;
    // The fetch error shown if the probe does not switch servers.
    QString m_savedFailure;
    // Upper-case with any 0x prefix removed; sent as a request header only when non-empty.
    QString m_devicePin;

    // Ids still waiting for an icon; m_currentIconId is the one downloading, and m_iconPaths maps
    // ids to cached files.
    QStringList m_iconQueue;
    QString m_currentIconId;
    QHash<QString, QString> m_iconPaths;

    // Each entry is "id TAB index TAB url"; the three current fields describe the download in
    // flight, with index -1 and empty strings when none is.
    QStringList m_shotQueue;
    QString m_currentShotId;
    int m_currentShotIndex = -1;
    QString m_currentShotUrl;
    // Per app, a list aligned with screenshotUrlList order; an empty string marks a screenshot not
    // yet cached.
    QHash<QString, QStringList> m_shotPaths;

    bool m_busy = false;
    QString m_status = QStringLiteral("Loading...");
    QString m_error;
    QString m_baseUrl;
    bool m_updateAvailable = false;
    QString m_latestVersion;

    void buildSearchIndex() const;

    QVariantList m_categories;
    QVariantList m_apps;
    // Every per-app lookup goes through this; an unknown id gives an empty map.
    QHash<QString, QVariantMap> m_byId;
    // Lower-cased search fields of m_apps, built on the first search after a load.
    mutable QStringList m_searchText;
};
