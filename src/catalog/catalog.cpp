/*
 * Holds the store's catalog in memory and answers the screen's queries about it. applyCatalog
 * turns a parsed document into visible apps, an id lookup and an ordered category list, leaving
 * out every Featured app and category. search, appsInCategory and editorPicks read only that
 * state, and search builds a lower-cased text index lazily. bootstrap fills the catalog from the
 * on-disk cache when the cache parses, keeping the status text and busy flag in step. Replies of
 * the four HTTPS clients reach the slots wired in the constructor.
 */
#include "catalog/catalog.h"

#include "catalog/asciitext.h"
#include "platform/devicepaths.h"
#include "platform/jsondataaccess.h"
#include "platform/settings.h"
#include "platform/wholefilewrite.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <algorithm>

namespace {

const QString kFeatured = QStringLiteral("Featured");
const QString kMakerCategory = QStringLiteral("Fernquarry");

// An app is hidden by its own category field alone, so an app marked Featured never enters m_apps,
// even when it is listed inside another category.
bool isHiddenCatalogApp(const QVariantMap &app)
{
    return app.value(QStringLiteral("category")).toString() == kFeatured;
}

bool editorPickLessThan(const QVariantMap &a, const QVariantMap &b)
{
    // Rank decides first, and equal ranks fall back to a case-insensitive name order; e.g. two
    // rank-2 apps "beta" and "Alpha" give Alpha before beta.
    const qint64 ra = json::integer(a.value(QStringLiteral("editor_pick_rank")));
    const qint64 rb = json::integer(b.value(QStringLiteral("editor_pick_rank")));
    if (ra != rb)
        return ra < rb;
    return a.value(QStringLiteral("name")).toString().toLower()
        < b.value(QStringLiteral("name")).toString().toLower();
}

// The category built when the document gives no usable categories of its own.
QVariantMap allCategory(const QVariantList &apps)
{
    QVariantMap all;
    all.insert(QStringLiteral("id"), QStringLiteral("All"));
    all.insert(QStringLiteral("title"), QStringLiteral("All"));
    all.insert(QStringLiteral("apps"), apps);
    return all;
}

} // namespace

Catalog::Catalog(QObject *parent)
    : QObject(parent)
    , m_catalogClient(new HttpsClient(this))
    , m_updateClient(new HttpsClient(this))
    , m_shotClient(new HttpsClient(this))
    , m_geoClient(new HttpsClient(this))
{
    m_baseUrl = settings::apiBaseUrl();
    connect(m_catalogClient, &HttpsClient::finished, this, &Catalog::onHttpsFinished);
    connect(m_catalogClient, &HttpsClient::progress, this, &Catalog::onHttpsProgress);
    connect(m_updateClient, &HttpsClient::finished, this, &Catalog::onUpdateHttpsFinished);
    connect(m_shotClient, &HttpsClient::finished, this, &Catalog::onShotHttpsFinished);
    connect(m_geoClient, &HttpsClient::finished, this, &Catalog::onGeoFinished);
    // A former override of the server; the store always starts at the default.
    QSettings().remove(QStringLiteral("catalogBaseUrl"));
    // Maintenance runs once, 2.5 s after construction, from the event loop.
    QTimer::singleShot(2500, this, &Catalog::deferredMaintenance);
}

