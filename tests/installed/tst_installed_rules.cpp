// Pure rules of installed-app detection: names and tokens, manifest and
// descriptor text, build numbers, store actions, scan-log text, script text.
#include "installed/installedapps.h"
#include "installed/probescripts.h"
#include "installed/proberesult.h"
#include "installed/scanlogtext.h"

#include "testdeviceroot.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Each slot tests a pure rule or text builder of the installed-app code against fixed inputs. No
// scan runs here, and TestDeviceRoot is set up only where a rule reads or writes InstalledApps
// state.
class TestInstalledRules : public QObject
{
    Q_OBJECT

private slots:
    void tokenAndNameRules_data();
    void tokenAndNameRules();
    void safeTokens_data();
    void safeTokens();
    void folderAndSystemRules();
    void manifestText_data();
    void manifestText();
    void manifestWithoutTokenOutput();
    void xmlTags_data();
    void xmlTags();
    void buildIds_data();
    void buildIds();
    void splitFolders_data();
    void splitFolders();
    void storeActions_data();
    void storeActions();
    void scanLogNumbering();
    void scanLogOfEmptySet();
    void probeResultLines();
    void versionScriptLines();
    void probeScriptKeepsUnsafeTokensOut();
    void probeScriptRunsUnderAQuotedRoot();
};

void TestInstalledRules::tokenAndNameRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("packageName");
    // An empty string is neither a token nor a package name. Both rules need some text to match a
    // prefix or find a dot.
    QTest::newRow("empty") << "" << false << false;
    // The token prefixes match in any case: "GYABG", "TESTREL" and "testeh" are all accepted. Only
    // the prefix is checked, not what follows it.
    QTest::newRow("gYABg any case") << "GYABGxyz" << true << false;
    QTest::newRow("testDev") << "testDev_kestrova" << true << false;
    QTest::newRow("testRel") << "TESTREL123" << true << false;
    QTest::newRow("testEE") << "testEEabc" << true << false;
    QTest::newRow("testEH") << "testehabc" << true << false;
    // A token prefix rules out the package-name test even when the text has a dot. Text can never
    // be both.
    QTest::newRow("token with a dot is not a name") << "testDev_com.example" << true << false;
    // A package name needs at least one dot and must not start with a token prefix. "notes" fails
    // the dot test, and "testXY.example" passes because "testXY" is not one of the prefixes.
    QTest::newRow("dotted id") << "com.example.notes" << false << true;
    QTest::newRow("no dot") << "notes" << false << false;
    QTest::newRow("other prefix") << "testXY.example" << false << true;
}

void TestInstalledRules::tokenAndNameRules()
{
    QFETCH(QString, text);
    QFETCH(bool, token);
    QFETCH(bool, packageName);
    QCOMPARE(InstalledApps::tokenLooksLikePackageId(text), token);
    QCOMPARE(InstalledApps::looksLikePackageName(text), packageName);
}

void TestInstalledRules::safeTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("safe");
    QTest::newRow("empty") << "" << false;
    // 128 characters is the longest token accepted, and 129 is rejected. The cap holds even though
    // every character here is allowed.
    QTest::newRow("128 characters") << QString(128, QLatin1Char('a')) << true;
    QTest::newRow("129 characters") << QString(129, QLatin1Char('a')) << false;
    QTest::newRow("letters digits _ -") << "gYABg_Ab-12" << true;
    // Letters from non-Latin scripts count as allowed characters, so the test is about letters in
    // general, not ASCII.
    QTest::newRow("other scripts") << QString::fromUtf8("\xd0\xb4\xd0\xb0\xe6\x97\xa5\xe6\x9c\xac") << true;
    // A letter outside the Basic Multilingual Plane is two UTF-16 units. It is accepted, so the
    // check has to treat the surrogate pair as one letter: looked at alone, neither unit is a
    // letter.
    QTest::newRow("letter beyond the BMP") << QString::fromUtf8("a\xf0\x9d\x90\x80") << true;
    // Each rejected character here has meaning in a shell line. Tokens are pasted into the probe
    // script, which drops any token that fails this check.
    QTest::newRow("space") << "ab cd" << false;
    QTest::newRow("dot") << "ab.cd" << false;
    QTest::newRow("quote") << "ab'cd" << false;
    QTest::newRow("dollar") << "ab$cd" << false;
    QTest::newRow("slash") << "ab/cd" << false;
    QTest::newRow("line feed") << "ab\ncd" << false;
    QTest::newRow("backtick") << "ab`cd" << false;
}

