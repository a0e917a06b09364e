/*
 * Tests how Catalog builds and rewrites URLs and how the client reads version data.
 * rewriteToFallback is checked as a free function against fixed hosts. The Catalog methods
 * (downloadUrlFor, iconUrlFor, screenshot lists and cache names) read their hosts from the same
 * values, which init sets as environment variables. Records go in through catalogWith, which
 * applies a one-off apps list to a heap Catalog that the caller wraps in a unique_ptr. The
 * remaining tests cover parsing an update document, normalising the device pin and the delayed
 * purge of old shared image folders.
 */
#include "catalog/apiurlrewrite.h"
#include "catalog/catalog.h"
#include "catalog/clientupdateinfo.h"
#include "testdeviceroot.h"

#include <QtTest>

namespace {
// API host, storage host and fallback origin, matching what init puts in the environment.
const ApiHosts kHosts{"api.example.com", "cdn.example.net", "http://10.1.2.3"};

Catalog *catalogWith(const QVariantList &apps)
{
    // Returned raw: the caller owns it and holds it in a unique_ptr.
    auto *c = new Catalog;
    c->applyCatalog({{"apps", apps}});
    return c;
}
} // namespace

class TestCatalogUrls : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The Catalog methods read their hosts from these variables, so every test sees the same
        // three hosts as kHosts.
        qputenv("KESTROVA_API_BASE_URL", "https://api.example.com");
        qputenv("KESTROVA_STORAGE_HOST", "cdn.example.net");
        qputenv("KESTROVA_FALLBACK_URL", "http://10.1.2.3");
    }

    void rewriteToFallback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The host matches without regard to case. User info, port and fragment are dropped, the
        // query is kept, and the scheme becomes the fallback's http.
        QTest::newRow("icon with user, port, query, fragment")
            << "https://me:pw@API.example.com:8443/icons/a.png?v=2#top" << "http://10.1.2.3/icons/a.png?v=2";
        // The storage host is rewritten as well, here with a bars path.
        QTest::newRow("storage host") << "https://cdn.example.net/bars/x.bar" << "http://10.1.2.3/bars/x.bar";
        QTest::newRow("other host untouched") << "https://other.org/icons/a.png" << "https://other.org/icons/a.png";
        // Prefixes match only on whole path segments: catalogue and healthz stay, while catalog
        // and catalog/... move.
        QTest::newRow("catalogue is not catalog") << "https://api.example.com/catalogue/x" << "https://api.example.com/catalogue/x";
        QTest::newRow("catalog exact") << "https://api.example.com/catalog" << "http://10.1.2.3/catalog";
        QTest::newRow("catalog sub path") << "http://api.example.com/catalog/apps.json" << "http://10.1.2.3/catalog/apps.json";
        QTest::newRow("download") << "https://api.example.com/download/a.bar" << "http://10.1.2.3/download/a.bar";
        QTest::newRow("screenshots") << "https://api.example.com/screenshots/a/1.png" << "http://10.1.2.3/screenshots/a/1.png";
        // health is rewritten only when it is the whole path.
        QTest::newRow("health exact") << "https://api.example.com/health" << "http://10.1.2.3/health";
        QTest::newRow("health prefix only") << "https://api.example.com/healthz" << "https://api.example.com/healthz";
        // Paths under api/issues, api/health and api/bars are rewritten too.
        QTest::newRow("issues") << "https://api.example.com/api/issues/12/bundle" << "http://10.1.2.3/api/issues/12/bundle";
        QTest::newRow("api health") << "https://api.example.com/api/health" << "http://10.1.2.3/api/health";
        QTest::newRow("api bars") << "https://api.example.com/api/bars/x" << "http://10.1.2.3/api/bars/x";
        // With no path, or only a query, there is nothing to match, so the URL is returned as
        // given.
        QTest::newRow("root path not rewritten") << "https://api.example.com" << "https://api.example.com";
        QTest::newRow("query only") << "https://api.example.com?x=1" << "https://api.example.com?x=1";
        // Path matching is case-sensitive, unlike the host.
        QTest::newRow("case-sensitive path") << "https://api.example.com/Icons/a.png" << "https://api.example.com/Icons/a.png";
        // Without http or https, the input is not treated as a URL to rewrite.
        QTest::newRow("no scheme") << "api.example.com/icons/a.png" << "api.example.com/icons/a.png";
        QTest::newRow("ftp") << "ftp://api.example.com/icons/a.png" << "ftp://api.example.com/icons/a.png";
        // The input is trimmed before matching, and the trimmed form is what comes back when it is
        // rewritten.
        QTest::newRow("surrounding spaces trimmed") << "  https://api.example.com/icons/b.png  " << "http://10.1.2.3/icons/b.png";
    }
    void rewriteToFallback()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(::rewriteToFallback(url, kHosts), expected);
    }

    void rewriteOnlyOnceFallbackIsInUse()
    {
        Catalog c;
        // A new Catalog has not switched to the fallback, so rewriteApiUrl returns its input
        // untouched.
        QCOMPARE(c.rewriteApiUrl("https://api.example.com/icons/a.png"), QString("https://api.example.com/icons/a.png"));
    }

    void downloadUrlFor_data()
    {
        QTest::addColumn<QVariantMap>("app");
        QTest::addColumn<QString>("expected");
        const QString base = "https://api.example.com";
        // The path is trimmed, keeps its case and is joined to the API base.
        QTest::newRow("download path") << QVariantMap{{"download_path", " /Download/a.bar "}} << base + "/Download/a.bar";
        // download_url wins over download_path when both are set.
        QTest::newRow("download url with ticket path")
            << QVariantMap{{"download_url", "https://x.org/download/a.bar"}, {"download_path", "/bars/a.bar"}}
            << "https://x.org/download/a.bar";
        // A relative download_url is joined to the API base, like a path.
        QTest::newRow("relative download url") << QVariantMap{{"download_url", "/files/a.bar"}} << base + "/files/a.bar";
        QTest::newRow("absolute download url") << QVariantMap{{"download_url", "https://x.org/a.bar"}} << "https://x.org/a.bar";
        QTest::newRow("path with slash") << QVariantMap{{"download_path", "/bars/x.bar"}} << base + "/bars/x.bar";
        // A missing leading slash is added, so both forms give the same URL.
        QTest::newRow("path without slash") << QVariantMap{{"download_path", "bars/x.bar"}} << base + "/bars/x.bar";
        // With only a filename, an app marked as the maker's own by its source gets /download/;
        // this row also gets category Tools below, so the source alone decides.
        QTest::newRow("maker app by source") << QVariantMap{{"filename", "m.bar"}, {"source", "fernquarry"}}
                                             << base + "/download/m.bar";
        QTest::newRow("maker app by category") << QVariantMap{{"filename", "m.bar"}, {"category", "Fernquarry"}}
                                               << base + "/download/m.bar";
        // Any other source falls back to /bars/.
        QTest::newRow("other maker") << QVariantMap{{"filename", "o.bar"}, {"source", "someone"}} << base + "/bars/o.bar";
        // With no usable field, the result is an empty string.
        QTest::newRow("nothing") << QVariantMap{} << QString();
    }
    void downloadUrlFor()
    {
        QFETCH(QVariantMap, app);
        QFETCH(QString, expected);
        app.insert("id", "a");
        // Rows without a category get Tools, so only the two maker rows decide by category or
        // source.
        if (!app.contains("category"))
            app.insert("category", "Tools");
        std::unique_ptr<Catalog> c(catalogWith({app}));
        QCOMPARE(c->downloadUrlFor("a"), expected);
        // An unknown id gives an empty string for every row.
        QCOMPARE(c->downloadUrlFor("unknown"), QString());
    }

    void iconUrlFor_data()
    {
        QTest::addColumn<QVariantMap>("app");
        QTest::addColumn<QString>("expected");
        // icon_url is used as it is, ahead of icon_path.
        QTest::newRow("icon url wins") << QVariantMap{{"icon_url", "https://x.org/i.png"}, {"icon_path", "/icons/a.png"}}
                                       << "https://x.org/i.png";
        QTest::newRow("absolute path") << QVariantMap{{"icon_path", "/icons/a.png"}} << "https://api.example.com/icons/a.png";
        // A path without a leading slash gets one before it is joined to the API base.
        QTest::newRow("relative path") << QVariantMap{{"icon_path", "icons/a.png"}} << "https://api.example.com/icons/a.png";
        QTest::newRow("none") << QVariantMap{} << QString();
    }
    void iconUrlFor()
    {
        QFETCH(QVariantMap, app);
        QFETCH(QString, expected);
        app.insert("id", "a");
        std::unique_ptr<Catalog> c(catalogWith({app}));
        QCOMPARE(c->iconUrlFor("a"), expected);
        QCOMPARE(c->iconUrlFor("unknown"), QString());
    }

    void screenshotUrls()
    {
        TestDeviceRoot root;
        std::unique_ptr<Catalog> c(catalogWith(
            {QVariantMap{{"id", "named"}, {"screenshot_urls", QVariantList{}}, {"screenshots", QVariantList{"one.png", " "}}},
             QVariantMap{{"id", "mixed"},
                         {"screenshot_urls", QVariantList{"HTTPS://X.org/A.png", "/shots/b.png", "http://y.org/c.png"}},
                         {"screenshots", QVariantList{"ignored.png"}}},
             QVariantMap{{"id", "none"}}}));
        // A name becomes base/screenshots/<id>/<name>.
        QCOMPARE(c->screenshotUrlList("named"), QStringList{"https://api.example.com/screenshots/named/one.png"});
        // The upper-case scheme is still taken as absolute and left unchanged, and the relative
        // path is joined to the base. Once screenshot_urls has entries, the screenshots list is
        // ignored.
        QCOMPARE(c->screenshotUrlList("mixed"),
                 QStringList({"HTTPS://X.org/A.png", "https://api.example.com/shots/b.png", "http://y.org/c.png"}));
        QVERIFY(c->hasScreenshots("mixed"));
        QVERIFY(!c->hasScreenshots("none"));
        // An unknown id gives an empty result.
        QVERIFY(c->screenshotUrls("unknown").isEmpty());

        QSignalSpy changed(c.get(), &Catalog::screenshotsChanged);
        c->prefetchScreenshots("none");
        // With nothing to fetch, screenshotsChanged fires at once, carrying the app id.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("none"));
    }

    void screenshotCacheNames()
    {
        TestDeviceRoot root;
        Catalog c;
        const QString a = c.shotFilePath("app", "https://x.org/1.png");
        const QString b = c.shotFilePath("app", "https://x.org/2.png");
        // Distinct URLs give distinct files, and the same URL always gives the same file.
        QVERIFY(a != b);
        QCOMPARE(c.shotFilePath("app", "https://x.org/1.png"), a);
        const QByteArray sha1 = QCryptographicHash::hash("https://x.org/1.png", QCryptographicHash::Sha1).toHex();
        // The name is <home>/shot-cache/<id>-<first 16 hex digits of the URL's SHA-1>.png.
        QCOMPARE(a, root.home() + "/shot-cache/app-" + QString::fromLatin1(sha1.left(16)) + ".png");
    }

    void screenshotsOnDiskAreServedInOrder()
    {
        TestDeviceRoot root;
        std::unique_ptr<Catalog> c(catalogWith(
            {QVariantMap{{"id", "a"}, {"screenshot_urls", QVariantList{"https://x.org/1.png", "https://x.org/2.png",
                                                                        "https://x.org/3.png"}}}}));
        // Only the second screenshot is on disk (the others failed or are pending).
        QFile f(c->shotFilePath("a", "https://x.org/2.png"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png");
        f.close();
        QCOMPARE(c->screenshotLocalPaths("a"), QVariantList{"file://" + f.fileName()});
    }

    void newerClientVersion_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("announced");
        // The running client is build 108 (see the same build row), so 109 is newer and the full
        // version string is announced.
        QTest::newRow("build and full") << QByteArray(R"({"build_id":109,"full_version":"2.0.32.109"})") << "2.0.32.109";
        QTest::newRow("full only") << QByteArray(R"({"full_version":"2.0.32.110"})") << "2.0.32.110";
        // A build id and a three-part version number are joined into 2.0.32.109.
        QTest::newRow("build and version number") << QByteArray(R"({"build_id":109,"version_number":"2.0.32"})")
                                                  << "2.0.32.109";
        // A lone build id is announced as the bare number.
        QTest::newRow("build alone") << QByteArray(R"({"build_id":109})") << "109";
        // A build equal to the running one announces nothing, which is an empty string.
        QTest::newRow("same build") << QByteArray(R"({"build_id":108,"full_version":"2.0.31.108"})") << "";
        QTest::newRow("older") << QByteArray(R"({"build_id":100})") << "";
        // A full version whose last part is not a number is not announced.
        QTest::newRow("full ends in text") << QByteArray(R"({"full_version":"2.0.32.beta"})") << "";
        // A leading byte order mark is skipped, and 200 is newer than 108.
        QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF{\"build_id\":200}") << "200";
        // Input that is not a JSON object gives an empty string.
        QTest::newRow("array") << QByteArray("[109]") << "";
        QTest::newRow("garbage") << QByteArray("<html>") << "";
    }
    void newerClientVersion()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, announced);
        QCOMPARE(::newerClientVersion(document), announced);
    }

    void devicePinNormalised()
    {
        Catalog c;
        // Spaces are trimmed, 0x is dropped and the rest is upper-cased.
        c.setDevicePin("  0x2a3b4c5d ");
        QCOMPARE(c.devicePin(), QString("2A3B4C5D"));
    }

    void legacyPurgeKeepsOtherFilesAndTheSharedFolders()
    {
        TestDeviceRoot root;
        const QString misc = "/accounts/1000/shared/misc";
        // Image extensions match without regard to case, and files in subfolders are found too.
        QVERIFY(root.writeFile(misc + "/fernquarry/icons/a.PNG", "x"));
        QVERIFY(root.writeFile(misc + "/fernquarry/icons/deep/b.jpeg", "x"));
        // Non-image files are kept next to the images that are removed.
        QVERIFY(root.writeFile("/accounts/1000/shared/photos/fernquarry/keep.txt", "x"));
        QVERIFY(root.writeFile("/accounts/1000/shared/photos/fernquarry/c.gif", "x"));
        QVERIFY(root.writeFile(misc + "/Vantrel/d.bmp", "x"));
        QVERIFY(root.writeFile(misc + "/Kestrova/installed.json", "{}"));
        // installed.json stays, while the hidden image is removed, so dot-files are not skipped.
        QVERIFY(root.writeFile(misc + "/Kestrova/.e.jpg", "x"));

        Catalog c;
        QTest::qWait(2700); // the purge runs 2500 ms after start-up
        QVERIFY(!QFile::exists(root.path(misc + "/fernquarry/icons/a.PNG")));
        QVERIFY(!QFile::exists(root.path(misc + "/fernquarry/icons/deep/b.jpeg")));
        QVERIFY(QFileInfo(root.path(misc + "/fernquarry/icons/deep")).isDir()); // only the named folder goes when empty
        // The text file in the photos folder is kept, while the gif next to it is removed.
        QVERIFY(QFile::exists(root.path("/accounts/1000/shared/photos/fernquarry/keep.txt")));
        QVERIFY(!QFile::exists(root.path("/accounts/1000/shared/photos/fernquarry/c.gif")));
        // This folder stays even though its only file, an image, is deleted.
        QVERIFY(QFileInfo(root.path(misc + "/Vantrel")).isDir());
        QVERIFY(!QFile::exists(root.path(misc + "/Vantrel/d.bmp")));
        QVERIFY(QFile::exists(root.path(misc + "/Kestrova/installed.json")));
        QVERIFY(!QFile::exists(root.path(misc + "/Kestrova/.e.jpg")));
    }
};

QTEST_GUILESS_MAIN(TestCatalogUrls)
#include "tst_catalogurls.moc"
