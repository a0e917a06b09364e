// assets/barinstall.sh run with /bin/sh as the installer runs it, on sample
// packages of the development store and on hand-made zips, in a temporary
// device root.
#include "devstorepeer.h"
#include "devstoretesttools.h"
#include "testdeviceroot.h"

#include "platform/devicepaths.h"
#include "zipbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The folder the sample package should install into: its manifest's package name and token joined
// by a dot, the same pattern entriesStayInsideTheAppFolder checks with its own values.
const QString kAppFolder = QStringLiteral("com.fernquarry.quillpad.gYABg1ceebd2652db064e33c9");

// exitCode -1 means the script crashed, was killed or did not finish; output holds stdout and
// stderr interleaved.
struct ScriptRun
{
    int exitCode = -1;
    QString output;
};

// The script runs like the installer runs it: /bin/sh, the script, the package.
ScriptRun runBarinstall(const QString &package)
{
    QProcess process;
    // Both channels are merged so that assertions can search a single text for progress lines and
    // error messages alike.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("/bin/sh", {assetPath("barinstall.sh"), package});
    process.waitForFinished(60000);
    return ScriptRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                     QString::fromLocal8Bit(process.readAll())};
}

// Entries of a hand-made package: name and text.
using Entries = QList<QPair<QString, QString>>;

// Written with the development store's own zip builder, which keeps entry
// names exactly as given ("../" and leading "/" included).
bool makeZip(const QString &path, const Entries &entries)
{
    ZipBuilder zip;
    for (const auto &[name, text] : entries)
        zip.add(name, text.toUtf8());
    const QByteArray bytes = zip.finish();
    QFile file(path);
    // Fails if the file cannot be opened or if fewer bytes than the whole archive are written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString manifest(const QString &name, const QString &token)
{
    // Name and token are inserted verbatim, so the refused cases can supply slashes, spaces, empty
    // values and overlong tokens.
    return QStringLiteral("Package-Name: %1\nPackage-Id: %2\nApplication-Name: Test\nApplication-Version: 1.0.0.1\n")
        .arg(name, token);
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    // Hidden files are listed and subfolders walked, so a stray dotfile anywhere below dir shows
    // up in the comparison.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Each path has the dir prefix removed, leaving forms like "/META-INF/MANIFEST.MF"; the list
    // is sorted so comparisons do not depend on directory order.
    while (it.hasNext())
        files << it.next().mid(dir.size());
    files.sort();
    return files;
}
} // namespace

class BarinstallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void installsIntoTheDeviceRoot();
    void updateReplacesTheOlderBuild();
    void otherTokensOfThePackageMakeWay();
    void refusedPackages_data();
    void refusedPackages();
    void entriesStayInsideTheAppFolder();
    void deviceInstallerTakesOver_data();
    void deviceInstallerTakesOver();

private:
    QString sample(const QString &file) const { return m_peer.storeDir() + "/bars/" + file; }

    DevstorePeer m_peer;
    // Scratch folder kept for the whole run, holding hand-made packages, the fake device installer
    // and its record file.
    QTemporaryDir m_work;
};

void BarinstallTest::initTestCase()
{
    QVERIFY(QFile::exists(assetPath("barinstall.sh")));
    // The peer is started only to provide its store folder, where the sample packages live.
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
}