void TestInstalledRules::safeTokens()
{
    QFETCH(QString, token);
    QFETCH(bool, safe);
    QCOMPARE(InstalledApps::isSafeToken(token), safe);
}

void TestInstalledRules::folderAndSystemRules()
{
    // A token matches a folder when it is the whole folder name or the folder's last dot-separated
    // part.
    QVERIFY(InstalledApps::folderMatchesToken("gYABgAbC", "gYABgAbC"));
    QVERIFY(InstalledApps::folderMatchesToken("com.example.notes.gYABgAbC", "gYABgAbC"));
    // The match is case-sensitive: a lower-cased tail does not match.
    QVERIFY(!InstalledApps::folderMatchesToken("com.example.notes.gyabgabc", "gYABgAbC"));
    // Empty input on either side never matches. This stops an empty token from matching every
    // folder's empty tail.
    QVERIFY(!InstalledApps::folderMatchesToken("", "gYABgAbC"));
    QVERIFY(!InstalledApps::folderMatchesToken("com.example", ""));

    // Folders under "sys." and the two vendor prefixes shown are left out of the elevated version
    // step.
    QVERIFY(skipElevFolder("sys.browser"));
    QVERIFY(skipElevFolder("com.rim.bb.app"));
    QVERIFY(skipElevFolder("com.blackberry.camera.gYABg1"));
    // The prefix test is case-sensitive and anchored at the start, so "SYS." and a "sys" in the
    // middle of the name do not count.
    QVERIFY(!skipElevFolder("SYS.browser"));
    QVERIFY(!skipElevFolder("com.example.sys.app"));
}

void TestInstalledRules::manifestText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("token");

    // Application-Version wins over Package-Version in either order. Package-Version is used only
    // when no Application-Version line is present.
    QTest::newRow("application version after package version")
        << QByteArray("Package-Name: com.example.a\nPackage-Version: 1.0\nApplication-Version: 1.0.0.7\n")
        << true << "com.example.a" << "1.0.0.7" << "";
    QTest::newRow("application version first")
        << QByteArray("Application-Version: 1.0.0.7\nPackage-Version: 1.0\nPackage-Name: com.example.a\n")
        << true << "com.example.a" << "1.0.0.7" << "";
    QTest::newRow("package version alone")
        << QByteArray("Package-Name: com.example.a\nPackage-Version: 1.0.0.1\n") << true << "com.example.a"
        << "1.0.0.1" << "";
    // CR LF endings are stripped, so values carry no trailing carriage return. This row is also
    // the only one that fills the token, from Package-Id.
    QTest::newRow("CR LF line ends")
        << QByteArray("Package-Name: com.example.a\r\nPackage-Id: gYABgX1\r\nApplication-Version: 2.1.0.3\r\n")
        << true << "com.example.a" << "2.1.0.3" << "gYABgX1";
    // Without Package-Name the parse returns false. The version and token found along the way are
    // still written out.
    QTest::newRow("no package name")
        << QByteArray("Package-Id: gYABgX1\nApplication-Version: 2.1.0.3\n") << false << "" << "2.1.0.3"
        << "gYABgX1";
    // A later Package-Name overwrites an earlier one, and values are trimmed. Here "
    // com.example.b " becomes "com.example.b".
    QTest::newRow("later name overwrites")
        << QByteArray("Package-Name: com.example.a\nPackage-Name:  com.example.b \n") << true << "com.example.b"
        << "" << "";
    // Keys match case-sensitively, so "package-name" is ignored. No space is needed after the
    // colon.
    QTest::newRow("keys are case sensitive")
        << QByteArray("package-name: com.example.a\nPackage-Name:com.example.c\n") << true << "com.example.c"
        << "" << "";
    QTest::newRow("continuation line ignored")
        << QByteArray("Package-Name: com.example.a\nApplication-Version: 3.0\n .1.2\n") << true << "com.example.a"
        << "3.0" << "";
    // Values are decoded as UTF-8 before they are stored.
    QTest::newRow("UTF-8 value")
        << QByteArray("Package-Name: com.example.\xc3\xa9t\xc3\xa9\n") << true
        << QString::fromUtf8("com.example.\xc3\xa9t\xc3\xa9") << "" << "";
    QTest::newRow("empty") << QByteArray() << false << "" << "" << "";
}

