/*
 * Exercises the issue-report pipeline against a fake device root. Log files are found by name
 * patterns from a LogMap, screenshots are collected in an AttachmentList, and composeReportText
 * renders the facts. writeBundle then packs logs, attachments and report.txt into a zip that
 * Python and unzip read back. init builds a fresh TestDeviceRoot and temporary folder for every
 * test and saves KESTROVA_ASSETS_DIR; cleanup restores it, so tests that point the LogMap at
 * another assets folder do not affect later ones. Log files get explicit modification times so
 * newest-first ordering is deterministic.
 */
#include "issues/attachmentlist.h"
#include "issues/bundlewriter.h"
#include "issues/logfiles.h"
#include "issues/logmap.h"
#include "issues/reporttext.h"
#include "testdeviceroot.h"
#include "randombytes.h"
#include "zipinspect.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <utime.h>

namespace {
// Folder, relative to the device root, that these tests write logs into and that logFilesMatching
// is expected to search.
const QString kLogDir = QStringLiteral("/accounts/1000/shared/misc/Fernquarry");

// Reduces a list of file maps to their "name" values in order, so order and membership can be
// checked in one QCOMPARE; a map without a name gives an empty string.
QStringList namesOf(const QVariantList &files)
{
    QStringList names;
    for (const QVariant &f : files)
        names.append(f.toMap().value(QStringLiteral("name")).toString());
    return names;
}

// Sets both access and modification time to now minus secondsAgo, so 3600 makes a file an hour
// old; the ordering tests depend on these times rather than on the order of writes.
void setModified(const QString &path, qint64 secondsAgo)
{
    const time_t when = time(nullptr) - time_t(secondsAgo);
    struct utimbuf times = {when, when};
    utime(QFile::encodeName(path).constData(), &times);
}

// Finds an archive entry by name and decodes it as UTF-8; an absent entry yields an empty string,
// so the comparison that follows fails instead of reading past the list.
QString inspectedText(const InspectedArchive &archive, const QString &name)
{
    for (const InspectedEntry &e : archive.entries)
        if (e.name == name)
            return QString::fromUtf8(e.data);
    return QString();
}

// Fully populated facts shared by the report-text and bundle tests; reportTextExact spells out the
// exact text these values render to, so changing a value means changing that expectation.
ReportFacts sampleFacts()
{
    ReportFacts f;
    f.appId = QStringLiteral("weatherpro");
    f.appName = QStringLiteral("Weather Pro");
    f.appVersion = QStringLiteral("3.2.0");
    f.installedVersion = QStringLiteral("3.1.0.12");
    f.barPath = QStringLiteral("/var/android/weatherpro.bar");
    f.packageId = QStringLiteral("com.example.weatherpro");
    f.occurredAt = QStringLiteral("2024-05-01 13:45");
    f.description = QStringLiteral("Crashes when I open the radar map.\nEvery time.");
    f.submittedAt = QDateTime(QDate(2024, 5, 1), QTime(14, 2, 9));
    f.offsetLabel = QStringLiteral("UTC+02:00");
    f.devicePin = QStringLiteral("2A3B4C5D");
    f.deviceModelName = QStringLiteral("Passport");
    f.deviceModelNumber = QStringLiteral("SQW100-1");
    f.storeBarVersion = QStringLiteral("2.0.30.107");
    f.storeBarPath = QStringLiteral("/var/android/kestrova.bar");
    return f;
}
} // namespace

class TestReportBundle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultPatternsWithoutLogMap();
    void logFilesNewestFirstSkippingEmptyAndLinks();
    void logMapDropsEntries_data();
    void logMapDropsEntries();
    void rejectedLogMapKeepsCurrentOne_data();
    void rejectedLogMapKeepsCurrentOne();
    void logMapCacheBeforeShippedCopy();
    void shippedLogMapIsValid();
    void logSizeLabelCountsBundledBytes_data();
    void logSizeLabelCountsBundledBytes();

    void attachmentLimits();
    void attachmentRefusals_data();
    void attachmentRefusals();
    void attachmentRemoveAndClear();

    void reportTextExact();
    void reportTextWithoutOptionalFacts();

    void bundleWithLogsAndAttachments();
    void bundleWithNothingFoundHoldsReportOnly();
    void bundleSizeBudget();
    void bundleCannotBeCreated();

