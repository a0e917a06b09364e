/*
 * Builds the sample store from the definition and log map compiled into resources. For each app in
 * the definition, its "_build" recipe is split off and drives the icon, the screenshots and one
 * package per build. The catalog entry gets the file name, size, hash and image and download
 * locations, with "{{origin}}" left for the server to fill. A stamp hashed from the generator
 * revision and both resources marks a generated store and decides when to renew it.
 * ensureSampleStore builds into a sibling folder and renames it into place.
 */
#include "samplestore.h"

#include "artwork.h"
#include "zipbuilder.h"

#include "platform/jsondataaccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
// Bump when the generator's output changes, so stores made earlier are renewed.
constexpr int kGeneratorRevision = 1;
// A file in dir with this name marks a generated store. The leading dot also keeps fileInside from
// ever serving it.
const QString kStampFile = QStringLiteral(".sample-stamp");
const QString kDefinition = QStringLiteral(":/devstore/store.json");
const QString kLogMap = QStringLiteral(":/devstore/log-map.json");

// An unreadable path gives empty bytes. A missing resource therefore hashes as empty content and
// fails to parse in generate.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plain writes: the whole store is built in a fresh folder and swapped in at the end.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates parent folders such as screenshots/<app id>/ on demand. A failure here shows up as a
    // failed open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Changing the revision, the definition or the log map changes this hex. ensureSampleStore
// compares it byte for byte with the saved stamp.
QByteArray definitionStamp()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(kGeneratorRevision));
    hash.addData(readAll(kDefinition));
    hash.addData(readAll(kLogMap));
    return hash.result().toHex();
}

struct Build
{
    QString version;
    qint64 buildId;
    QString fullVersion() const { return version + QLatin1Char('.') + QString::number(buildId); }
};

// entry holds the app's definition object without "_build", and seed is its 1-based position among
// the apps.
struct SampleApp
{
    QVariantMap entry; // catalog keys as the definition gives them
    QVariantMap recipe; // "_build"
    int seed = 0;

    QString id() const { return json::text(entry.value(QStringLiteral("id"))); }
    QString packageId() const { return json::text(entry.value(QStringLiteral("package_id"))); }
    // A match on either key sends the package through /download/, which takes a signed ticket,
    // instead of /bars/.
    bool isMakers() const
    {
        return json::text(entry.value(QStringLiteral("category"))) == QLatin1String("Fernquarry")
            || json::text(entry.value(QStringLiteral("source"))) == QLatin1String("fernquarry");
    }
    QString style(const char *key) const { return json::text(recipe.value(QLatin1String(key))); }
    int hue() const { return int(json::integer(recipe.value(QStringLiteral("hue")))); }
    // The catalog's own version and build_id; generateApp puts this build first.
    Build currentBuild() const
    {
        return Build{json::text(entry.value(QStringLiteral("version"))),
                     json::integer(entry.value(QStringLiteral("build_id")))};
    }
    QString fileName(const Build &build) const { return id() + QLatin1Char('-') + build.fullVersion() + QStringLiteral(".bar"); }
};

