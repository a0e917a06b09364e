// Icons and screenshots: downloaded once into private caches, one at a time
// per kind, and announced to the screens as they arrive.
#include "catalog/catalog.h"

#include "platform/devicepaths.h"
#include "platform/jsondataaccess.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Whole header lines passed to the download calls, kept separate for icons and screenshots.
const QStringList kIconHeaders{QStringLiteral("User-Agent: FernquarryKestrova/1.0 (BB10)"),
                               QStringLiteral("Accept: image/png,image/*,*/*")};
const QStringList kShotHeaders{QStringLiteral("User-Agent: FernquarryKestrova/2.0 (BB10)"),
                               QStringLiteral("Accept: image/png,image/jpeg,image/*,*/*")};

// A zero-byte file, such as one left by a failed download, counts as absent.
bool nonEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QString fileUrl(const QString &path)
{
    return QStringLiteral("file://") + path;
}

// Deletes only files whose lower-cased name ends in one of the listed suffixes, hidden ones
// included, in every subfolder; the folders themselves are left.
void purgeImageFilesRecursive(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    static const char *const imageSuffixes[] = {".png", ".jpg", ".jpeg", ".gif", ".bmp"};
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName().toLower();
        for (const char *suffix : imageSuffixes) {
            if (name.endsWith(QLatin1String(suffix))) {
                QFile::remove(path);
                break;
            }
        }
    }
}

} // namespace

QString Catalog::shotCacheDir() const
{
    // mkpath on every call makes sure the folder exists before any download writes into it.
    const QString dir = appHomePath() + QStringLiteral("/shot-cache");
    QDir().mkpath(dir);
    return dir;
}

QString Catalog::shotFilePath(const QString &id, const QString &url) const
{
    // The same id and URL always give the same file, so a screenshot cached in one run is found
    // again in the next; the suffix is .png whatever the image type.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
    return shotCacheDir() + QLatin1Char('/') + id + QLatin1Char('-') + QString::fromLatin1(digest.left(16))
        + QStringLiteral(".png");
}

QString Catalog::iconLocalPath(const QString &id) const
{
    // A recorded path wins if its file still exists; otherwise the default id.png in the icon
    // cache is tried. The result is a file URL, or empty when neither exists.
    const QString known = m_iconPaths.value(id);
    if (!known.isEmpty() && QFileInfo::exists(known))
        return fileUrl(known);
    const QString cached = iconCacheDir() + QLatin1Char('/') + id + QStringLiteral(".png");
    return QFileInfo::exists(cached) ? fileUrl(cached) : QString();
}

void Catalog::queueIconDownloads()
{
    // The queue is rebuilt from scratch on each load. Icons already on disk are recorded and
    // announced at once, and only apps with an icon URL are queued.
    m_iconQueue.clear();
    const QString dir = iconCacheDir();
    for (const QVariant &v : qAsConst(m_apps)) {
        const QString id = v.toMap().value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        if (!iconLocalPath(id).isEmpty())
            m_iconPaths.insert(id, dir + QLatin1Char('/') + id + QStringLiteral(".png"));
        else if (!iconUrlFor(id).isEmpty())
            m_iconQueue.append(id);
    }
    if (!m_iconPaths.isEmpty())
        emit iconsChanged();
    pumpIconQueue();
}

void Catalog::pumpIconQueue()
{
    // Icons share m_catalogClient with the catalog fetch, so nothing starts until that client is
    // idle; onIconFetched calls this again to continue the queue.
    if (m_requestKind != RequestKind::Idle || m_catalogClient->busy())
        return;
    // Ids whose URL has since become empty are dropped, and at most one download starts per call.
    while (!m_iconQueue.isEmpty()) {
        const QString id = m_iconQueue.takeFirst();
        const QString url = iconUrlFor(id);
        if (url.isEmpty())
            continue;
        m_requestKind = RequestKind::IconDownload;
        m_currentIconId = id;
        const QString path = iconCacheDir() + QLatin1Char('/') + id + QStringLiteral(".png");
        // Removing the old file first means the size check in onIconFetched sees only what this
        // download wrote.
        QFile::remove(path);
        m_catalogClient->download(url, path, QByteArray(), kIconHeaders);
        return;
    }
}

void Catalog::onIconFetched(int statusCode, const QString &errorString)
{
    // State is cleared before pumping so pumpIconQueue sees Idle. A failed icon is dropped, not
    // requeued.
    const QString id = m_currentIconId;
    m_currentIconId.clear();
    m_requestKind = RequestKind::Idle;
    const QString path = iconCacheDir() + QLatin1Char('/') + id + QStringLiteral(".png");
    if (errorString.isEmpty() && statusCode >= 200 && statusCode <= 299 && nonEmptyFile(path)) {
        m_iconPaths.insert(id, path);
        emit iconsChanged();
    }
    pumpIconQueue();
}

QStringList Catalog::screenshotUrlList(const QString &id) const
{
    QStringList urls;
    if (!m_byId.contains(id))
        return urls;
    const QVariantMap app = m_byId.value(id);
    // screenshot_urls is used when present; screenshots only when the first list is empty.
    QVariantList items = json::list(app.value(QStringLiteral("screenshot_urls")));
    if (items.isEmpty())
        items = json::list(app.value(QStringLiteral("screenshots")));
    for (const QVariant &item : qAsConst(items)) {
        const QString text = item.toString().trimmed();
        if (text.isEmpty())
            continue;
        QString url;
        // For base B and id foo: "/s/1.png" becomes B/s/1.png, "1.png" becomes
        // B/screenshots/foo/1.png, and http or https URLs stay as they are; every result then
        // passes through rewriteApiUrl.
        if (text.startsWith(QLatin1Char('/')))
            url = m_baseUrl + text;
        else if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                 || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            url = text;
        else
            url = m_baseUrl + QStringLiteral("/screenshots/") + id + QLatin1Char('/') + text;
        urls << rewriteApiUrl(url);
    }
    return urls;
}