private:
    // Absolute path of a log under the device root, for checks that need the real file path rather
    // than the name writeLog takes.
    QString logPath(const QString &name) const { return m_root->path(kLogDir + QLatin1Char('/') + name); }
    void writeLog(const QString &name, const QByteArray &bytes, qint64 secondsAgo = 0);
    QString writeTemp(const QString &name, qint64 size);
    // The bundle goes into the issue-reports folder that init creates under the fake home;
    // bundleCannotBeCreated uses another path because this folder always exists.
    QString bundlePath() const { return m_root->home() + QStringLiteral("/issue-reports/report.zip"); }

    // Recreated in init and dropped in cleanup, so each test starts with an empty device tree.
    std::unique_ptr<TestDeviceRoot> m_root;
    // Temporary folder outside the device root for attachments, symlink targets and a stand-alone
    // assets folder.
    std::unique_ptr<QTemporaryDir> m_files;
    // KESTROVA_ASSETS_DIR as it was before the test; cleanup writes it back.
    QByteArray m_assetsDir;
};

void TestReportBundle::init()
{
    m_root = std::make_unique<TestDeviceRoot>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid() && m_files->isValid());
    QDir().mkpath(m_root->path(kLogDir));
    QDir().mkpath(m_root->home() + QStringLiteral("/issue-reports"));
    // Saved before any test changes it; shippedLogMapIsValid relies on the value the test run was
    // started with.
    m_assetsDir = qgetenv("KESTROVA_ASSETS_DIR");
}

void TestReportBundle::cleanup()
{
    // Restored first, so a changed assets path does not outlive the test that set it.
    qputenv("KESTROVA_ASSETS_DIR", m_assetsDir);
    m_root.reset();
    m_files.reset();
}

void TestReportBundle::writeLog(const QString &name, const QByteArray &bytes, qint64 secondsAgo)
{
    // writeFile takes a path relative to the device root; the time is set afterwards because
    // writing would refresh it.
    QVERIFY(m_root->writeFile(kLogDir + QLatin1Char('/') + name, bytes));
    setModified(logPath(name), secondsAgo);
}

// Seeds the generator with the size, so files of different sizes get different bytes; if the open
// fails only the path is returned, and the caller then sees a missing file.
QString TestReportBundle::writeTemp(const QString &name, qint64 size)
{
    const QString path = m_files->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(randomBytes(size, quint32(size)));
    return path;
}

void TestReportBundle::defaultPatternsWithoutLogMap()
{
    qputenv("KESTROVA_ASSETS_DIR", m_files->path().toLocal8Bit()); // no shipped copy
    LogMap map;
    map.load();
    // With neither a cache nor a shipped copy nothing is loaded, and patternsFor falls back to two
    // patterns built from the app id, here kestrova*.log* and kestrova-bb10*.log*.
    QVERIFY(!map.isLoaded());
    const QStringList patterns = map.patternsFor(QStringLiteral("kestrova"));
    QCOMPARE(patterns, (QStringList{QStringLiteral("kestrova*.log*"), QStringLiteral("kestrova-bb10*.log*")}));

    writeLog(QStringLiteral("kestrova.log"), "a\n", 30);
    writeLog(QStringLiteral("KESTROVA-bb10.log.1"), "b\n", 60);
    writeLog(QStringLiteral("kestrova-crash.log"), "c\n", 10);
    writeLog(QStringLiteral("weatherpro.log"), "other app\n");
    writeLog(QStringLiteral("kestrova.txt"), "not a log\n");
    writeLog(QStringLiteral("old-kestrova.log"), "prefix differs\n");
    // Ages of 10, 30 and 60 seconds give the order crash, plain, bb10. Matching ignores case,
    // since KESTROVA-bb10.log.1 is found, and a file matching both patterns is listed once.
    // weatherpro.log and old-kestrova.log fail on the prefix, and kestrova.txt lacks .log.
    QCOMPARE(namesOf(logFilesMatching(patterns)),
             (QStringList{QStringLiteral("kestrova-crash.log"), QStringLiteral("kestrova.log"),
                          QStringLiteral("KESTROVA-bb10.log.1")}));
}