void TestInstalledRules::manifestText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    // Each output starts as "stale", so every row also checks that outputs with no match are
    // cleared rather than left as they were.
    QString id = "stale", version = "stale", token = "stale";
    QCOMPARE(InstalledApps::parseManifest(text, &id, &version, &token), found);
    QTEST(id, "id");
    QTEST(version, "version");
    QTEST(token, "token");
}

void TestInstalledRules::manifestWithoutTokenOutput()
{
    QString id, version;
    // The token output may be left off. Package-Id is then parsed but not stored, and the name is
    // still returned.
    QVERIFY(InstalledApps::parseManifest("Package-Id: gYABgX\nPackage-Name: com.example.a\n", &id, &version));
    QCOMPARE(id, QString("com.example.a"));
}

void TestInstalledRules::xmlTags_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("value");
    // The text between the tags is trimmed, but entities such as "&amp;" are returned as written.
    QTest::newRow("plain") << QByteArray("<a><id> com.example.a </id></a>") << "id" << "com.example.a";
    QTest::newRow("attributes") << QByteArray("<id kind=\"x\">com.example.b</id>") << "id" << "com.example.b";
    // Only the first occurrence of a tag counts, and a tag with no closing tag yields an empty
    // string.
    QTest::newRow("first occurrence") << QByteArray("<id>one</id><id>two</id>") << "id" << "one";
    QTest::newRow("no closing tag") << QByteArray("<id>one") << "id" << "";
    QTest::newRow("attribute tag never closed") << QByteArray("<id kind=\"x\"") << "id" << "";
    QTest::newRow("absent") << QByteArray("<name>x</name>") << "id" << "";
    // Tag names match case-sensitively and as whole names. "<identity>" is skipped, and the later
    // "<id>" is the one returned.
    QTest::newRow("case significant") << QByteArray("<ID>x</ID>") << "id" << "";
    QTest::newRow("longer tag name is not it") << QByteArray("<identity>x</identity><id>y</id>") << "id" << "y";
    QTest::newRow("escapes kept") << QByteArray("<name>a &amp; b</name>") << "name" << "a &amp; b";
    QTest::newRow("empty input") << QByteArray() << "id" << "";
}

void TestInstalledRules::xmlTags()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, tag);
    QTEST(xmlTag(xml, tag), "value");
}

void TestInstalledRules::buildIds_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("build");
    QTest::newRow("four parts") << "1.2.0.45" << 45;
    QTest::newRow("two parts") << "3.1" << 1;
    QTest::newRow("bare number") << "7" << 7;
    // When the last part is not an integer, the fallback passed in (-9) is returned. "1.2-beta"
    // ends in "2-beta", "1.0." ends in an empty part, and "beta" has no dot at all.
    QTest::newRow("suffix") << "1.2-beta" << -9;
    QTest::newRow("trimmed") << "  1.0.0.9 " << 9;
    // A sign on the last part is read, so "-3" gives -3 and "+4" gives 4.
    QTest::newRow("signed") << "1.0.-3" << -3;
    QTest::newRow("plus sign") << "1.0.+4" << 4;
    QTest::newRow("trailing dot") << "1.0." << -9;
    QTest::newRow("empty") << "" << -9;
    QTest::newRow("word") << "beta" << -9;
}

void TestInstalledRules::buildIds()
{
    QFETCH(QString, version);
    QTEST(InstalledApps::buildIdFromVersion(version, -9), "build");
}