QVariantList Catalog::screenshotUrls(const QString &id) const
{
    QVariantList out;
    for (const QString &url : screenshotUrlList(id))
        out << url;
    return out;
}

bool Catalog::hasScreenshots(const QString &id) const
{
    return !screenshotUrlList(id).isEmpty();
}

QVariantList Catalog::screenshotLocalPaths(const QString &id) const
{
    QVariantList out;
    const QStringList urls = screenshotUrlList(id);
    // Slots can be shorter than the URL list before a prefetch, so the computed cache path fills
    // in. Only existing non-empty files are returned, so the result may be shorter than the URL
    // list.
    const QStringList pathSlots = m_shotPaths.value(id);
    for (int i = 0; i < urls.size(); ++i) {
        const QString slot = i < pathSlots.size() ? pathSlots.at(i) : QString();
        const QString path = slot.isEmpty() ? shotFilePath(id, urls.at(i)) : slot;
        if (nonEmptyFile(path))
            out << fileUrl(path);
    }
    return out;
}

void Catalog::prefetchScreenshots(const QString &id)
{
    if (id.isEmpty())
        return;
    const QStringList urls = screenshotUrlList(id);
    // Emitted even with no screenshots, so a screen waiting on this id is still told.
    if (urls.isEmpty()) {
        emit screenshotsChanged(id);
        return;
    }
    QStringList pathSlots = m_shotPaths.value(id);
    // Padding keeps each slot at the same index as its URL.
    while (pathSlots.size() < urls.size())
        pathSlots << QString();
    bool fromDisk = false;
    for (int i = 0; i < urls.size(); ++i) {
        const QString path = shotFilePath(id, urls.at(i));
        if (nonEmptyFile(path)) {
            pathSlots[i] = path;
            fromDisk = true;
            continue;
        }
        // Neither queued nor on its way already: each screenshot downloads once.
        const bool inFlight = m_currentShotId == id && m_currentShotIndex == i && m_currentShotUrl == urls.at(i);
        // Tabs separate the fields; pumpShotQueue splits on them again.
        const QString item = id + QLatin1Char('\t') + QString::number(i) + QLatin1Char('\t') + urls.at(i);
        if (!inFlight && !m_shotQueue.contains(item))
            m_shotQueue << item;
    }
    m_shotPaths.insert(id, pathSlots);
    // Files already on disk are announced together here; each download is announced on its own in
    // onShotHttpsFinished.
    if (fromDisk)
        emit screenshotsChanged(id);
    pumpShotQueue();
}

void Catalog::pumpShotQueue()
{
    // Screenshots download one at a time on their own client, independent of the icon queue.
    if (m_shotClient->busy())
        return;
    while (!m_shotQueue.isEmpty()) {
        const QStringList parts = m_shotQueue.takeFirst().split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        bool isNumber = false;
        const int index = parts.at(1).toInt(&isNumber);
        // Everything after the second tab is rejoined, so a URL containing a tab survives the
        // split.
        const QString url = parts.mid(2).join(QLatin1Char('\t'));
        if (!isNumber || url.isEmpty())
            continue;
        m_currentShotId = parts.at(0);
        m_currentShotIndex = index;
        m_currentShotUrl = url;
        const QString path = shotFilePath(m_currentShotId, url);
        QFile::remove(path);
        m_shotClient->download(url, path, QByteArray(), kShotHeaders);
        return;
    }
}

void Catalog::onShotHttpsFinished(int statusCode, const QByteArray &, const QString &errorString, const HttpHeaders &)
{
    // The in-flight fields are copied and cleared first, so prefetchScreenshots and the next pump
    // no longer treat this screenshot as in flight. A failed download is not retried.
    const QString id = m_currentShotId;
    const int index = m_currentShotIndex;
    const QString url = m_currentShotUrl;
    m_currentShotId.clear();
    m_currentShotIndex = -1;
    m_currentShotUrl.clear();
    if (!id.isEmpty() && !url.isEmpty() && errorString.isEmpty() && statusCode >= 200 && statusCode <= 299) {
        const QString path = shotFilePath(id, url);
        if (nonEmptyFile(path)) {
            QStringList pathSlots = m_shotPaths.value(id);
            // The slot list grows to fit, since the index can be beyond its current size.
            while (pathSlots.size() <= index)
                pathSlots << QString();
            pathSlots[index] = path;
            m_shotPaths.insert(id, pathSlots);
            emit screenshotsChanged(id);
        }
    }
    pumpShotQueue();
}

void Catalog::purgeLegacySharedIconCache()
{
    static const char *const folders[] = {
        "/accounts/1000/shared/misc/fernquarry/icons",     "/accounts/1000/shared/photos/fernquarry",
        "/accounts/1000/shared/photos/fernquarry/icons",   "/accounts/1000/shared/downloads/fernquarry/icons",
        "/accounts/1000/shared/misc/Vantrel",              "/accounts/1000/shared/misc/Kestrova"};
    for (const char *folder : folders) {
        const QString path = devicePath(QString::fromLatin1(folder));
        if (!QFileInfo(path).isDir())
            continue;
        purgeImageFilesRecursive(path);
        // The last two folders in the list are only emptied of images; the others are removed too,
        // which succeeds only when nothing else is left in them.
        if (!path.endsWith(QLatin1String("/Vantrel")) && !path.endsWith(QLatin1String("/Kestrova")))
            QDir().rmdir(path); // only succeeds when now empty
        qDebug() << "Catalog: purged legacy icon cache" << path;
    }
}