void TestReportBundle::logFilesNewestFirstSkippingEmptyAndLinks()
{
    // Only regular, non-empty files count: the empty log, the symlink to a file outside the log
    // folder and the folder named like a log must all be absent from the result below.
    writeLog(QStringLiteral("app-old.log"), "old\n", 3600);
    writeLog(QStringLiteral("app-new.log"), "new\n", 5);
    writeLog(QStringLiteral("app-empty.log"), QByteArray());
    const QString secret = m_files->filePath(QStringLiteral("private.db"));
    QFile s(secret);
    QVERIFY(s.open(QIODevice::WriteOnly) && s.write("secret") == 6);
    s.close();
    QVERIFY(QFile::link(secret, logPath(QStringLiteral("app-link.log"))));
    QDir().mkpath(logPath(QStringLiteral("app-folder.log")));

    // app-new.log matches both patterns but appears once; the hour-old file sorts after the
    // five-second-old one.
    const QVariantList files = logFilesMatching({QStringLiteral("app-*.log"), QStringLiteral("app-n?w.log")});
    QCOMPARE(namesOf(files), (QStringList{QStringLiteral("app-new.log"), QStringLiteral("app-old.log")}));
    const QVariantMap first = files.first().toMap();
    QCOMPARE(first.value(QStringLiteral("path")).toString(), logPath(QStringLiteral("app-new.log")));
    // bytes is the size on disk, four for "new\n", and sizes this small are labelled in bytes.
    QCOMPARE(first.value(QStringLiteral("bytes")).toLongLong(), qint64(4));
    QCOMPARE(first.value(QStringLiteral("sizeLabel")).toString(), QStringLiteral("4 B"));

    // Only * and ? are wildcards.
    writeLog(QStringLiteral("app[1].log"), "x\n");
    writeLog(QStringLiteral("app1.log"), "x\n");
    // Brackets are literal, so app[1].log matches only itself and not app1.log as a character
    // class would.
    QCOMPARE(namesOf(logFilesMatching({QStringLiteral("app[1].log")})), QStringList{QStringLiteral("app[1].log")});
}

void TestReportBundle::logMapDropsEntries_data()
{
    QTest::addColumn<QByteArray>("files");
    QTest::addColumn<QStringList>("patterns");
    // Defaults derived from the app id, expected whenever no weatherpro entry survives.
    const QStringList defaults = {QStringLiteral("weatherpro*.log*"), QStringLiteral("weatherpro-bb10*.log*")};
    // Entries are trimmed before use, and ? stays a wildcard, so radar?.txt is kept.
    QTest::newRow("good entries trimmed") << QByteArray(R"([" wp*.log ", "radar?.txt"])")
                                          << QStringList{QStringLiteral("wp*.log"), QStringLiteral("radar?.txt")};
    QTest::newRow("parent folder dropped") << QByteArray(R"(["../old.log", "wp.log"])") << QStringList{QStringLiteral("wp.log")};
    QTest::newRow("sub folder dropped") << QByteArray(R"(["logs/app.log", "wp.log"])") << QStringList{QStringLiteral("wp.log")};
    // A name containing .. anywhere is dropped, not only a leading ../.
    QTest::newRow("dots inside a name dropped") << QByteArray(R"(["wp..log", "wp.log"])") << QStringList{QStringLiteral("wp.log")};
    QTest::newRow("empty and blank dropped") << QByteArray(R"(["", "   ", "wp.log"])") << QStringList{QStringLiteral("wp.log")};
    // The document is still accepted because kestrova keeps a valid entry; only weatherpro falls
    // back to the defaults.
    QTest::newRow("all dropped gives defaults") << QByteArray(R"(["../old.log", "logs/app.log", ""])") << defaults;
    // A files value that is not a list is treated like a list with nothing valid in it.
    QTest::newRow("files not a list gives defaults") << QByteArray(R"("wp.log")") << defaults;
}