// Package-id tokens look like the device's own: "gYABg" and a stable tail.
QString packageToken(const QString &packageId)
{
    // The first 20 hex characters of the SHA-1 of the UTF-8 package id, so one id always gives the
    // same token.
    return QStringLiteral("gYABg")
        + QString::fromLatin1(QCryptographicHash::hash(packageId.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

// Incompressible filler standing in for the program, the same for every run.
QByteArray payload(int seed, qint64 kilobytes)
{
    // An xorshift generator seeded from seed fills the buffer eight bytes per step, lowest byte
    // first, and the last step is cut to fit. The same seed and size always give the same bytes,
    // and 0 kilobytes gives an empty buffer.
    QByteArray bytes(int(kilobytes * 1024), Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ULL ^ quint64(seed + 1) * 0xbf58476d1ce4e5b9ULL;
    for (int i = 0; i < bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int b = 0; b < 8 && i + b < bytes.size(); ++b)
            bytes[i + b] = char((state >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Lines end in CRLF. Both version fields carry the full four-part version, and the kind follows
// the recipe's "android" flag.
QByteArray manifest(const SampleApp &app, const Build &build)
{
    const QString kind = app.recipe.value(QStringLiteral("android")).toBool() ? QStringLiteral("android")
                                                                              : QStringLiteral("native");
    const QString text = QStringLiteral("Archive-Manifest-Version: 1.5\r\n"
                                        "Archive-Created-By: kestrova-devstore\r\n"
                                        "Package-Name: %1\r\n"
                                        "Package-Id: %2\r\n"
                                        "Package-Version: %3\r\n"
                                        "Package-Type: application\r\n"
                                        "Application-Name: %4\r\n"
                                        "Application-Version: %3\r\n"
                                        "Application-Kind: %5\r\n")
                             .arg(app.packageId(), packageToken(app.packageId()), build.fullVersion(),
                                  json::text(app.entry.value(QStringLiteral("name"))), kind);
    return text.toUtf8();
}

QByteArray descriptor(const SampleApp &app, const Build &build)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package>\n"
                          "  <id>%1</id>\n  <versionNumber>%2</versionNumber>\n  <buildId>%3</buildId>\n"
                          "</package>\n")
        .arg(app.packageId(), build.version, QString::number(build.buildId))
        .toUtf8();
}

// Adding buildId to the seed gives each build of an app its own content; for example, seed 3 with
// build 109 uses 112.
QByteArray package(const SampleApp &app, const Build &build, const QByteArray &icon)
{
    ZipBuilder zip;
    zip.add(QStringLiteral("META-INF/MANIFEST.MF"), manifest(app, build));
    zip.add(QStringLiteral("native/bar-descriptor.xml"), descriptor(app, build));
    zip.add(QStringLiteral("native/icon.png"), icon, false);
    zip.add(QStringLiteral("native/assets/about.txt"), json::text(app.entry.value(QStringLiteral("description"))).toUtf8());
    const QString program = app.recipe.value(QStringLiteral("android")).toBool() ? QStringLiteral("android/app.apk")
                                                                                 : QStringLiteral("native/app");
    zip.add(program, payload(app.seed + int(build.buildId), json::integer(app.recipe.value(QStringLiteral("payload_kb")))), false);
    return zip.finish();
}

// The path is prefixed with the placeholder that the serving listener's origin replaces.
QString origin(const QString &path)
{
    return QStringLiteral("{{origin}}") + path;
}

// Where the client will fetch the package from, in the form the recipe asks for.
void setDownloadLocation(const SampleApp &app, const QString &file, QVariantMap *entry)
{
    // An unknown or absent download style adds no download key at all. The "relative_path" style
    // always uses bars/, whichever route the app would otherwise take.
    const QString route = app.isMakers() ? QStringLiteral("/download/") : QStringLiteral("/bars/");
    const QString style = app.style("download");
    if (style == QLatin1String("download_path"))
        entry->insert(QStringLiteral("download_path"), route + file);
    else if (style == QLatin1String("download_url"))
        entry->insert(QStringLiteral("download_url"), origin(route + file));
    else if (style == QLatin1String("relative_path"))
        entry->insert(QStringLiteral("download_path"), QStringLiteral("bars/") + file);
}

void setImageLocations(const SampleApp &app, int screenshots, QVariantMap *entry)
{
    // An absent or unknown icon style gives the absolute path; "relative_path" only drops the
    // leading slash.
    const QString icon = QStringLiteral("/icons/") + app.id() + QStringLiteral(".png");
    const QString iconStyle = app.style("icon");
    if (iconStyle == QLatin1String("url"))
        entry->insert(QStringLiteral("icon_url"), origin(icon));
    else if (iconStyle == QLatin1String("relative_path"))
        entry->insert(QStringLiteral("icon_path"), icon.mid(1));
    else
        entry->insert(QStringLiteral("icon_path"), icon);

    QVariantList shots;
    const QString shotStyle = app.style("shots");
    // Names run from 1.png to N.png. With "paths" each shot becomes "/screenshots/<id>/1.png",
    // with "urls" it gets the origin prefix, and any other style keeps the bare name.
    for (int i = 1; i <= screenshots; ++i) {
        const QString name = QString::number(i) + QStringLiteral(".png");
        const QString path = QStringLiteral("/screenshots/") + app.id() + QLatin1Char('/') + name;
        if (shotStyle == QLatin1String("paths"))
            shots.append(path);
        else if (shotStyle == QLatin1String("urls"))
            shots.append(origin(path));
        else
            shots.append(name);
    }
    // Only the "names" style stores under "screenshots"; every other style, unknown ones included,
    // uses "screenshot_urls".
    entry->insert(shotStyle == QLatin1String("names") ? QStringLiteral("screenshots") : QStringLiteral("screenshot_urls"), shots);
}

bool generateApp(const SampleApp &app, const QString &dir, QVariantMap *entry, QString *error)
{
    const QByteArray icon = iconPng(app.hue(), app.seed);
    const int screenshots = int(json::integer(app.recipe.value(QStringLiteral("screenshots"))));
    bool ok = writeFile(dir + QStringLiteral("/icons/") + app.id() + QStringLiteral(".png"), icon);
    // screenshotPng takes a 0-based index, while the file names are 1-based.
    for (int i = 1; ok && i <= screenshots; ++i) {
        ok = writeFile(QStringLiteral("%1/screenshots/%2/%3.png").arg(dir, app.id()).arg(i),
                       screenshotPng(app.hue(), app.seed, i - 1));
    }
    // The current build comes first, followed by the recipe's "older" builds in the order given.
    QList<Build> builds{app.currentBuild()};
    for (const QVariant &older : json::list(app.recipe.value(QStringLiteral("older")))) {
        const QVariantMap map = older.toMap();
        builds.append(Build{json::text(map.value(QStringLiteral("version"))), json::integer(map.value(QStringLiteral("build_id")))});
    }
    QByteArray current;
    // Once a write fails, ok stays false and the short-circuit skips every later write. current
    // keeps the first build's package, which is the catalog build.
    for (const Build &build : builds) {
        const QByteArray bar = package(app, build, icon);
        ok = ok && writeFile(dir + QStringLiteral("/bars/") + app.fileName(build), bar);
        if (current.isEmpty())
            current = bar;
    }
    if (!ok) {
        *error = QStringLiteral("cannot write the sample store files in %1").arg(dir);
        return false;
    }

    *entry = app.entry;
    const QString file = app.fileName(builds.first());
    entry->insert(QStringLiteral("filename"), file);
    entry->insert(QStringLiteral("size_bytes"), qint64(current.size()));
    // The hash is added unless the recipe sets "sha256" to false; an absent key counts as true.
    if (app.recipe.value(QStringLiteral("sha256"), true).toBool())
        entry->insert(QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(current, QCryptographicHash::Sha256).toHex()));
    setDownloadLocation(app, file, entry);
    setImageLocations(app, screenshots, entry);
    return true;
}

// Any single app failure aborts the run and leaves error set. ensureSampleStore then removes the
// partly written folder.
bool generate(const QString &dir, QString *error)
{
    QVariantMap definition;
    if (!json::parseObject(readAll(kDefinition), &definition)) {
        *error = QStringLiteral("the built-in sample store definition is unreadable");
        return false;
    }
    QVariantList apps;
    int seed = 0;
    for (const QVariant &item : json::list(definition.value(QStringLiteral("apps")))) {
        SampleApp app;
        app.entry = item.toMap();
        // take removes "_build", so the recipe never reaches the served catalog.
        app.recipe = app.entry.take(QStringLiteral("_build")).toMap();
        app.seed = ++seed;
        QVariantMap entry;
        if (!generateApp(app, dir, &entry, error))
            return false;
        apps.append(entry);
    }
    QVariantMap catalog{{QStringLiteral("store"), QStringLiteral("Kestrova development store")},
                        {QStringLiteral("categories"), definition.value(QStringLiteral("categories"))},
                        {QStringLiteral("apps"), apps}};
    QByteArray catalogJson;
    JsonDataAccess().saveToBuffer(catalog, &catalogJson);
    // The stamp is written last. A stamp therefore only exists once the catalog and the log map
    // have been written.
    if (!writeFile(dir + QStringLiteral("/catalog.json"), catalogJson)
        || !writeFile(dir + QStringLiteral("/log-map.json"), readAll(kLogMap))
        || !writeFile(dir + QLatin1Char('/') + kStampFile, definitionStamp())) {
        *error = QStringLiteral("cannot write the sample store files in %1").arg(dir);
        return false;
    }
    return true;
}
} // namespace

// There are four outcomes. A catalog without a stamp is left alone. A catalog whose stamp matches
// is current. A stamp with a changed hash or a missing catalog gets regenerated. A missing or
// empty folder gets a new store.
bool ensureSampleStore(const QString &dir, QString *error)
{
    const QString stampPath = dir + QLatin1Char('/') + kStampFile;
    const bool hasCatalog = QFile::exists(dir + QStringLiteral("/catalog.json"));
    const bool generated = QFile::exists(stampPath);
    if (hasCatalog && !generated)
        return true; // someone's own store
    if (hasCatalog && readAll(stampPath) == definitionStamp())
        return true;
    // Only an earlier sample store is replaced; a folder holding anything else is left alone.
    if (!generated && !QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        *error = QStringLiteral("%1 holds no catalog.json and is not empty: name an empty folder for the sample store")
                     .arg(dir);
        return false;
    }

    // Built beside the target and swapped in whole, so a store is never half there.
    const QString fresh = dir + QStringLiteral(".new-%1").arg(QCoreApplication::applicationPid());
    QDir(fresh).removeRecursively();
    if (!QDir().mkpath(fresh) || !generate(fresh, error)) {
        QDir(fresh).removeRecursively();
        // A failed mkpath leaves error unset while generate always sets it, so this message only
        // covers the mkpath case.
        if (error->isEmpty())
            *error = QStringLiteral("cannot create %1").arg(fresh);
        return false;
    }
    const QString old = dir + QStringLiteral(".old-%1").arg(QCoreApplication::applicationPid());
    const bool hadStore = QFileInfo::exists(dir);
    // An existing store is moved aside first, and the new folder is then renamed to dir. The old
    // copy is deleted only after both renames succeed.
    if ((hadStore && !QDir().rename(dir, old)) || !QDir().rename(fresh, dir)) {
        QDir(fresh).removeRecursively();
        *error = QStringLiteral("cannot replace the store in %1").arg(dir);
        return false;
    }
    if (hadStore)
        QDir(old).removeRecursively();
    return true;
}
