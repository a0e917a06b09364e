/*
 * Exercises Catalog both as an in-memory model and as an on-disk cache. Documents go in through
 * applyCatalog and are read back through categories, apps, appById, search, appsInCategory and
 * editorPicks. Small helpers build app and category maps and flatten the result into id strings,
 * so a whole layout fits in one compared string. The cache tests run inside a TestDeviceRoot and
 * go through loadCachedCatalog, saveCatalogCache and bootstrap, which shows a cached catalog at
 * once when one is on disk.
 */
#include "catalog/asciitext.h"
#include "catalog/catalog.h"
#include "filesizelimit.h"
#include "platform/jsondataaccess.h"
#include "testdeviceroot.h"

#include <QtTest>

namespace {
// Builds an app whose name equals its id; the extra keys are inserted afterwards, so they can
// override id, name or category.
QVariantMap app(const QString &id, const QString &category, const QVariantMap &extra = {})
{
    QVariantMap a{{"id", id}, {"name", id}, {"category", category}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

QVariantMap category(const QString &id, const QVariantList &apps = {}, const QString &title = {})
{
    // An empty title falls back to the id, so tests pass a title only when it must differ.
    return {{"id", id}, {"title", title.isEmpty() ? id : title}, {"apps", apps}};
}

// A missing key gives an empty string rather than skipping the record, so the list has one entry
// per record.
QStringList ids(const QVariantList &records, const char *key = "id")
{
    QStringList out;
    for (const QVariant &r : records)
        out << r.toMap().value(key).toString();
    return out;
}

// Renders the categories as id:app,app joined by " | ", for example Tools:t1,t2 | Games:g1.
QString layout(const Catalog &c)
{
    QStringList parts;
    for (const QVariant &v : c.categories()) {
        const QVariantMap cat = v.toMap();
        parts << cat.value("id").toString() + ":" + ids(cat.value("apps").toList()).join(',');
    }
    return parts.join(" | ");
}

// Path of the cache below the device home; cacheFile appends it to the home path with the root
// prefix cut off, so writeFile puts it where loadCachedCatalog looks.
const QString kCache = QStringLiteral("/catalog-cache/apps.json");
} // namespace

class TestCatalogModel : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void hiddenAppsAreNowhere();
    void idIndexKeepsTheLastRecord();
    void search();
    void appsInCategory();
    void editorPickOrder();
    void cacheFile_data();
    void cacheFile();
    void bootstrapWithAndWithoutCache();
    void shortCacheWritesAreIgnored();
    void fullDiskKeepsThePreviousCache();
};

void TestCatalogModel::layouts_data()
{
    QTest::addColumn<QVariantMap>("doc");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QStringList>("apps");

    // Without a categories key, every app goes into one All group; c is dropped because its
    // category is Featured, while d with an empty category stays.
    QTest::newRow("no categories")
        << QVariantMap{{"apps", QVariantList{app("a", "x"), app("b", "y"), app("c", "Featured"), app("d", "")}}}
        << "All:a,b,d" << QStringList{"a", "b", "d"};
    // Even an empty document yields the All group, with no apps in it.
    QTest::newRow("nothing at all") << QVariantMap{} << "All:" << QStringList{};
    // Categories carry their own apps here. The Featured category and the hidden app inside Games
    // are dropped, and Empty vanishes because its only app is in Featured. The maker's category
    // moves to the front, and g1 appears twice in apps() because two categories list it. The
    // top-level apps list is not read at all.
    QTest::newRow("nested, maker first, Featured and empty dropped, top-level apps ignored")
        << QVariantMap{{"categories", QVariantList{
                            category("Games", {app("g1", "Games"), app("hidden", "Featured")}),
                            category("Featured", {app("f1", "Games")}),
                            category("Empty", {app("h2", "Featured")}),
                            category("Fernquarry", {app("own", "Fernquarry"), app("g1", "Games")})}},
                       {"apps", QVariantList{app("ignored", "Games")}}}
        << "Fernquarry:own,g1 | Games:g1" << QStringList{"g1", "own", "g1"};
    // A nested layout whose only category is empty shows no groups and does not fall back to All.
    QTest::newRow("nested with empty top-level apps")
        << QVariantMap{{"categories", QVariantList{category("Tools")}}}
        << "" << QStringList{};
    // Categories without app lists give the flat layout: apps are grouped by their category field.
    // nowhere stays in apps() but belongs to no group, and h is hidden. The empty Games and the
    // Featured category are not shown, and the maker's category again comes first.
    QTest::newRow("flat, grouped by category id")
        << QVariantMap{{"categories", QVariantList{category("Tools"), category("Featured"), category("Fernquarry"),
                                                   category("Games")}},
                       {"apps", QVariantList{app("t1", "Tools"), app("o1", "Fernquarry"), app("nowhere", "Misc"),
                                             app("t2", "Tools"), app("h", "Featured")}}}
        << "Fernquarry:o1 | Tools:t1,t2" << QStringList{"t1", "o1", "nowhere", "t2"};
    // When no app's category matches a listed category, the layout falls back to the single All
    // group.
    QTest::newRow("flat with no matching category falls back to All")
        << QVariantMap{{"categories", QVariantList{category("Tools")}},
                       {"apps", QVariantList{app("a", "Games"), app("b", "Other")}}}
        << "All:a,b" << QStringList{"a", "b"};
}

void TestCatalogModel::layouts()
{
    QFETCH(QVariantMap, doc);
    Catalog c;
    QSignalSpy changed(&c, &Catalog::catalogChanged);
    c.applyCatalog(doc);
    // One applyCatalog call emits exactly one catalogChanged, whatever the layout.
    QCOMPARE(changed.count(), 1);
    QFETCH(QString, categories);
    QCOMPARE(layout(c), categories);
    QFETCH(QStringList, apps);
    QCOMPARE(ids(c.apps()), apps);
    // appCount must agree with the flattened apps list, duplicates included.
    QCOMPARE(c.appCount(), c.apps().size());
}

void TestCatalogModel::hiddenAppsAreNowhere()
{
    Catalog c;
    const QVariantMap pick{{"editor_pick", true}};
    const QVariantList apps{app("secret", "Featured", pick), app("shown", "Tools", pick)};
    c.applyCatalog({{"apps", apps}});
    QVERIFY(c.appById("secret").isEmpty());
    QVERIFY(c.search("secret").isEmpty());
    // Even the category text finds nothing, because the only app in that category is hidden.
    QVERIFY(c.search("featured").isEmpty());
    // The other editor pick still appears, so it is the Featured category that hides the app, not
    // the pick flag.
    QCOMPARE(ids(c.editorPicks()), QStringList{"shown"});
    QVERIFY(c.appsInCategory("Featured").isEmpty());
}

void TestCatalogModel::idIndexKeepsTheLastRecord()
{
    Catalog c;
    c.applyCatalog({{"apps", QVariantList{app("dup", "A", QVariantMap{{"version", "1"}}), app("dup", "B", QVariantMap{{"version", "2"}}),
                                          app("", "A")}}});
    // With two records for dup, appById returns the later one.
    QCOMPARE(c.appById("dup").value("version").toString(), QString("2"));
    // Both duplicates and the empty-id record still count, so appCount is 3.
    QCOMPARE(c.appCount(), 3);
    // An empty id is never found, even though a record with that id exists.
    QVERIFY(c.appById("").isEmpty());
}

void TestCatalogModel::search()
{
    Catalog c;
    c.applyCatalog({{"apps", QVariantList{
                                 app("nav", "Travel", QVariantMap{{"name", "Navigator"}, {"package_id", "com.example.maps"}}),
                                 app("notes", "Office", QVariantMap{{"description", "Write down your MAPS"}}),
                                 app("other", "Games")}}});
    // The query is trimmed and matched without regard to case against name, package_id and
    // description, and the results keep catalog order.
    QCOMPARE(ids(c.search("  MAPS ")), QStringList({"nav", "notes"}));
    // Category text matches too: other is found only through its category Games.
    QCOMPARE(ids(c.search("games")), QStringList{"other"});
    // Empty or blank queries return nothing rather than every app.
    QVERIFY(c.search("").isEmpty());
    QVERIFY(c.search("   ").isEmpty());
}

void TestCatalogModel::appsInCategory()
{
    Catalog c;
    c.applyCatalog({{"categories", QVariantList{category("Tools"), category("Games", {}, "Fun & Games")}},
                    {"apps", QVariantList{app("t", "Tools"), app("g", "Games"), app("loose", "Misc")}}});
    // The argument is trimmed before it is matched against a category id.
    QCOMPARE(ids(c.appsInCategory(" Tools ")), QStringList{"t"});
    // A category title also selects the category, so Fun & Games reaches g.
    QCOMPARE(ids(c.appsInCategory("Fun & Games")), QStringList{"g"});
    // An app whose category is not listed can still be reached through its own category string.
    QCOMPARE(ids(c.appsInCategory("Misc")), QStringList{"loose"});
    // Matching is case-sensitive, so tools finds nothing.
    QVERIFY(c.appsInCategory("tools").isEmpty());
    QVERIFY(c.appsInCategory("").isEmpty());
}

void TestCatalogModel::editorPickOrder()
{
    Catalog c;
    c.applyCatalog({{"apps", QVariantList{
                                 app("r1", "A", QVariantMap{{"editor_pick", true}, {"editor_pick_rank", 1}, {"name", "aaa"}}),
                                 app("beta", "A", QVariantMap{{"editor_pick", "yes"}, {"name", "beta"}}),
                                 app("alpha", "A", QVariantMap{{"editor_pick", 1}, {"name", "Alpha"}}),
                                 app("off", "A", QVariantMap{{"editor_pick", "false"}}),
                                 app("zero", "A", QVariantMap{{"editor_pick", "0"}}),
                                 app("r-neg", "A", QVariantMap{{"editor_pick", true}, {"editor_pick_rank", "x"}, {"name", "c"}})}}});
    // true, yes and 1 mark a pick, while false and 0 do not. r1 is the only app with a numeric
    // rank, and it comes last although its name sorts first, so rank 1 places it after the picks
    // that have no rank or a text rank.
    QCOMPARE(ids(c.editorPicks()), QStringList({"alpha", "beta", "r-neg", "r1"}));
}

void TestCatalogModel::cacheFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("apps");
    const QByteArray doc = R"({"apps":[{"id":"a","name":"A","category":"x"}]})";
    QTest::newRow("plain") << doc << true << 1;
    QTest::newRow("with BOM") << QByteArray("\xEF\xBB\xBF") + doc << true << 1;
    // Padded with spaces to exactly 19 bytes; like the well-formed document with no apps below, it
    // must not load.
    QTest::newRow("19 bytes") << QByteArray(R"({"apps":[],"x":12})").leftJustified(19, ' ') << false << 0;
    // Valid JSON that is not an object is refused.
    QTest::newRow("array") << QByteArray("[1,2,3,4,5,6,7,8,9,10,11]") << false << 0;
    QTest::newRow("broken") << QByteArray(R"({"apps":[{"id":"a","name":)") << false << 0;
    // A well-formed document with no apps counts as no cache: the call returns false and the model
    // stays empty.
    QTest::newRow("valid but no apps") << QByteArray(R"({"apps":[],"categories":[]})") << false << 0;
}