void TestReportBundle::logMapDropsEntries()
{
    QFETCH(QByteArray, files);
    QFETCH(QStringList, patterns);
    LogMap map;
    // Embeds each row's files value next to a valid kestrova app; the kestrova check confirms that
    // one app's bad entries leave the other untouched.
    const QByteArray document = R"({"apps": {"weatherpro": {"files": )" + files
                                + R"(}, "kestrova": {"files": ["kestrova*.log"]}}, "version": 3})";
    QVERIFY(map.applyJson(document, false));
    QCOMPARE(map.patternsFor(QStringLiteral("weatherpro")), patterns);
    QCOMPARE(map.patternsFor(QStringLiteral("kestrova")), QStringList{QStringLiteral("kestrova*.log")});
}

void TestReportBundle::rejectedLogMapKeepsCurrentOne_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("one byte") << QByteArray("{");
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
    QTest::newRow("array") << QByteArray(R"([{"apps": {}}])");
    QTest::newRow("no apps") << QByteArray(R"({"files": ["a.log"]})");
    QTest::newRow("empty apps") << QByteArray(R"({"apps": {}})");
    // Each row either fails to parse, is not an object, or leaves no app with a usable pattern;
    // unlike logMapDropsEntries, no app at all survives in the last row, so the whole document is
    // rejected.
    QTest::newRow("every app dropped") << QByteArray(R"({"apps": {"a": {"files": ["../x"]}, "b": {}}})");
}

void TestReportBundle::rejectedLogMapKeepsCurrentOne()
{
    QFETCH(QByteArray, document);
    LogMap map;
    // Applying with true writes the cache file, which is read back through the device root as the
    // baseline.
    QVERIFY(map.applyJson(R"({"apps": {"weatherpro": {"files": ["wp.log"]}}})", true));
    const QByteArray cached = m_root->readFile(QStringLiteral("/accounts/1000/appdata/com.fernquarry.kestrova.testDev_kestrova/data/catalog-cache/log-map.json"));
    QVERIFY(!cached.isEmpty());
    // A rejected document returns false and changes neither the loaded patterns nor the cached
    // bytes.
    QVERIFY(!map.applyJson(document, true));
    QVERIFY(map.isLoaded());
    QCOMPARE(map.patternsFor(QStringLiteral("weatherpro")), QStringList{QStringLiteral("wp.log")});
    QFile cache(LogMap::cachePath());
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(cache.readAll(), cached);
}

void TestReportBundle::logMapCacheBeforeShippedCopy()
{
    const QString assets = m_files->filePath(QStringLiteral("assets"));
    QDir().mkpath(assets);
    // load is pointed at a temporary folder holding a shipped copy with its own pattern, so the
    // source of each result can be told apart.
    qputenv("KESTROVA_ASSETS_DIR", assets.toLocal8Bit());
    QFile shipped(assets + QStringLiteral("/log-map.json"));
    QVERIFY(shipped.open(QIODevice::WriteOnly));
    shipped.write(R"({"apps": {"weatherpro": {"files": ["shipped.log"]}}})");
    shipped.close();

    {   // A broken cache falls back to the shipped copy.
        QFile cache(LogMap::cachePath());
        QVERIFY(cache.open(QIODevice::WriteOnly));
        // A cache that fails to parse does not stop load; the shipped pattern is used instead.
        cache.write("{ broken");
        cache.close();
        LogMap map;
        map.load();
        QVERIFY(map.isLoaded());
        QCOMPARE(map.patternsFor(QStringLiteral("weatherpro")), QStringList{QStringLiteral("shipped.log")});
    }
    {   // A map saved from the server is what the next start reads.
        LogMap first;
        // Applying with true saves to the cache, so a fresh LogMap loads server.log even though
        // the shipped.log copy is still present.
        QVERIFY(first.applyJson(R"({"apps": {"weatherpro": {"files": ["server.log"]}}})", true));
        LogMap next;
        next.load();
        QCOMPARE(next.patternsFor(QStringLiteral("weatherpro")), QStringList{QStringLiteral("server.log")});
        // Loaded once: a later load leaves the map alone.
        QFile::remove(LogMap::cachePath());
        next.load();
        QCOMPARE(next.patternsFor(QStringLiteral("weatherpro")), QStringList{QStringLiteral("server.log")});
    }
}

