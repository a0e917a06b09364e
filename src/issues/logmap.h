#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Which log files belong to which app: file-name patterns per app id, from
// the cached server copy, else the copy shipped with the program, else the
// default patterns appId*.log* and appId-bb10*.log*.
class LogMap
{
public:
    // Loads the cache or the shipped copy; once a map is loaded, does nothing.
    void load();
    // Takes a log map document; entries that are empty or reach outside the
    // log folder ("/", "..") are dropped, and so is an app left without any.
    // Fails (keeping the current map) when no app remains. With save, the
    // accepted bytes become the cache.
    bool applyJson(const QByteArray &bytes, bool save);
    QStringList patternsFor(const QString &appId) const;
    bool isLoaded() const { return m_loaded; }

    // The cache file under the home folder (its folder is created).
    static QString cachePath();

private:
    QMap<QString, QStringList> m_patterns;
    bool m_loaded = false;
};