void TestCatalogModel::cacheFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    TestDeviceRoot root;
    // root.home() includes the root prefix, while writeFile takes a path inside the root, so the
    // prefix is cut off first.
    QVERIFY(root.writeFile(root.home().mid(root.root().size()) + kCache, bytes));
    Catalog c;
    QCOMPARE(c.loadCachedCatalog(), loaded);
    QFETCH(int, apps);
    QCOMPARE(c.appCount(), apps);
}

void TestCatalogModel::bootstrapWithAndWithoutCache()
{
    TestDeviceRoot root;
    {
        Catalog c;
        QSignalSpy changed(&c, &Catalog::catalogChanged);
        // With no cache on disk, bootstrap goes straight to fetching: the model is busy,
        // catalogChanged fires once and the icon cache folder is created.
        c.bootstrap();
        QCOMPARE(c.status(), QString("Fetching catalog..."));
        QVERIFY(c.busy());
        QCOMPARE(changed.count(), 1);
        QVERIFY(QFileInfo(root.home() + "/icon-cache").isDir());
    }
    const QByteArray doc = QString::fromUtf8(
        R"({"apps":[{"id":"a","name":"Caf\u00c3\u00a9","category":"x"},{"id":"b","name":"B","category":"x"}]})").toUtf8();
    // A separate writer instance saves the cache, so the reading instance starts with nothing in
    // memory.
    Catalog writer;
    writer.saveCatalogCache(doc);
    Catalog c;
    c.bootstrap();
    QVERIFY(!c.busy());
    // With a cache the model is usable at once, so busy is false while the status says an update
    // is on its way.
    QCOMPARE(c.status(), QString("Cached catalog (2 apps) - updating..."));
    QCOMPARE(c.appById("a").value("name").toString(), QString("Cafe"));
}

