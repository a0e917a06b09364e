// The generated sample store: its catalog, real packages (read back with the
// unzip program), icons and screenshots, and when it is renewed.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include "platform/jsondataaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns true only when the file opened for a truncating write and every byte went out, so a
// short write fails the caller's QVERIFY instead of leaving a partial file behind.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The manifest lines of a package, read with unzip -p.
QMap<QString, QString> manifestOf(const QString &package, int *exitCode)
{
    // unzip -p prints the member to stdout. The exit code is handed back so callers can check that
    // unzip ran, because a failed run gives empty text and so an empty map.
    const QByteArray text = runProgram("unzip", {"-p", package, "META-INF/MANIFEST.MF"}, exitCode);
    QMap<QString, QString> fields;
    for (const QByteArray &line : text.split('\n')) {
        // Splits at the first colon only, so values that contain colons stay whole. colon > 0
        // skips lines with no colon and lines that would give an empty key. trimmed() also drops
        // the \r of CRLF lines, so "Package-Name: quillpad\r" yields the value "quillpad".
        const int colon = line.indexOf(':');
        if (colon > 0)
            fields.insert(QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return fields;
}

QSize pngSize(const QByteArray &png)
{
    // A PNG starts with its 8-byte signature, then the first chunk's 4-byte length at 8 and its
    // type at 12. The IHDR data begins at 16 with width and then height at 20, both big-endian.
    // Anything else gives an invalid QSize, which fails the size comparison.
    if (!png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return QSize();
    auto be32 = [&png](int at) {
        // Each byte is cast to quint8 before shifting so a negative char cannot spread sign bits
        // into the result; bytes 00 00 00 90 give 144.
        return (quint8(png[at]) << 24) | (quint8(png[at + 1]) << 16) | (quint8(png[at + 2]) << 8) | quint8(png[at + 3]);
    };
    return QSize(int(be32(16)), int(be32(20)));
}

bool isAndroid(const QVariantMap &app)
{
    // An app counts as Android when its tags list holds "Android" or its android field is truthy;
    // the catalog test counts every other visible app as native.
    return app.value("tags").toStringList().contains("Android") || json::truthy(app.value("android"));
}
} // namespace

// Starts one shared peer with no store argument and caches its catalog for the slots that need it.
// The last three slots start their own peers on temporary folders to check how a --store folder is
// treated.
class DevstoreSampleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void catalogHasWhatTheStoreShows();
    void packages_data();
    void packages();
    void olderBuildShowsAnUpdate();
    void images_data();
    void images();
    void logMapIsServed();
    void ownStoreIsServedAsItIs();
    void outdatedSampleStoreIsRenewed();
    void folderWithOtherFilesIsLeftAlone();

private:
    DevstorePeer m_peer;
    // Filled once in initTestCase; the data functions fetch the catalog from the peer again rather
    // than reading this.
    QVariantMap m_catalog;
};

void DevstoreSampleTest::initTestCase()
{
    // A failed start aborts the whole class, and errorString carries the reason into the test log.
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
    m_catalog = servedCatalog(m_peer);
    QVERIFY(!m_catalog.isEmpty());
}

void DevstoreSampleTest::catalogHasWhatTheStoreShows()
{
    QStringList categoryIds;
    for (const QVariant &category : m_catalog.value("categories").toList())
        categoryIds << category.toMap().value("id").toString();
    QVERIFY(categoryIds.contains("Fernquarry"));
    // At least four categories besides Featured: int(contains) subtracts one only when Featured is
    // listed, so five ids including Featured give 4 and pass, while four including Featured give 3
    // and fail.
    QVERIFY(categoryIds.size() - int(categoryIds.contains("Featured")) >= 4);

    const QList<QVariantMap> apps = catalogApps(m_catalog);
    QSet<QString> ids;
    int visible = 0, hidden = 0, picks = 0, withDigest = 0, android = 0, native = 0, makers = 0;
    bool accented = false, dashed = false, misDecoded = false;
    QSet<qint64> ranks;
    for (const QVariantMap &app : apps) {
        const QString id = app.value("id").toString();
        QVERIFY2(!ids.contains(id), qPrintable(id));
        ids.insert(id);
        // Every app, the Featured one too, must name a listed category and a unique id.
        QVERIFY2(categoryIds.contains(app.value("category").toString()), qPrintable(id));
        // Featured apps are counted as hidden and left out of every other count below.
        if (app.value("category").toString() == "Featured") {
            ++hidden;
            continue;
        }
        ++visible;
        if (json::truthy(app.value("editor_pick"))) {
            ++picks;
            // Ranks go into a set, so duplicate ranks shrink it; the size check after the loop
            // then shows that no two picks share a rank.
            ranks.insert(json::integer(app.value("editor_pick_rank")));
            QVERIFY2(!app.value("editor_pick_blurb").toString().isEmpty(), qPrintable(id));
        }
        // The bool adds 0 or 1.
        withDigest += app.contains("sha256");
        isAndroid(app) ? ++android : ++native;
        makers += app.value("category").toString() == "Fernquarry";
        const QString texts = app.value("name").toString() + app.value("description").toString();
        // U+00C0 to U+017F covers accented Latin letters such as é or ł.
        accented = accented || texts.contains(QRegularExpression("[\\x{00C0}-\\x{017F}]"));
        dashed = dashed || texts.contains(QChar(0x2013)) || texts.contains(QChar(0x2014));
        // U+00C3 followed by U+00A9 is what a UTF-8 é becomes when its bytes are read as Latin-1,
        // so the catalog must carry such text for this test to pass.
        misDecoded = misDecoded || texts.contains(QStringLiteral("\u00c3\u00a9"));
    }
    QCOMPARE(hidden, 1);
    QVERIFY(visible >= 20);
    QVERIFY(picks >= 4);
    QCOMPARE(ranks.size(), picks);
    // Strictly between half and all of the visible apps carry a digest; with 20 visible apps, 11
    // to 19 digests pass.
    QVERIFY(withDigest > visible / 2 && withDigest < visible);
    QVERIFY(android >= 2 && native >= 2);
    QVERIFY(makers >= 3);
    QVERIFY(accented && dashed && misDecoded);
}

void DevstoreSampleTest::packages_data()
{
    QTest::addColumn<QVariantMap>("app");
    // One row per catalog app, the Featured one included, named by its id.
    for (const QVariantMap &app : catalogApps(servedCatalog(m_peer)))
        QTest::newRow(qPrintable(app.value("id").toString())) << app;
}

void DevstoreSampleTest::packages()
{
    QFETCH(QVariantMap, app);

    const QString file = m_peer.storeDir() + "/bars/" + app.value("filename").toString();
    const QByteArray bytes = readFile(file);
    // The package lies under the store's bars folder, and its size must match size_bytes exactly.
    QCOMPARE(qint64(bytes.size()), json::integer(app.value("size_bytes")));
    if (app.contains("sha256"))
        QCOMPARE(app.value("sha256").toByteArray(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    // Starts at -1 so that an exit code never written by runProgram fails the comparison.
    int exitCode = -1;
    const QByteArray listing = runProgram("unzip", {"-l", file}, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(listing.contains("META-INF/MANIFEST.MF"));
    const QMap<QString, QString> manifest = manifestOf(file, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(manifest.value("Package-Name"), app.value("package_id").toString());
    QCOMPARE(manifest.value("Application-Name"), app.value("name").toString());
    QCOMPARE(manifest.value("Application-Version"),
             app.value("version").toString() + "." + QString::number(json::integer(app.value("build_id"))));
    // Package-Id needs the fixed prefix followed only by letters, digits, underscores or dashes.
    QVERIFY(QRegularExpression("^gYABg[A-Za-z0-9_-]+$").match(manifest.value("Package-Id")).hasMatch());

    // It is served where the store says, whole.
    const CurlAnswer head = curlFetch(m_peer.httpsOrigin() + "/bars/" + app.value("filename").toString(), m_peer.caFile(), {"-I"});
    // -I sends a HEAD request; content-length must equal the file size, so the whole file is
    // offered.
    QCOMPARE(head.status, 200);
    QCOMPARE(head.headers.value("content-length").toLongLong(), qint64(bytes.size()));
}

// Both quillpad builds lie in bars with the same name and id, differing only in version, and only
// the newer one is listed in the catalog.
void DevstoreSampleTest::olderBuildShowsAnUpdate()
{
    const QString bars = m_peer.storeDir() + "/bars/";
    int exitCode = -1;
    const QMap<QString, QString> current = manifestOf(bars + "quillpad-1.2.0.12.bar", &exitCode);
    const QMap<QString, QString> older = manifestOf(bars + "quillpad-1.1.0.7.bar", &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(older.value("Package-Name"), current.value("Package-Name"));
    QCOMPARE(older.value("Package-Id"), current.value("Package-Id"));
    QCOMPARE(older.value("Application-Version"), QStringLiteral("1.1.0.7"));
    QCOMPARE(current.value("Application-Version"), QStringLiteral("1.2.0.12"));
    // The older file is on disk, but no catalog entry names it.
    for (const QVariantMap &app : catalogApps(m_catalog))
        QVERIFY(app.value("filename").toString() != "quillpad-1.1.0.7.bar");
}

void DevstoreSampleTest::images_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("side");
    const QString base = m_peer.httpsOrigin();
    for (const QVariantMap &app : catalogApps(servedCatalog(m_peer))) {
        const QString id = app.value("id").toString();
        QString icon = app.value("icon_url").toString();
        // icon_url is used as given. Otherwise icon_path is joined to the origin, adding "/" only
        // when missing, so "icons/q.png" becomes origin + "/icons/q.png".
        if (icon.isEmpty())
            icon = base + (app.value("icon_path").toString().startsWith('/') ? "" : "/") + app.value("icon_path").toString();
        // Icons must be 144 by 144.
        QTest::newRow(qPrintable(id + " icon")) << icon << 144;
        QStringList shots = app.value("screenshot_urls").toStringList();
        // screenshot_urls wins over screenshots, and each app must have at least one shot.
        if (shots.isEmpty())
            shots = app.value("screenshots").toStringList();
        QVERIFY(!shots.isEmpty());
        for (const QString &shot : shots) {
            // Full https URLs stay as they are and root-relative paths go onto the origin. Bare
            // names go under /screenshots/<id>/, so "1.png" for app "q" becomes origin +
            // "/screenshots/q/1.png".
            const QString url = shot.startsWith("https://") ? shot
                : shot.startsWith('/')                      ? base + shot
                                                            : base + "/screenshots/" + id + "/" + shot;
            // The row is named by the app id and the last path segment, and each screenshot must
            // be 720 by 720.
            QTest::newRow(qPrintable(id + " " + shot.section('/', -1))) << url << 720;
        }
    }
}

void DevstoreSampleTest::images()
{
    QFETCH(QString, url);
    QFETCH(int, side);

    const CurlAnswer answer = curlFetch(url, m_peer.caFile());
    QCOMPARE(answer.status, 200);
    // Header names are looked up in lowercase, and the value must be exactly image/png, with no
    // parameters.
    QCOMPARE(answer.headers.value("content-type"), QByteArray("image/png"));
    // A body that is not a PNG gives an invalid QSize and fails here.
    QCOMPARE(pngSize(answer.body), QSize(side, side));
}

void DevstoreSampleTest::logMapIsServed()
{
    const CurlAnswer answer = curlFetch(m_peer.httpsOrigin() + "/support/log-map.json", m_peer.caFile());
    QCOMPARE(answer.status, 200);
    QVariantMap map;
    QVERIFY(json::parseObject(answer.body, &map));
    // Any missing level, whether apps, kestrova or files, turns into an empty map or list, so this
    // fails unless kestrova lists at least one file.
    QVERIFY(!map.value("apps").toMap().value("kestrova").toMap().value("files").toList().isEmpty());
}

// A folder holding its own catalog.json is served byte for byte at /catalog/apps.json. The peer
// adds nothing to it, not even hidden files.
void DevstoreSampleTest::ownStoreIsServedAsItIs()
{
    QTemporaryDir dir;
    const QByteArray own = R"({"apps":[{"id":"mine","name":"Mine","filename":"mine.bar"}]})";
    QVERIFY(writeFile(dir.filePath("catalog.json"), own));
    DevstorePeer peer;
    QVERIFY2(peer.start({"--store", dir.path()}), qPrintable(peer.errorString()));
    QCOMPARE(curlFetch(peer.httpsOrigin() + "/catalog/apps.json", peer.caFile()).body, own);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"catalog.json"});
}

// A store whose stamp does not match is rebuilt. The catalog gets as many apps as the default
// sample store, and the stamp is rewritten.
void DevstoreSampleTest::outdatedSampleStoreIsRenewed()
{
    QTemporaryDir dir;
    const QString store = dir.filePath("store");
    QVERIFY(QDir().mkpath(store));
    QVERIFY(writeFile(store + "/catalog.json", R"({"apps":[]})"));
    QVERIFY(writeFile(store + "/.sample-stamp", "an earlier sample store"));
    DevstorePeer peer;
    QVERIFY2(peer.start({"--store", store}), qPrintable(peer.errorString()));
    QCOMPARE(catalogApps(servedCatalog(peer)).size(), catalogApps(m_catalog).size());
    QVERIFY(readFile(store + "/.sample-stamp") != "an earlier sample store");
    // Nothing of the build is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"store"});
}

// A non-empty folder without a catalog is refused with a "not empty" error. The file stays
// untouched, and nothing named after the folder with a suffix appears beside it in the parent.
void DevstoreSampleTest::folderWithOtherFilesIsLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("notes.txt"), "mine"));
    DevstorePeer peer;
    QVERIFY(!peer.start({"--store", dir.path()}));
    QVERIFY2(peer.errorString().contains("not empty"), qPrintable(peer.errorString()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"notes.txt"});
    QCOMPARE(readFile(dir.filePath("notes.txt")), QByteArray("mine"));
    QDir parent(dir.path() + "/..");
    QVERIFY(parent.entryList({QFileInfo(dir.path()).fileName() + ".*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(DevstoreSampleTest)
#include "tst_devstoresample.moc"