void TestInstalledRules::splitFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("token");
    // A dotted folder whose last part looks like a token splits into id and token. A bare dotted
    // name keeps the whole text as the id, with no token.
    QTest::newRow("id and token") << "com.example.notes.gYABgAbC123" << "com.example.notes" << "gYABgAbC123";
    QTest::newRow("bare id") << "com.example.notes" << "com.example.notes" << "";
    // Package-file records are looked up case-insensitively. "COM.EXAMPLE.BAR" returns the
    // record's own lower-case id and its token.
    QTest::newRow("matched by package-file id") << "COM.EXAMPLE.BAR" << "com.example.bar" << "testDevBar";
    // A folder that starts with a record's id followed by a dot takes that record, even though
    // "v2" is not a token.
    QTest::newRow("matched by id prefix") << "com.example.bar.v2" << "com.example.bar" << "testDevBar";
    // Here the folder matches the record by its token, not by its id.
    QTest::newRow("matched by token") << "xyz_testDevBar" << "com.example.bar" << "testDevBar";
    // The token is looked up in the installed set as well. It gives the id recorded by
    // markInstalled.
    QTest::newRow("matched in the installed set") << "folder-gYABgLive" << "com.example.live" << "gYABgLive";
    // A token-like tail is not enough on its own. "notes" is not a package name and nothing
    // matches, so both outputs end up empty.
    QTest::newRow("token-like tail without match") << "notes.gYABgNone" << "" << "";
    QTest::newRow("plain word") << "notes" << "" << "";
    QTest::newRow("leading dot only") << ".hidden" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestInstalledRules::splitFolders()
{
    QFETCH(QString, folder);
    // The device root is built before InstalledApps. markInstalled below writes the registry under
    // that root.
    TestDeviceRoot root;
    InstalledApps apps;
    apps.markInstalled("com.example.live", "1.0.0.1", "gYABgLive");
    PkgMap barRecords;
    // The fourth field is the record's source. The token testDevBar lets the record be matched by
    // token as well as by id.
    barRecords.insert("com.example.bar", {"com.example.bar", "2.0.0.1", "testDevBar", "var_android", ""});
    QString id = "stale", token = "stale";
    apps.splitAppsFolder(folder, &id, &token, barRecords);
    QTEST(id, "id");
    QTEST(token, "token");
}

void TestInstalledRules::storeActions_data()
{
    // Only the last version part is compared. The catalog build is used when it is above 0;
    // otherwise the build comes from the catalog version.
    QTest::addColumn<QString>("installed"); // "-" for not installed
    QTest::addColumn<QString>("catalogVersion");
    QTest::addColumn<int>("catalogBuild");
    QTest::addColumn<QString>("comparison");
    QTest::addColumn<QString>("action");
    QTest::newRow("not installed") << "-" << "1.0.0.1" << 1 << "none" << "install";
    // Installed build 9 is below catalog build 10, so the app is older and the action is update.
    QTest::newRow("older by build id") << "1.0.0.9" << "1.0.1" << 10 << "older" << "update";
    QTest::newRow("same from catalog version") << "1.0.0.9" << "1.0.0.9" << 0 << "same" << "installed";
    QTest::newRow("newer") << "1.0.0.11" << "1.0.0.9" << 0 << "newer" << "installed";
    // "1.0" gives installed build 0, which is still a real number. It is below 3, so the app
    // counts as older.
    QTest::newRow("installed build 0") << "1.0" << "0.0.0" << 3 << "older" << "update";
    // When either side has no readable build, the comparison is "same" and no update is offered.
    // The installed "beta" and "" rows, and the catalog "1.0-rc" row, all show this.
    QTest::newRow("installed without build") << "beta" << "9.9.9.99" << 99 << "same" << "installed";
    QTest::newRow("unknown installed version") << "" << "1.0.0.5" << 5 << "same" << "installed";
    QTest::newRow("catalog without build") << "1.0.0.3" << "1.0-rc" << 0 << "same" << "installed";
    // 5 is below 6 even though the major version 2 is above 1. Only the build part counts.
    QTest::newRow("other components ignored") << "2.0.0.5" << "1.0.0.6" << 0 << "older" << "update";
}

void TestInstalledRules::storeActions()
{
    QFETCH(QString, installed);
    QFETCH(QString, catalogVersion);
    QFETCH(int, catalogBuild);
    TestDeviceRoot root;
    InstalledApps apps;
    if (installed != "-")
        apps.markInstalled("com.example.App", installed);
    // The lookup ignores case: "COM.example.app" finds "com.example.App".
    QTEST(apps.compareToCatalog("COM.example.app", catalogVersion, catalogBuild), "comparison");
    QTEST(apps.storeAction("com.example.app", catalogVersion, catalogBuild), "action");
    // An empty id is never installed, whatever the set holds.
    QVERIFY(!apps.isInstalled(""));
}

