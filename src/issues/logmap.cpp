/*
 * Keeps the log file patterns for each app. load() tries the cache file first and then the copy
 * shipped as an asset. Both go through applyJson, which filters the patterns and replaces the map
 * and sets the loaded flag only when it succeeds. applyJson with save also stores the accepted
 * bytes as the cache, so a later load() prefers them. patternsFor falls back to two default
 * patterns for any app missing from the map.
 */
#include "issues/logmap.h"

#include "platform/devicepaths.h"
#include "platform/jsondataaccess.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {
// Reports through opened whether the file could be opened, so a missing file can be told apart
// from an empty one.
QByteArray readAll(const QString &path, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.readAll() : QByteArray();
}

// Keeps the trimmed, non-empty patterns that contain no slash and no "..", so a kept pattern can
// only name a file inside the log folder.
QStringList keptPatterns(const QVariant &files)
{
    QStringList kept;
    for (const QVariant &entry : json::list(files)) {
        const QString pattern = json::text(entry).trimmed();
        if (!pattern.isEmpty() && !pattern.contains(QLatin1Char('/'))
            && !pattern.contains(QLatin1String("..")))
            kept.append(pattern);
    }
    return kept;
}
} // namespace

QString LogMap::cachePath()
{
    const QString dir = appHomePath() + QStringLiteral("/catalog-cache");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/log-map.json");
}

void LogMap::load()
{
    if (m_loaded)
        return;
    bool opened = false;
    const QByteArray cached = readAll(cachePath(), &opened);
    // A cache that exists but yields no usable app falls through to the shipped copy.
    if (opened && applyJson(cached, false))
        return;
    const QByteArray shipped = readAll(assetPath(QStringLiteral("log-map.json")), &opened);
    if (opened)
        applyJson(shipped, false);
    else
        qDebug() << "IssueReporter: no bundled log-map.json";
}

bool LogMap::applyJson(const QByteArray &bytes, bool save)
{
    QVariantMap document;
    // Fewer than two bytes cannot hold a JSON object, so such input is rejected before parsing.
    if (bytes.size() < 2 || !json::parseObject(bytes, &document))
        return false;
    const QVariantMap apps = document.value(QStringLiteral("apps")).toMap();
    QMap<QString, QStringList> patterns;
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        const QStringList kept = keptPatterns(it.value().toMap().value(QStringLiteral("files")));
        if (!kept.isEmpty())
            patterns.insert(it.key(), kept);
    }
    if (patterns.isEmpty())
        return false;

    // The map is replaced only here, after at least one app survived, so a failed apply leaves the
    // previous map and the loaded flag as they were.
    m_patterns = patterns;
    m_loaded = true;
    if (save) {
        QFile cache(cachePath());
        if (cache.open(QIODevice::WriteOnly | QIODevice::Truncate))
            cache.write(bytes);
    }
    qDebug() << "IssueReporter: log map has" << m_patterns.size() << "apps";
    return true;
}

QStringList LogMap::patternsFor(const QString &appId) const
{
    const auto it = m_patterns.constFind(appId);
    if (it != m_patterns.cend())
        return it.value();
    // For example, the app id abc with no entry gets the patterns abc*.log* and abc-bb10*.log*.
    return {appId + QStringLiteral("*.log*"), appId + QStringLiteral("-bb10*.log*")};
}