void BarinstallTest::installsIntoTheDeviceRoot()
{
    // Each test builds its own device root before running the script, so every test begins without
    // an /apps folder.
    TestDeviceRoot device;
    const ScriptRun run = runBarinstall(sample("quillpad-1.2.0.12.bar"));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains("Installing Quill Pad 1.2.0.12"), qPrintable(run.output));
    QVERIFY(run.output.contains("result::success"));

    // Exactly the package's files, in the folder the installed-app scan reads.
    QCOMPARE(QDir(device.path("/apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kAppFolder});
    int exitCode = -1;
    // unzip -Z1 prints bare entry names one per line; after a leading "/" is prepended, they take
    // the same form that filesUnder returns.
    const QByteArray listing = runProgram("unzip", {"-Z1", sample("quillpad-1.2.0.12.bar")}, &exitCode);
    QStringList packaged = QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts);
    for (QString &name : packaged)
        name.prepend('/');
    packaged.sort();
    QCOMPARE(filesUnder(device.path("/apps/" + kAppFolder)), packaged);
    // The installed manifest must match the packaged one byte for byte, not merely contain the
    // same fields.
    QCOMPARE(device.readFile("/apps/" + kAppFolder + "/META-INF/MANIFEST.MF"),
             runProgram("unzip", {"-p", sample("quillpad-1.2.0.12.bar"), "META-INF/MANIFEST.MF"}, &exitCode));
    // The device root must hold nothing but apps, so the script leaves no temporary files beside
    // it.
    QCOMPARE(QDir(device.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"apps"});
}

void BarinstallTest::updateReplacesTheOlderBuild()
{
    TestDeviceRoot device;
    QCOMPARE(runBarinstall(sample("quillpad-1.1.0.7.bar")).exitCode, 0);
    QVERIFY(device.readFile("/apps/" + kAppFolder + "/META-INF/MANIFEST.MF").contains("Application-Version: 1.1.0.7"));
    // The second pass reinstalls the same build and must still leave exactly one folder, holding
    // 1.2.0.12.
    for (int pass = 0; pass < 2; ++pass) { // the update, then the same build again
        QCOMPARE(runBarinstall(sample("quillpad-1.2.0.12.bar")).exitCode, 0);
        QCOMPARE(QDir(device.path("/apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{kAppFolder});
        QVERIFY(device.readFile("/apps/" + kAppFolder + "/META-INF/MANIFEST.MF").contains("Application-Version: 1.2.0.12"));
    }
}

void BarinstallTest::otherTokensOfThePackageMakeWay()
{
    TestDeviceRoot device;
    // Three folders are set up. The one with the same package name and a different token must be
    // removed. The one whose name adds a further dotted part stays, and so does the one whose name
    // only starts with the same letters.
    QVERIFY(device.writeFile("/apps/com.fernquarry.quillpad.gYABgOLDTOKEN/META-INF/MANIFEST.MF", "old"));
    QVERIFY(device.writeFile("/apps/com.fernquarry.quillpad.pro.gYABgPRO/META-INF/MANIFEST.MF", "another package"));
    QVERIFY(device.writeFile("/apps/com.fernquarry.quillpadder.gYABgNEAR/META-INF/MANIFEST.MF", "another package"));
    QCOMPARE(runBarinstall(sample("quillpad-1.2.0.12.bar")).exitCode, 0);
    QStringList expected{kAppFolder, "com.fernquarry.quillpad.pro.gYABgPRO", "com.fernquarry.quillpadder.gYABgNEAR"};
    expected.sort();
    QCOMPARE(QDir(device.path("/apps")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
}

void BarinstallTest::refusedPackages_data()
{
    // "missing" leaves no file at the package path, "text" writes a plain non-zip file, and "zip"
    // builds an archive from entries.
    QTest::addColumn<QString>("kind"); // "missing", "text", "zip"
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("exitCode");

    const QPair<QString, QString> payload{"native/app", "x"};
    // A package that does not exist exits with 3; every package the script rejects as malformed
    // exits with 4.
    QTest::newRow("missing file") << "missing" << Entries() << 3;
    QTest::newRow("not a zip") << "text" << Entries() << 4;
    QTest::newRow("no manifest") << "zip" << Entries{payload} << 4;
    // These package names have a path climb, no dot at all, a leading dot, a doubled dot, a slash,
    // a space, a leading dash, or nothing. Each must be refused before anything is unpacked.
    const QStringList badNames{"../../evil.app", "nodots", ".hidden.app", "com..evil", "com.evil/../x", "com.e vil",
                               "-rf.app", ""};
    for (const QString &name : badNames) {
        QTest::newRow(qPrintable("Package-Name " + name))
            << "zip" << Entries{{"META-INF/MANIFEST.MF", manifest(name, "gYABgTOKEN")}, payload} << 4;
    }
    const QStringList badTokens{"to/ken", "", "a b", "..", QString(129, 'a')};
    for (const QString &token : badTokens) {
        // Row names keep only the first 20 characters of the token, so the 129-character case
        // stays readable in test output.
        QTest::newRow(qPrintable("Package-Id " + token.left(20)))
            << "zip" << Entries{{"META-INF/MANIFEST.MF", manifest("com.example.app", token)}, payload} << 4;
    }
}

void BarinstallTest::refusedPackages()
{
    QFETCH(QString, kind);
    QFETCH(Entries, entries);
    QFETCH(int, exitCode);

    TestDeviceRoot device;
    const QString package = m_work.filePath("refused.bar");
    // Removes the previous row's package, so the "missing" case really finds no file.
    QFile::remove(package);
    // The plain-text package is written inside the device root, and its path there is what the
    // script receives.
    if (kind == "text")
        QVERIFY(device.writeFile("/refused.bar", "not a zip"));
    else if (kind == "zip")
        QVERIFY(makeZip(package, entries));
    const ScriptRun run = runBarinstall(kind == "text" ? device.path("/refused.bar") : package);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.output.contains("result::success"));
    // A refused package must leave no file under /apps; filesUnder on a folder that does not exist
    // is also empty.
    QVERIFY(filesUnder(device.path("/apps")).isEmpty());
}

void BarinstallTest::entriesStayInsideTheAppFolder()
{
    TestDeviceRoot device;
    const QString package = m_work.filePath("escaping.bar");
    // The extra entries try to escape upward with ../, with an absolute path, and with ../ after a
    // subfolder. The script must still succeed but keep every file inside the app folder.
    QVERIFY(makeZip(package, {{"META-INF/MANIFEST.MF", manifest("com.example.escape", "gYABgESC")},
                              {"../../escaped.txt", "out"},
                              {"/absolute.txt", "out"},
                              {"native/../../../up.txt", "out"}}));
    const ScriptRun run = runBarinstall(package);
    QCOMPARE(run.exitCode, 0);
    const QStringList files = filesUnder(device.root());
    for (const QString &file : files)
        QVERIFY2(file.startsWith("/apps/com.example.escape.gYABgESC/"), qPrintable(file));
    // The package itself lives in m_work, so entries resolved relative to it would land here as
    // .txt files.
    QVERIFY(QDir(m_work.path()).entryList({"*.txt"}).isEmpty());
}

void BarinstallTest::deviceInstallerTakesOver_data()
{
    QTest::addColumn<int>("installerExit");
    QTest::newRow("installed") << 0;
    // A nonzero installer code checks that failure is passed through unchanged, not merely
    // reported as some failure.
    QTest::newRow("refused") << 7;
}

void BarinstallTest::deviceInstallerTakesOver()
{
    QFETCH(int, installerExit);

    TestDeviceRoot device;
    const QString installer = m_work.filePath("device-installer");
    const QString record = m_work.filePath("handed-over");
    QFile script(installer);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The fake installer writes its first argument to the record file and exits with the row's
    // code, so the test can see which package it was handed.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(record).arg(installerExit).toUtf8());
    script.close();
    // Without the owner-execute bit, the script could not run the fake installer.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Set just for this run and cleared right after, so the other tests keep the script's own
    // unpacking path.
    qputenv("KESTROVA_DEVICE_INSTALLER", installer.toLocal8Bit());
    const ScriptRun run = runBarinstall(sample("quillpad-1.2.0.12.bar"));
    qunsetenv("KESTROVA_DEVICE_INSTALLER");

    // The script's exit code must be the installer's code, 0 or 7, and success is reported only
    // for 0.
    QCOMPARE(run.exitCode, installerExit);
    QCOMPARE(run.output.contains("result::success"), installerExit == 0);
    QFile handed(record);
    QVERIFY(handed.open(QIODevice::ReadOnly));
    // The installer receives the package path exactly as it was given to the script.
    QCOMPARE(QString::fromLocal8Bit(handed.readAll()), sample("quillpad-1.2.0.12.bar"));
    // Once an installer takes over, the script must not unpack anything itself, so no /apps folder
    // appears.
    QVERIFY(!QFileInfo::exists(device.path("/apps")));
}

QTEST_GUILESS_MAIN(BarinstallTest)
#include "tst_barinstall.moc"
