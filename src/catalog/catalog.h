#pragma once

#include <QObject>
#include <QString>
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
    int appCount() const { return m_apps.size(); }
    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }

    Q_INVOKABLE QVariantMap appById(const QString &id) const;
    Q_INVOKABLE QVariantList search(const QString &query) const;
    Q_INVOKABLE QVariantList appsInCategory(const QString &categoryId) const;
    Q_INVOKABLE QVariantList editorPicks() const;

    // Replaces the whole model from a sanitised catalog document.
    void applyCatalog(const QVariantMap &document);
    void saveCatalogCache(const QByteArray &bytes);
    bool loadCachedCatalog();
    QString catalogCachePath() const;
    QString iconCacheDir() const;

public slots:
    void bootstrap();

signals:
    void busyChanged();
    void statusChanged();
    void baseUrlChanged();
    void catalogChanged();
    void errorChanged();
    void updateAvailableChanged();
    void iconsChanged();
    void screenshotsChanged(const QString &id);

protected:
    void setBusy(bool busy);
    void setStatus(const QString &status);
    void setError(const QString &error);

private:
    bool m_busy = false;
    QString m_status = QStringLiteral("Loading...");
    QString m_error;
    QString m_baseUrl;
    bool m_updateAvailable = false;
    QString m_latestVersion;

    void buildSearchIndex() const;

    QVariantList m_categories;
    QVariantList m_apps;
    QHash<QString, QVariantMap> m_byId;
    // Lower-cased search fields of m_apps, built on the first search after a load.
    mutable QStringList m_searchText;
};