void Catalog::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void Catalog::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void Catalog::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void Catalog::applyCatalog(const QVariantMap &document)
{
    // Every derived structure is reset, the search index included, so the next search rebuilds it
    // for the new apps.
    m_categories.clear();
    m_apps.clear();
    m_byId.clear();
    m_searchText.clear();

    const QVariantList categories = json::list(document.value(QStringLiteral("categories")));
    const QVariantList docApps = json::list(document.value(QStringLiteral("apps")));

    // Apps without an id are listed but cannot be found by appById. A repeated id keeps the app
    // inserted last, and an app listed under two categories enters m_apps twice.
    auto addVisible = [this](const QVariantMap &app) {
        m_apps.append(app);
        const QString id = app.value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            m_byId.insert(id, app);
    };

    QVariantList makerCategories;
    QVariantList otherCategories;
    // The category is taken by value, so its apps list is replaced by the filtered one without
    // touching the document. The maker's category is kept apart so that it can lead the final
    // list.
    auto placeCategory = [&](QVariantMap category, const QVariantList &apps) {
        category.insert(QStringLiteral("apps"), apps);
        if (category.value(QStringLiteral("id")).toString() == kMakerCategory)
            makerCategories.append(category);
        else
            otherCategories.append(category);
    };

    // With no categories at all, every visible app goes into one All category, even when none is
    // visible.
    if (categories.isEmpty()) {
        QVariantList visible;
        for (const QVariant &v : docApps) {
            const QVariantMap app = v.toMap();
            if (isHiddenCatalogApp(app))
                continue;
            addVisible(app);
            visible.append(app);
        }
        m_categories.append(allCategory(visible));
        emit catalogChanged();
        return;
    }

    // Decides the document's layout: either categories carrying their own apps lists, or a flat
    // apps list whose apps name their category.
    const bool anyNested = std::any_of(categories.begin(), categories.end(), [](const QVariant &c) {
        return !json::list(c.toMap().value(QStringLiteral("apps"))).isEmpty();
    });

    // Nested layout, also used when there is no flat list. Top-level apps are then ignored, and
    // categories left empty after filtering are dropped.
    if (anyNested || docApps.isEmpty()) {
        for (const QVariant &c : categories) {
            const QVariantMap category = c.toMap();
            if (category.value(QStringLiteral("id")).toString() == kFeatured)
                continue;
            QVariantList own;
            for (const QVariant &v : json::list(category.value(QStringLiteral("apps")))) {
                const QVariantMap app = v.toMap();
                if (isHiddenCatalogApp(app))
                    continue;
                own.append(app);
                addVisible(app);
            }
            if (!own.isEmpty())
                placeCategory(category, own);
        }
    } else {
        // Flat layout: apps are grouped by their category text, and each group goes to the
        // category with that id. Apps whose category matches no id stay searchable but sit in no
        // listed category.
        QHash<QString, QVariantList> groups;
        for (const QVariant &v : docApps) {
            const QVariantMap app = v.toMap();
            if (isHiddenCatalogApp(app))
                continue;
            addVisible(app);
            groups[app.value(QStringLiteral("category")).toString()].append(app);
        }
        for (const QVariant &c : categories) {
            const QVariantMap category = c.toMap();
            const QString id = category.value(QStringLiteral("id")).toString();
            if (id == kFeatured)
                continue;
            const QVariantList group = groups.value(id);
            if (!group.isEmpty())
                placeCategory(category, group);
        }
        // If no category id matched any group, an All category keeps the visible apps reachable.
        if (makerCategories.isEmpty() && otherCategories.isEmpty() && !m_apps.isEmpty())
            otherCategories.append(allCategory(m_apps));
    }

    // The maker's category comes first and the rest follow in document order; e.g. Games, maker,
    // Tools becomes maker, Games, Tools.
    m_categories = makerCategories + otherCategories;
    emit catalogChanged();
}

QVariantMap Catalog::appById(const QString &id) const
{
    return m_byId.value(id);
}

void Catalog::buildSearchIndex() const
{
    // Five lower-cased fields per app, in the order search tests them.
    static const char *const fields[] = {"name", "description", "package_id", "id", "category"};
    m_searchText.clear();
    m_searchText.reserve(m_apps.size() * 5);
    for (const QVariant &v : m_apps) {
        const QVariantMap app = v.toMap();
        for (const char *field : fields)
            m_searchText.append(app.value(QLatin1String(field)).toString().toLower());
    }
}