void TestInstalledRules::scanLogNumbering()
{
    PkgMap set;
    for (int i = 1; i <= 100; ++i) {
        // The ids are zero-padded to three digits, so map order p001..p100 is also numeric order.
        const QString id = QString("com.example.p%1").arg(i, 3, 10, QLatin1Char('0'));
        // Only p001 has no version and only p001 has a token. This lets the log show "(unknown)"
        // and a token line for one entry.
        set.insert(id, {id, i == 1 ? QString() : "1.0." + QString::number(i), i == 1 ? "gYABgOne" : "", "apps", ""});
    }
    const QStringList lines = scanLogText("R", "L", {"n1"}, set).split('\n');
    QCOMPARE(lines.first(), QString("=== InstalledApps scan (100 packages) ==="));
    // The numbered list starts right after the section header. Each entry has version and source
    // lines, and a token line only when a token is set.
    const int first = lines.indexOf("--- final collected list (live only) ---") + 1;
    QCOMPARE(lines.mid(first, 5), QStringList({"01. com.example.p001", "    version: (unknown)",
                                               "    source:  apps", "    token:   gYABgOne",
                                               "02. com.example.p002"}));
    QVERIFY(lines.contains("99. com.example.p099"));
    // Numbers are padded to two digits ("01.", "99.") and grow to "100." without padding. p100 has
    // no token line, so the end marker follows its source line.
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList({"100. com.example.p100", "    version: 1.0.100", "    source:  apps",
                          "=== end InstalledApps scan ==="}));
}

void TestInstalledRules::scanLogOfEmptySet()
{
    const QString text = scanLogText("/r/installed.json", "/l/kestrova-scan.log", {}, {});
    // With no packages and no notes, each section still prints a placeholder line. The header
    // count reads 0.
    QCOMPARE(text, QString::fromUtf8("=== InstalledApps scan (0 packages) ===\n"
                                     "registry file: /r/installed.json\n"
                                     "log file: /l/kestrova-scan.log\n"
                                     "policy: INSTALLED only if Direct /apps; version from live payload "
                                     "(leftover /var/android BAR is not installed)\n"
                                     "\n"
                                     "--- raw findings ---\n"
                                     "(no notes)\n"
                                     "\n"
                                     "--- final collected list (live only) ---\n"
                                     "(empty \xe2\x80\x94 nothing confirmed live)\n"
                                     "=== end InstalledApps scan ==="));
}

void TestInstalledRules::probeResultLines()
{
    // Lines are trimmed of spaces and CR before they are read. "LIVEgYABgC", which has no space,
    // is not counted at all.
    const ProbeResult r = parseProbeResult("LIST_OK\nAPPS_OK\nLIVE gYABgA\n  DEAD gYABgB \r\nDEAD gYABgA\n"
                                           "LIVEgYABgC\nPROBE_DONE\n");
    // Counts are per line, not per token: gYABgA has one LIVE line and one DEAD line.
    QCOMPARE(r.liveLines, 1);
    QCOMPARE(r.deadLines, 2);
    // The default of true proves the key exists with false. A later DEAD for gYABgA overrides its
    // earlier LIVE.
    QCOMPARE(r.live.value("gYABgA", true), false);
    QCOMPARE(r.live.value("gYABgB", true), false);
    QVERIFY(!r.live.contains("gYABgC"));
    QVERIFY(r.complete);
    // Without PROBE_DONE the result is marked incomplete, even when LIST_OK and LIVE lines are
    // present.
    QVERIFY(!parseProbeResult("LIST_OK\nLIVE gYABgA\n").complete);
}

void TestInstalledRules::versionScriptLines()
{
    // Each folder gets its own numbered copy directory. The native manifest is tried when the
    // plain one fails, and "|| true" keeps a missing file from stopping the script.
    const QString text = versionScriptText("/svc/.x", "/apps", {"com.example.a.gYABg1", "it's"});
    QCOMPARE(text.split('\n'),
             QStringList({"#!/bin/sh", "X='/svc/.x'", "mkdir -p \"$X\"", "mkdir -p \"$X/0\"",
                          "cp '/apps/com.example.a.gYABg1/META-INF/MANIFEST.MF' \"$X/0/f\" 2>/dev/null || "
                          "cp '/apps/com.example.a.gYABg1/native/META-INF/MANIFEST.MF' \"$X/0/f\" 2>/dev/null || true",
                          "chmod 666 \"$X/0/f\" 2>/dev/null || true", "mkdir -p \"$X/1\"",
                          "cp '/apps/it'\\''s/META-INF/MANIFEST.MF' \"$X/1/f\" 2>/dev/null || "
                          "cp '/apps/it'\\''s/native/META-INF/MANIFEST.MF' \"$X/1/f\" 2>/dev/null || true",
                          "chmod 666 \"$X/1/f\" 2>/dev/null || true", "echo 1 > \"$X/d\"",
                          "chmod 666 \"$X/d\" 2>/dev/null || true", "exit 0"}));
}