void TestReportBundle::shippedLogMapIsValid()
{
    // Uses the assets folder from the starting environment, so this fails if the packaged log map
    // is missing, does not parse or lacks the kestrova pattern.
    LogMap map;
    map.load();
    QVERIFY(map.isLoaded());
    QVERIFY(map.patternsFor(QStringLiteral("kestrova")).contains(QStringLiteral("kestrova*.log*")));
}

void TestReportBundle::logSizeLabelCountsBundledBytes_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QString>("label");
    // Each file counts at most 262144 bytes, the tail a bundle keeps. 512000 is capped to 262144,
    // which is 256 KB. The three files sum to 421888 = 412 × 1024. 1048576 and 300000 are both
    // capped, giving 524288 = 512 KB. No files give an empty label.
    QTest::newRow("none") << QList<qint64>{} << "";
    QTest::newRow("one file of 500 KB") << QList<qint64>{512000} << "1 file, 256 KB";
    QTest::newRow("three small files") << QList<qint64>{100000, 200000, 121888} << "3 files, 412 KB";
    QTest::newRow("two big files") << QList<qint64>{1048576, 300000} << "2 files, 512 KB";
    QTest::newRow("one tiny file") << QList<qint64>{10} << "1 file, 10 B";
}

void TestReportBundle::logSizeLabelCountsBundledBytes()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QString, label);
    QVariantList files;
    for (qint64 size : sizes)
        files.append(QVariantMap{{QStringLiteral("bytes"), size}});
    QCOMPARE(logSizeLabel(files), label);
}

void TestReportBundle::attachmentLimits()
{
    AttachmentList list;
    // A preset message shows that a successful add clears it.
    QString error = QStringLiteral("stale");
    // 3145728 bytes (3 MiB) is accepted and one byte more is refused, with the limit named in the
    // message.
    QVERIFY(list.add(writeTemp(QStringLiteral("exact.png"), 3145728), &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!list.add(writeTemp(QStringLiteral("big.png"), 3145729), &error));
    QCOMPARE(error, QStringLiteral("big.png is too large (max 3.0 MB)"));
    // Seven more files fill the list to its cap of 8; sizes 102 to 108 give each file distinct
    // content.
    for (int i = 2; i <= 8; ++i)
        QVERIFY2(list.add(writeTemp(QStringLiteral("shot%1.png").arg(i), 100 + i), &error), qPrintable(error));
    QCOMPARE(list.items().size(), 8);
    // A ninth add fails and leaves the count at eight.
    QVERIFY(!list.add(writeTemp(QStringLiteral("shot9.png"), 109), &error));
    QCOMPARE(error, QStringLiteral("At most 8 attachments"));
    QCOMPARE(list.items().size(), 8);

    // Items keep insertion order, and a file exactly at the limit is labelled 3.0 MB.
    const QVariantMap first = list.items().first().toMap();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("exact.png"));
    QCOMPARE(first.value(QStringLiteral("path")).toString(), m_files->filePath(QStringLiteral("exact.png")));
    QCOMPARE(first.value(QStringLiteral("bytes")).toLongLong(), qint64(3145728));
    QCOMPARE(first.value(QStringLiteral("sizeLabel")).toString(), QStringLiteral("3.0 MB"));
}

void TestReportBundle::attachmentRefusals_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << "missing.png" << "Not a file: missing.png";
    QTest::newRow("folder") << "folder" << "Not a file: folder";
    QTest::newRow("same file again") << "shot.png" << "Already attached";
    QTest::newRow("same file as URL") << "file://shot.png" << "Already attached";
    QTest::newRow("same file by another spelling") << "./shot.png" << "Already attached";
}

void TestReportBundle::attachmentRefusals()
{
    QFETCH(QString, second);
    QFETCH(QString, error);
    QDir().mkpath(m_files->filePath(QStringLiteral("folder")));
    AttachmentList list;
    QString message;
    QVERIFY(list.add(writeTemp(QStringLiteral("shot.png"), 2000), &message));
    const QString path = second.startsWith(QLatin1String("file://"))
        ? QUrl::fromLocalFile(m_files->filePath(second.mid(7))).toString()
        : m_files->path() + QLatin1Char('/') + second;
    // Missing paths and folders are refused as non-files, and any spelling that resolves to the
    // attached file counts as a duplicate; either way the list keeps its one item.
    QVERIFY(!list.add(path, &message));
    QCOMPARE(message, error);
    QCOMPARE(list.items().size(), 1);
}