QVariantList Catalog::search(const QString &query) const
{
    const QString q = query.trimmed().toLower();
    QVariantList hits;
    if (q.isEmpty())
        return hits;
    // The index is rebuilt whenever its size differs from five entries per app, which is always
    // the case after applyCatalog clears it.
    if (m_searchText.size() != m_apps.size() * 5)
        buildSearchIndex();
    for (int i = 0; i < m_apps.size(); ++i) {
        // Hidden apps never reach m_apps, so every entry is searchable.
        for (int f = 0; f < 5; ++f) {
            // Substring match on the lower-cased query; e.g. "cam" hits an app whose package_id
            // contains "camera". Each app is added once, at its first matching field, in catalog
            // order.
            if (m_searchText.at(i * 5 + f).contains(q)) {
                hits.append(m_apps.at(i));
                break;
            }
        }
    }
    return hits;
}

QVariantList Catalog::appsInCategory(const QString &categoryId) const
{
    // A blank or whitespace-only id returns an empty list without looking anything up.
    const QString c = categoryId.trimmed();
    if (c.isEmpty())
        return QVariantList();
    for (const QVariant &v : m_categories) {
        const QVariantMap category = v.toMap();
        // A category is found by id or by title, and the first match wins. Its apps list is
        // returned as applyCatalog filtered it.
        if (category.value(QStringLiteral("id")).toString() == c
            || category.value(QStringLiteral("title")).toString() == c)
            return category.value(QStringLiteral("apps")).toList();
    }
    // When no listed category matches, apps whose own category text equals the argument are
    // returned, which also reaches apps grouped under no listed category.
    QVariantList inCategory;
    for (const QVariant &v : m_apps) {
        if (v.toMap().value(QStringLiteral("category")).toString() == c)
            inCategory.append(v);
    }
    return inCategory;
}

QVariantList Catalog::editorPicks() const
{
    QList<QVariantMap> picks;
    for (const QVariant &v : m_apps) {
        const QVariantMap app = v.toMap();
        if (json::truthy(app.value(QStringLiteral("editor_pick"))))
            picks.append(app);
    }
    // The stable sort keeps catalog order among apps with equal rank and equal name.
    std::stable_sort(picks.begin(), picks.end(), editorPickLessThan);
    QVariantList sorted;
    sorted.reserve(picks.size());
    for (const QVariantMap &app : picks)
        sorted.append(app);
    return sorted;
}

QString Catalog::catalogCachePath() const
{
    const QString dir = appHomePath() + QStringLiteral("/catalog-cache");
    // Each call tries to create the folder, so callers always get a path inside it.
    QDir().mkpath(dir);
    return dir + QStringLiteral("/apps.json");
}

QString Catalog::iconCacheDir() const
{
    const QString dir = appHomePath() + QStringLiteral("/icon-cache");
    QDir().mkpath(dir);
    return dir;
}

void Catalog::saveCatalogCache(const QByteArray &bytes)
{
    // Bodies under 20 bytes are not written, matching the same size floor in loadCachedCatalog.
    if (bytes.size() < 20)
        return;
    const QString path = catalogCachePath();
    QString error;
    if (!writeWholeFile(path, bytes, &error))
        qDebug() << "Catalog: cannot write cache" << path << error;
}

bool Catalog::loadCachedCatalog()
{
    const QString path = catalogCachePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() < 20)
        return false;
    QVariantMap document;
    // A cache that does not parse leaves the current catalog untouched.
    if (!parseSanitizedCatalog(bytes, &document))
        return false;
    applyCatalog(document);
    setStatus(QStringLiteral("Cached catalog (%1 apps) - updating...").arg(m_apps.size()));
    qDebug() << "Catalog: loaded cache" << path << "apps" << m_apps.size();
    // A cache that parses but has no visible apps has already replaced the catalog, yet returns
    // false, so bootstrap goes on to the fetching state.
    return !m_apps.isEmpty();
}

void Catalog::bootstrap()
{
    setBusy(true);
    setStatus(QStringLiteral("Loading catalog..."));
    // Called only so that the icon cache folder exists.
    iconCacheDir();
    if (loadCachedCatalog()) {
        setBusy(false);
        return;
    }
    setStatus(QStringLiteral("Fetching catalog..."));
    // Without a usable cache, busy stays true. catalogChanged still fires, so the screen re-reads
    // the catalog, which may be empty.
    emit catalogChanged();
}