void TestInstalledRules::probeScriptKeepsUnsafeTokensOut()
{
    // The fields are, in order: output file, list file, done marker, appdata root and apps root.
    ProbeScriptPaths paths{"/svc/sandbox-probe.out", "/svc/appdata-list.out", "/svc/sandbox-probe.done",
                           "/accounts/1000/appdata", "/apps"};
    // The second and third tokens fail isSafeToken, so they are left out entirely rather than
    // quoted.
    const QStringList lines =
        probeScriptText(paths, {"gYABgGood", "bad'; rm -rf /", "$(reboot)", "testDev_ok-1"}).split('\n');
    QCOMPARE(lines.mid(0, 16),
             QStringList({"#!/bin/sh", "OUT='/svc/sandbox-probe.out'", "LIST='/svc/appdata-list.out'",
                          "DONE='/svc/sandbox-probe.done'", "rm -f \"$OUT\" \"$LIST\" \"$DONE\"", ": > \"$OUT\"",
                          "if [ -d /accounts/1000/appdata ]; then",
                          "  ls -1 /accounts/1000/appdata > \"$LIST\" 2>/dev/null", "  echo LIST_OK >> \"$OUT\"",
                          "else", "  echo LIST_MISSING >> \"$OUT\"", "fi", "if [ -d /apps ]; then",
                          "  ls -1 /apps >> \"$LIST\" 2>/dev/null", "  echo APPS_OK >> \"$OUT\"", "fi"}));
    // The script has 16 fixed lines, one line per safe token (2) and 3 closing lines.
    QCOMPARE(lines.size(), 16 + 2 + 3);
    QVERIFY(lines.at(16).startsWith("tok='gYABgGood'; live=0; for p in /accounts/1000/appdata/\"$tok\"/app/native "));
    QVERIFY(lines.at(17).startsWith("tok='testDev_ok-1';"));
    QVERIFY(!lines.join('\n').contains("reboot"));
    QVERIFY(!lines.join('\n').contains("rm -rf"));
    // PROBE_DONE goes to both the output and the done file. The chmod makes all three files
    // readable and writable by anyone.
    QCOMPARE(lines.mid(18), QStringList({"echo PROBE_DONE >> \"$OUT\"", "echo PROBE_DONE > \"$DONE\"",
                                         "chmod 666 \"$OUT\" \"$LIST\" \"$DONE\" 2>/dev/null || true"}));
}

void TestInstalledRules::probeScriptRunsUnderAQuotedRoot()
{
    // A device root with a space and a quote in its name still yields a working script.
    QTemporaryDir base;
    // The root path holds a space and a quote. A path that was not quoted would split or break the
    // script.
    const QString root = base.filePath("dev root's");
    QVERIFY(QDir().mkpath(root + "/accounts/1000/appdata/com.example.a.gYABgA/data"));
    QVERIFY(QDir().mkpath(root + "/apps/com.example.b.testDevB"));
    // The "-n" folder and token check that a token starting with a dash is echoed as text, not
    // read as an option.
    QVERIFY(QDir().mkpath(root + "/apps/-n"));
    QVERIFY(QDir().mkpath(root + "/svc"));
    ProbeScriptPaths paths{root + "/svc/o", root + "/svc/l", root + "/svc/d", root + "/accounts/1000/appdata",
                           root + "/apps"};
    QVERIFY(writeScriptFile(root + "/svc/s", probeScriptText(paths, {"gYABgA", "testDevB", "gYABgGone", "-n"})));
    const QFileDevice::Permissions mode = QFile::permissions(root + "/svc/s");
    // The written script must have mode 755: read, write and execute for the owner, and read and
    // execute for group and others.
    QCOMPARE(mode & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                 | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QProcess sh;
    // The script is passed to sh as a path argument. Its execute bit is checked above but not
    // relied on.
    sh.start("/bin/sh", {root + "/svc/s"});
    QVERIFY(sh.waitForFinished(10000));
    QCOMPARE(sh.exitCode(), 0);
    QFile out(root + "/svc/o");
    QVERIFY(out.open(QIODevice::ReadOnly));
    // gYABgA is live through its appdata folder and testDevB through its /apps folder. gYABgGone
    // has neither, so it is dead. Lines follow the order of the token list.
    QCOMPARE(QString::fromUtf8(out.readAll()),
             QString("LIST_OK\nAPPS_OK\nLIVE gYABgA\nLIVE testDevB\nDEAD gYABgGone\nLIVE -n\nPROBE_DONE\n"));
    QVERIFY(QFile::exists(root + "/svc/d"));
}

QTEST_GUILESS_MAIN(TestInstalledRules)
#include "tst_installed_rules.moc"