void TestReportBundle::attachmentRemoveAndClear()
{
    AttachmentList list;
    QString error;
    QVERIFY(!list.clear()); // nothing to announce
    // Adding by file URL works the same as adding by path.
    QVERIFY(list.add(QUrl::fromLocalFile(writeTemp(QStringLiteral("a.png"), 10)).toString(), &error));
    QVERIFY(list.add(writeTemp(QStringLiteral("b.png"), 20), &error));
    // With two items, indexes 2 and -1 are out of range, so removeAt reports false and leaves the
    // list alone.
    QVERIFY(!list.removeAt(2));
    QVERIFY(!list.removeAt(-1));
    QVERIFY(list.removeAt(0));
    QCOMPARE(namesOf(list.items()), QStringList{QStringLiteral("b.png")});
    // clear returns true only when it removed something.
    QVERIFY(list.clear());
    QVERIFY(list.items().isEmpty());
}

void TestReportBundle::reportTextExact()
{
    // Two included entries and two left-out reasons. The expected text shows occurredAt and
    // submittedAt each followed by offsetLabel, with submittedAt in ISO form with a T. The
    // left-out section appears because that list is non-empty.
    const QString text = composeReportText(sampleFacts(),
        {QStringLiteral("logs/weatherpro.log"), QStringLiteral("attachments/01-radar.png")},
        {QStringLiteral("weatherpro.log.1 (bundle size limit)"), QStringLiteral("gone.png (unreadable)")});
    QCOMPARE(text, QStringLiteral(
        "Fernquarry issue report\n"
        "=======================\n"
        "\n"
        "App:              Weather Pro\n"
        "App id:           weatherpro\n"
        "Catalog version:  3.2.0\n"
        "BAR version:      3.1.0.12\n"
        "BAR file:         /var/android/weatherpro.bar\n"
        "Package:          com.example.weatherpro\n"
        "Occurred at:      2024-05-01 13:45 (UTC+02:00)\n"
        "Submitted at:     2024-05-01T14:02:09 (UTC+02:00)\n"
        "Device PIN:       2A3B4C5D\n"
        "Device:           Passport (SQW100-1)\n"
        "Kestrova:        2.0.31.108 (running)\n"
        "Kestrova BAR:    2.0.30.107\n"
        "                  /var/android/kestrova.bar\n"
        "\n"
        "--- description ---\n"
        "Crashes when I open the radar map.\n"
        "Every time.\n"
        "\n"
        "--- bundle contents ---\n"
        "logs/weatherpro.log\n"
        "attachments/01-radar.png\n"
        "\n"
        "--- left out ---\n"
        "weatherpro.log.1 (bundle size limit)\n"
        "gone.png (unreadable)\n"));
}

void TestReportBundle::reportTextWithoutOptionalFacts()
{
    ReportFacts f = sampleFacts();
    // Each cleared fact is handled differently: no installed version shows a placeholder, no BAR
    // path drops that line, no PIN shows (unknown), and no store BAR path drops the continuation
    // line.
    f.installedVersion.clear();
    f.barPath.clear();
    f.devicePin.clear();
    f.storeBarPath.clear();
    // A %1 in user text must come out literally, which fails if the text goes through QString::arg
    // placeholder substitution after it is inserted.
    f.occurredAt = QStringLiteral("%1 last night");
    const QString text = composeReportText(f, {}, {});
    QVERIFY(text.contains(QStringLiteral("\nBAR version:      (not found on disk)\nPackage:")));
    QVERIFY(!text.contains(QStringLiteral("BAR file:")));
    QVERIFY(text.contains(QStringLiteral("\nOccurred at:      %1 last night (UTC+02:00)\n")));
    QVERIFY(text.contains(QStringLiteral("\nDevice PIN:       (unknown)\n")));
    QVERIFY(text.contains(QStringLiteral("\nKestrova BAR:    2.0.30.107\n\n--- description ---\n")));
    // With empty lists the contents section reads (nothing attached), and the left-out section is
    // omitted entirely.
    QVERIFY(text.endsWith(QStringLiteral("Every time.\n\n--- bundle contents ---\n(nothing attached)\n")));

    // Without a store BAR version the path is hidden too, even though it is set again here.
    f.storeBarVersion.clear();
    f.storeBarPath = QStringLiteral("/var/android/kestrova.bar");
    QVERIFY(!composeReportText(f, {}, {}).contains(QStringLiteral("kestrova.bar")));
}