void TestCatalogModel::shortCacheWritesAreIgnored()
{
    TestDeviceRoot root;
    Catalog c;
    // A two-byte body is not written at all.
    c.saveCatalogCache("{}");
    QVERIFY(!QFile::exists(c.catalogCachePath()));
    // Twenty spaces are written as given, byte for byte, although they are not JSON.
    c.saveCatalogCache(QByteArray(20, ' '));
    QCOMPARE(QFileInfo(c.catalogCachePath()).size(), 20);
}

// The cache is what the store shows offline: a write cut short by a full
// disk must leave the previous one readable.
void TestCatalogModel::fullDiskKeepsThePreviousCache()
{
    TestDeviceRoot root;
    const QByteArray old = R"({"apps":[{"id":"kept","name":"Kept","category":"x"}]})";
    Catalog writer;
    writer.saveCatalogCache(old);
    {
        // The limit applies only inside this block, and the new document of more than 4096 bytes
        // cannot fit under it.
        FileSizeLimit full(64);
        writer.saveCatalogCache("{\"apps\":[" + QByteArray(4096, ' ') + "]}");
    }
    // The file must still hold the old bytes exactly, not a partial or empty new file.
    QFile cache(writer.catalogCachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(cache.readAll(), old);
    Catalog c;
    // A fresh instance must also load the kept cache through bootstrap.
    c.bootstrap();
    QCOMPARE(c.appCount(), 1);
    QVERIFY(!c.appById("kept").isEmpty());
}

QTEST_GUILESS_MAIN(TestCatalogModel)
#include "tst_catalogmodel.moc"