void TestReportBundle::bundleWithLogsAndAttachments()
{
    // Each line is 35 bytes, so 30000 lines make 1050000 bytes, well above the 262144-byte tail
    // the bundle keeps.
    const QByteArray bigLog = QByteArray("2024-05-01 13:45:00 radar tile 404\n").repeated(30000); // ~1 MiB
    writeLog(QStringLiteral("weatherpro.log"), bigLog, 5);
    writeLog(QStringLiteral("weatherpro.log.1"), "older\n", 50);
    const QVariantList logs = logFilesMatching({QStringLiteral("weatherpro*.log*")});
    QCOMPARE(logs.size(), 2);
    // rotated.log is listed but never written, so reading it fails during bundling.
    QVariantList logsWithGone = logs;
    logsWithGone.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("rotated.log")},
                                    {QStringLiteral("path"), logPath(QStringLiteral("rotated.log"))},
                                    {QStringLiteral("bytes"), 10}});

    AttachmentList attachments;
    QString error;
    const QByteArray shot = randomBytes(200000, 11);
    QFile f(m_files->filePath(QStringLiteral("Bildschirmfoto ü.png")));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(shot) == shot.size());
    f.close();
    QVERIFY(attachments.add(f.fileName(), &error));
    // deleted.png is accepted while it exists and then removed, so it too fails when the bundle is
    // written.
    QVERIFY(attachments.add(writeTemp(QStringLiteral("deleted.png"), 50), &error));
    QFile::remove(m_files->filePath(QStringLiteral("deleted.png")));

    const ReportFacts facts = sampleFacts();
    const Bundle bundle = writeBundle(bundlePath(), logsWithGone, attachments.items(), facts);
    QVERIFY2(bundle.error.isEmpty(), qPrintable(bundle.error));
    QCOMPARE(bundle.path, bundlePath());
    QCOMPARE(bundle.size, QFileInfo(bundlePath()).size());
    // Logs come first under logs/, then attachments under attachments/ with a 01- position prefix
    // and their non-ASCII name intact. The two unreadable items go to leftOut with (unreadable)
    // instead of failing the bundle.
    const QStringList included = {QStringLiteral("logs/weatherpro.log"), QStringLiteral("logs/weatherpro.log.1"),
                                  QStringLiteral("attachments/01-Bildschirmfoto ü.png")};
    QCOMPARE(bundle.included, included);
    QCOMPARE(bundle.leftOut, (QStringList{QStringLiteral("rotated.log (unreadable)"),
                                          QStringLiteral("deleted.png (unreadable)")}));

    const InspectedArchive archive = inspectWithPython(bundlePath());
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QString unzipOutput;
    QVERIFY2(unzipTestPasses(bundlePath(), &unzipOutput), qPrintable(unzipOutput));
    // report.txt is written last, after all included entries.
    QCOMPARE(unzipNames(bundlePath()), included + QStringList{QStringLiteral("report.txt")});
    // The big log keeps only its last 262144 bytes, behind a header naming the original size; the
    // small log and the screenshot are stored unchanged.
    QCOMPARE(archive.entries[0].data,
             QByteArray("=== truncated: last 262144 of ") + QByteArray::number(bigLog.size())
                 + " bytes ===\n" + bigLog.right(262144));
    QCOMPARE(archive.entries[1].data, QByteArray("older\n"));
    QCOMPARE(archive.entries[2].data, shot);
    // report.txt is built from the final included and leftOut lists, so it lists what actually
    // went in.
    QCOMPARE(inspectedText(archive, QStringLiteral("report.txt")),
             composeReportText(facts, bundle.included, bundle.leftOut));
}

void TestReportBundle::bundleWithNothingFoundHoldsReportOnly()
{
    // With no logs and no attachments the bundle still succeeds and holds report.txt alone.
    const Bundle bundle = writeBundle(bundlePath(), {}, {}, sampleFacts());
    QVERIFY(!bundle.path.isEmpty());
    QVERIFY(bundle.included.isEmpty());
    const InspectedArchive archive = inspectWithPython(bundlePath());
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QCOMPARE(archive.entries.size(), 1);
    QVERIFY(inspectedText(archive, QStringLiteral("report.txt"))
                .endsWith(QStringLiteral("--- bundle contents ---\n(nothing attached)\n")));
}

void TestReportBundle::bundleSizeBudget()
{
    // Incompressible logs, each larger than the tail taken, newest first.
    for (int i = 0; i < 16; ++i)
        writeLog(QStringLiteral("noisy-%1.log").arg(i, 2, 10, QLatin1Char('0')), randomBytes(300000, quint32(i)), 100 + i);
    // Ages of 100 + i seconds make noisy-00 the newest, so logs come back in index order 00 to 15,
    // and namesOf(logs).at(i) lines up with the archive position.
    const QVariantList logs = logFilesMatching({QStringLiteral("noisy-*.log")});
    QCOMPARE(logs.size(), 16);
    AttachmentList attachments;
    QString error;
    // A 10-byte attachment shows that attachments come after all logs and are dropped once the
    // budget is reached, however small they are.
    QVERIFY(attachments.add(writeTemp(QStringLiteral("tiny.png"), 10), &error));

    const Bundle bundle = writeBundle(bundlePath(), logs, attachments.items(), sampleFacts());
    QVERIFY2(bundle.error.isEmpty(), qPrintable(bundle.error));
    const InspectedArchive archive = inspectWithPython(bundlePath());
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QString unzipOutput;
    QVERIFY2(unzipTestPasses(bundlePath(), &unzipOutput), qPrintable(unzipOutput));

    // Logs were added while less than the budget was written, and the first
    // one left out found the budget reached.
    const int logsIn = bundle.included.size();
    QVERIFY(logsIn > 1 && logsIn < 16);
    // Each log adds about 262 KB, the tail plus header, so the log count depends on kBundleBudget.
    // The entry after the last log is report.txt, because tiny.png was left out. Its header offset
    // shows the budget had already been reached, yet report.txt is still written.
    const InspectedEntry &lastLog = archive.entries[logsIn - 1];
    const qint64 beforeLast = lastLog.headerOffset;
    const qint64 afterLast = archive.entries[logsIn].headerOffset;
    QVERIFY(beforeLast < kBundleBudget);
    QVERIFY(afterLast >= kBundleBudget);
    QStringList expectedLeftOut;
    // Every later log, and then the attachment, gets the bundle size limit reason, in the order
    // they were offered.
    for (int i = logsIn; i < 16; ++i)
        expectedLeftOut.append(namesOf(logs).at(i) + QStringLiteral(" (bundle size limit)"));
    expectedLeftOut.append(QStringLiteral("tiny.png (bundle size limit)"));
    QCOMPARE(bundle.leftOut, expectedLeftOut);
    QVERIFY(inspectedText(archive, QStringLiteral("report.txt"))
                .endsWith(QStringLiteral("\n--- left out ---\n") + expectedLeftOut.join(QLatin1Char('\n')) + QLatin1Char('\n')));
    // 300000 bytes exceeds the tail, so even the first log is truncated.
    QVERIFY(archive.entries.first().data.startsWith("=== truncated: last 262144 of 300000 bytes ===\n"));
}

void TestReportBundle::bundleCannotBeCreated()
{
    // The parent folder does not exist and is not created, so the bundle has an empty path and a
    // message naming the target.
    const QString path = m_files->filePath(QStringLiteral("missing-folder/report.zip"));
    const Bundle bundle = writeBundle(path, {}, {}, sampleFacts());
    QVERIFY(bundle.path.isEmpty());
    QCOMPARE(bundle.error, QStringLiteral("cannot create %1").arg(path));
}

QTEST_GUILESS_MAIN(TestReportBundle)
#include "tst_reportbundle.moc"
