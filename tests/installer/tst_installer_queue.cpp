// The job model and queues: lookups, the text rules, refusals at enqueue
// time, the status line with a download held open by a scripted peer,
// cancelling, and the on-screen log's trimming.
#include "catalog/catalog.h"
#include "installed/installedapps.h"
#include "installer/downloadsfolder.h"
#include "installer/installer.h"
#include "installerfixture.h"
#include "scriptedpeer.h"
#include "testdeviceroot.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Each private slot is one QtTest case, and each slot ending in _data fills the rows that its
// namesake reads with QFETCH. m_root and m_heldPeer live as long as the object, so every case
// shares one device root and one held peer.
class InstallerQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookupsNeverCreateJobs_data();
    void lookupsNeverCreateJobs();
    void formatBytes_data();
    void formatBytes();
    void packageFileNameStaysInTheFolder_data();
    void packageFileNameStaysInTheFolder();
    void onlyFilesInsideTheDownloadsFolderAreOwned_data();
    void onlyFilesInsideTheDownloadsFolderAreOwned();
    void urlRules_data();
    void urlRules();
    void selfPackageRule_data();
    void selfPackageRule();
    void refusalsAtEnqueue_data();
    void refusalsAtEnqueue();
    void withoutCatalogOnlyLogs();
    void twoAppsShowTheQueueLine();
    void enqueueingAWaitingAppOnlyLogs();
    void cancelWaitingTouchesOnlyWaitingJobs();
    void logKeepsTheLast12000Characters();

private:
    // Alpha, Beta and the nameless gamma, fetched from a peer that never
    // answers, so the first download stays active and the others wait.
    void setHeldApps(Catalog &catalog) const;

    // This root lives for the object's whole life. twoAppsShowTheQueueLine checks that
    // Installer::downloadDir() lies under it, so package paths built in these cases land inside
    // it.
    TestDeviceRoot m_root;
    // Built in initTestCase and shared by every case that calls setHeldApps, so the connections it
    // counts build up across cases.
    std::unique_ptr<ScriptedPeer> m_heldPeer;
};

void InstallerQueueTest::initTestCase()
{
    // An invalid root fails here, so QtTest runs no case that could write outside it.
    QVERIFY(m_root.isValid());
    // The peer reads the request head and then holds the connection open without answering. The
    // first download therefore stays at 0% and every later job stays waiting, which the status and
    // cancel cases rely on.
    m_heldPeer = std::make_unique<ScriptedPeer>([](PeerConnection &c) {
        c.readRequestHead();
        c.holdOpen();
    });
}

void InstallerQueueTest::setHeldApps(Catalog &catalog) const
{
    // Every URL points at the held peer, so whichever app is enqueued first becomes the download
    // that never finishes.
    setCatalogApps(catalog, {catalogApp("alpha", "Alpha", m_heldPeer->url("/files/alpha.bar")),
                             catalogApp("beta", "Beta", m_heldPeer->url("/files/beta.bar")),
                             catalogApp("gamma", "", m_heldPeer->url("/files/gamma.bar"))});
}

void InstallerQueueTest::lookupsNeverCreateJobs_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("never seen") << "maps";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
}

// Queries on an id the installer has never seen answer fixed defaults (idle, 0, empty message, not
// active) and add no job. canEnqueue is true only when the trimmed id is non-empty, so "maps" may
// be queued while "" and "   " may not.
void InstallerQueueTest::lookupsNeverCreateJobs()
{
    QFETCH(QString, id);
    Catalog catalog;
    Installer installer(&catalog, nullptr);
    QCOMPARE(installer.stateFor(id), QString("idle"));
    QCOMPARE(installer.progressFor(id), 0);
    QCOMPARE(installer.messageFor(id), QString());
    QVERIFY(!installer.isActiveFor(id));
    QCOMPARE(installer.canEnqueue(id), !id.trimmed().isEmpty());
    QVERIFY(installer.jobsSnapshot().isEmpty());
    QCOMPARE(installer.status(), QString("Tap Install on an app"));
    // The queueSummary property carries the same text as status().
    QCOMPARE(installer.property("queueSummary").toString(), installer.status());
    QVERIFY(!installer.busy());
}

// Units step by 1024: whole bytes below 1024, whole kilobytes below 1048576, and one decimal from
// there on. 1048575 / 1024 is 1023.999, shown as 1023 KB, so the KB step truncates instead of
// rounding. 1572864 / 1048576 is exactly 1.5. The 512 MiB row shows no larger unit up to that
// size.
void InstallerQueueTest::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    QTest::newRow("just below 1 MB") << qint64(1048575) << "1023 KB";
    QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
    QTest::newRow("10 MB") << qint64(10485760) << "10.0 MB";
    QTest::newRow("512 MiB") << qint64(536870912) << "512.0 MB";
}

void InstallerQueueTest::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Installer::formatBytes(bytes), text);
}

// packageFileName keeps only the last path part of the catalog name, so "../../outside.bar"
// becomes "outside.bar" and cannot leave the downloads folder. When that part is empty, "." or
// "..", it falls back to the id's last part plus ".bar": "dir/" gives "maps.bar" and id "a/b"
// gives "b.bar".
void InstallerQueueTest::packageFileNameStaysInTheFolder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("catalogName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "maps" << "Maps-1.2.bar" << "Maps-1.2.bar";
    QTest::newRow("no filename") << "maps" << "" << "maps.bar";
    QTest::newRow("with folders") << "maps" << "sub/dir/Maps.bar" << "Maps.bar";
    QTest::newRow("climbing out") << "maps" << "../../outside.bar" << "outside.bar";
    QTest::newRow("ends in a slash") << "maps" << "dir/" << "maps.bar";
    QTest::newRow("dot") << "maps" << "x/." << "maps.bar";
    QTest::newRow("dot dot") << "maps" << ".." << "maps.bar";
    QTest::newRow("id with a slash") << "a/b" << "" << "b.bar";
}

void InstallerQueueTest::packageFileNameStaysInTheFolder()
{
    QFETCH(QString, id);
    QFETCH(QString, catalogName);
    QFETCH(QString, fileName);
    QCOMPARE(Installer::packageFileName(id, catalogName), fileName);
}

// The test swaps "<downloads>" for Installer::downloadDir(). Only paths strictly below the folder
// count; the folder itself, with or without a trailing slash, does not. The "-old" sibling shares
// the text prefix yet fails, so whole path parts are compared. "/../" fails, so the path is
// resolved before comparing, and a relative name is refused.
void InstallerQueueTest::onlyFilesInsideTheDownloadsFolderAreOwned_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("owned");
    QTest::newRow("package in the folder") << "<downloads>/Maps.bar" << true;
    QTest::newRow("in a subfolder") << "<downloads>/sub/Maps.bar" << true;
    QTest::newRow("the folder itself") << "<downloads>" << false;
    QTest::newRow("the folder with a slash") << "<downloads>/" << false;
    QTest::newRow("sibling sharing the prefix") << "<downloads>-old/Maps.bar" << false;
    QTest::newRow("climbing out") << "<downloads>/../Maps.bar" << false;
    QTest::newRow("elsewhere") << "/tmp/Maps.bar" << false;
    QTest::newRow("relative") << "Maps.bar" << false;
}

void InstallerQueueTest::onlyFilesInsideTheDownloadsFolderAreOwned()
{
    QFETCH(QString, path);
    QFETCH(bool, owned);
    // QString::replace edits the fetched path in place and returns it, so the call receives the
    // full path.
    QCOMPARE(isInsideDownloadsFolder(path.replace("<downloads>", Installer::downloadDir())), owned);
}

// A ticket is wanted when the path has a "download/" segment in any letter case, also under
// "/api/"; "/downloads" with no slash after it does not match. The PIN signature is wanted for
// those paths and for "bars/" in any case, but not for other paths such as "/files/".
void InstallerQueueTest::urlRules_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ticket");
    QTest::addColumn<bool>("withSignature");
    QTest::newRow("download") << "https://h/download/a.bar" << true << true;
    QTest::newRow("DOWNLOAD") << "https://h/DOWNLOAD/a.bar" << true << true;
    QTest::newRow("api download") << "https://h/api/download/a.bar?x=1" << true << true;
    QTest::newRow("bars") << "https://h/bars/a.bar" << false << true;
    QTest::newRow("api bars") << "https://h/api/Bars/a.bar" << false << true;
    QTest::newRow("other path") << "https://h/files/a.bar" << false << false;
    QTest::newRow("no slash after") << "https://h/downloads" << false << false;
}

void InstallerQueueTest::urlRules()
{
    QFETCH(QString, url);
    QFETCH(bool, ticket);
    QFETCH(bool, withSignature);
    QCOMPARE(Installer::urlNeedsDownloadTicket(url), ticket);
    QCOMPARE(Installer::urlNeedsPinSig(url), withSignature);
}

// A package counts as the store itself when its package id equals the first row's id ignoring
// case. It also counts when the file name part ends in ".bar" and contains the self name, both in
// any case. The folder row shows only the file name is read. The longer id row shows the id must
// match whole, not as a prefix. An empty file name still matches on the id.
void InstallerQueueTest::selfPackageRule_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("packageId");
    QTest::addColumn<bool>("self");
    QTest::newRow("package id") << "Maps.bar" << "com.fernquarry.kestrova" << true;
    QTest::newRow("package id, other case") << "" << "COM.Fernquarry.KESTROVA" << true;
    QTest::newRow("Kestrova.bar") << "/x/y/kestrova.BAR" << "" << true;
    QTest::newRow("renamed build") << "Kestrova-beta.BAR" << "com.other" << true;
    QTest::newRow("name inside") << "my-KESTROVA-2.bar" << "" << true;
    QTest::newRow("not a bar") << "kestrova.zip" << "" << false;
    QTest::newRow("folder named kestrova") << "/kestrova/Maps.bar" << "com.maps" << false;
    QTest::newRow("longer package id") << "Maps.bar" << "com.fernquarry.kestrova.helper" << false;
}

void InstallerQueueTest::selfPackageRule()
{
    QFETCH(QString, file);
    QFETCH(QString, packageId);
    QFETCH(bool, self);
    QCOMPARE(Installer::isKestrovaBar(file, packageId), self);
}

// Each row gives the message left on the failed job, the text sent with finished, and the last log
// line. The blocked message may span several lines, so only its final line is compared with the
// log. An empty log column skips that check.
void InstallerQueueTest::refusalsAtEnqueue_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("jobMessage");
    QTest::addColumn<QString>("finishedMessage");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("unknown id") << "nope" << "Unknown app (refresh catalog)" << "Unknown app id: nope"
                                << "ERROR: unknown app id nope";
    QTest::newRow("the store itself") << "store" << Installer::selfInstallBlockedMessage()
                                      << Installer::selfInstallBlockedMessage()
                                      << Installer::selfInstallBlockedMessage().split('\n').last();
    // beta has its own package id, but its catalog filename contains the self name, so the file
    // name rule refuses it.
    QTest::newRow("renamed store package") << "beta" << Installer::selfInstallBlockedMessage()
                                           << Installer::selfInstallBlockedMessage()
                                           << Installer::selfInstallBlockedMessage().split('\n').last();
    QTest::newRow("no download URL") << "nourl" << "No download URL" << "No download URL" << "";
}

// Each refusal happens inside enqueueInstall. The job is recorded as failed and not cancellable,
// finished reports failure once, queueIdle stays silent and the status line returns to its idle
// text.
void InstallerQueueTest::refusalsAtEnqueue()
{
    QFETCH(QString, id);
    QFETCH(QString, jobMessage);
    QFETCH(QString, finishedMessage);
    QFETCH(QString, logLine);

    // Any connection would show that a download started.
    ScriptedPeer peer([](PeerConnection &c) { c.readRequestHead(); });
    Catalog catalog;
    setCatalogApps(catalog, {
        catalogApp("store", "Kestrova", peer.url("/bars/k.bar"), {{"package_id", "com.fernquarry.kestrova"}}),
        catalogApp("beta", "Beta", peer.url("/bars/k.bar"), {{"filename", "Kestrova-beta.BAR"}}),
        QVariantMap{{"id", "nourl"}, {"name", "No URL"}, {"package_id", "com.example.nourl"}},
    });
    Installer installer(&catalog, nullptr);
    QSignalSpy finished(&installer, &Installer::finished);
    QSignalSpy idle(&installer, &Installer::queueIdle);

    // The id is sent with spaces around it and later looked up bare, so enqueueInstall trims it
    // before storing the job.
    installer.enqueueInstall("  " + id + " ");
    QCOMPARE(installer.stateFor(id), QString("failed"));
    QCOMPARE(installer.progressFor(id), 0);
    QCOMPARE(installer.messageFor(id), jobMessage);
    QCOMPARE(reports(finished), (QList<QPair<bool, QString>>{{false, finishedMessage}}));
    QCOMPARE(idle.size(), 0);
    QVERIFY(!installer.busy());
    QCOMPARE(installer.status(), QString("Tap Install on an app"));
    if (!logLine.isEmpty())
        QCOMPARE(logLines(installer).last(), logLine);
    // A refused job stays in the snapshot as failed, whereas a cancelled job is removed.
    const QVariantList snapshot = installer.jobsSnapshot();
    QCOMPARE(snapshot.size(), 1);
    QCOMPARE(snapshot.first().toMap().value("id").toString(), id);
    QCOMPARE(snapshot.first().toMap().value("cancellable").toBool(), false);

    // A refused job may be asked for again.
    QVERIFY(installer.canEnqueue(id));
    // The wait lets the event loop run, so any download the refusal had started would have reached
    // the peer before the count is read.
    QTest::qWait(100);
    QCOMPARE(peer.connectionCount(), 0);
}

// With no catalog the call writes one error line, creates no job and emits nothing. logText equals
// that line alone, so the log starts empty.
void InstallerQueueTest::withoutCatalogOnlyLogs()
{
    Installer installer(nullptr, nullptr);
    QSignalSpy finished(&installer, &Installer::finished);
    installer.enqueueInstall("maps");
    QCOMPARE(installer.logText(), QString("ERROR: no catalog"));
    QCOMPARE(installer.stateFor("maps"), QString("idle"));
    QCOMPARE(finished.size(), 0);
}

void InstallerQueueTest::twoAppsShowTheQueueLine()
{
    Catalog catalog;
    setHeldApps(catalog);
    Installer installer(&catalog, nullptr);
    QSignalSpy busy(&installer, &Installer::busyChanged);

    installer.enqueueInstall("alpha");
    QCOMPARE(installer.status(), QString("Queue 1 | Download Alpha 0%"));
    installer.enqueueInstall("beta");
    QCOMPARE(installer.status(), QString("Queue 2 | Download Alpha 0% | +1 download / +0 install waiting"));
    installer.enqueueInstall("gamma");
    // A job without a name shows its id.
    QCOMPARE(installer.status(), QString("Queue 3 | Download Alpha 0% | +2 download / +0 install waiting"));
    QVERIFY(installer.busy());
    QVERIFY(busy.size() > 0);
    QCOMPARE(installer.pendingCount(), 3);
    QCOMPARE(installer.downloadQueueDepth(), 2);
    QCOMPARE(installer.installQueueDepth(), 0);
    QCOMPARE(installer.activeDownloadId(), QString("alpha"));
    QCOMPARE(installer.activeInstallId(), QString());
    QCOMPARE(installer.stateFor("alpha"), QString("downloading"));
    QCOMPARE(installer.stateFor("beta"), QString("queued_download"));
    QCOMPARE(installer.messageFor("beta"), QString("Queued for download"));
    // A waiting job counts as active for isActiveFor, so canEnqueue refuses it.
    QVERIFY(installer.isActiveFor("beta"));
    QVERIFY(!installer.canEnqueue("beta"));
    // Confirms that alpha's request really reached the held peer.
    QVERIFY(m_heldPeer->waitForConnections(1));

    const QVariantList snapshot = installer.jobsSnapshot();
    QCOMPARE(snapshot.size(), 3);
    const QVariantMap first = snapshot.at(0).toMap();
    QCOMPARE(first.value("id").toString(), QString("alpha"));
    QCOMPARE(first.value("state").toString(), QString("downloading"));
    // The active download is not cancellable, while beta, still waiting, is.
    QCOMPARE(first.value("cancellable").toBool(), false);
    QCOMPARE(first.value("package_id").toString(), QString("com.example.alpha"));
    const QVariantMap second = snapshot.at(1).toMap();
    QCOMPARE(second.value("id").toString(), QString("beta"));
    QCOMPARE(second.value("name").toString(), QString("Beta"));
    QCOMPARE(second.value("state").toString(), QString("queued_download"));
    QCOMPARE(second.value("progress").toInt(), 0);
    QCOMPARE(second.value("message").toString(), QString("Queued for download"));
    QCOMPARE(second.value("cancellable").toBool(), true);
    QCOMPARE(snapshot.at(2).toMap().value("id").toString(), QString("gamma"));
    // With no catalog filename, the package name falls back to the id plus ".bar" inside the
    // downloads folder.
    QCOMPARE(installer.job("beta").barPath, Installer::downloadDir() + "/beta.bar");
    QVERIFY(Installer::downloadDir().startsWith(m_root.root()));
}

// Asking again for a job that is already waiting or active only appends an "Already queued/active:
// id (state)" line. It emits no jobsChanged or statusChanged and adds no second queue entry. The
// spies start after the first two enqueues, so they count only the repeats.
void InstallerQueueTest::enqueueingAWaitingAppOnlyLogs()
{
    Catalog catalog;
    setHeldApps(catalog);
    Installer installer(&catalog, nullptr);
    installer.enqueueInstall("alpha");
    installer.enqueueInstall("beta");
    const QString status = installer.status();
    QSignalSpy jobs(&installer, &Installer::jobsChanged);
    QSignalSpy statusChanged(&installer, &Installer::statusChanged);

    installer.enqueueInstall("beta");
    installer.enqueueInstall("alpha");
    // mid(size - 2) takes the last two log lines, one per repeat, in call order.
    QCOMPARE(logLines(installer).mid(logLines(installer).size() - 2),
             QStringList({"Already queued/active: beta (queued_download)",
                          "Already queued/active: alpha (downloading)"}));
    QCOMPARE(installer.status(), status);
    QCOMPARE(installer.downloadQueueDepth(), 1);
    QCOMPARE(jobs.size(), 0);
    QCOMPARE(statusChanged.size(), 0);
}

// cancelWaiting returns true only for a job that is still waiting; the active download, an empty
// id and an unknown id give false and emit nothing. A cancelled job is removed, not marked: its
// state falls back to idle, the snapshot shrinks and the queue line loses its waiting tail.
void InstallerQueueTest::cancelWaitingTouchesOnlyWaitingJobs()
{
    Catalog catalog;
    setHeldApps(catalog);
    Installer installer(&catalog, nullptr);
    installer.enqueueInstall("alpha");
    installer.enqueueInstall("beta");
    QSignalSpy jobs(&installer, &Installer::jobsChanged);

    QVERIFY(!installer.cancelWaiting("alpha")); // the active download
    QVERIFY(!installer.cancelWaiting(""));
    QVERIFY(!installer.cancelWaiting("unknown"));
    QCOMPARE(jobs.size(), 0);
    QCOMPARE(installer.stateFor("alpha"), QString("downloading"));

    // The id is trimmed here, as in enqueueInstall.
    QVERIFY(installer.cancelWaiting(" beta "));
    QVERIFY(jobs.size() > 0);
    QCOMPARE(installer.stateFor("beta"), QString("idle"));
    QCOMPARE(installer.jobsSnapshot().size(), 1);
    QCOMPARE(installer.status(), QString("Queue 1 | Download Alpha 0%"));
    // A second cancel finds nothing waiting and returns false.
    QVERIFY(!installer.cancelWaiting("beta"));
    // Once cancelled, it may be queued again.
    installer.enqueueInstall("beta");
    QCOMPARE(installer.stateFor("beta"), QString("queued_download"));
}

// Each line is "ERROR: unknown app id " (22 characters) plus a 3978-character id, 4000 in all, and
// lines are joined by "\n". After three lines the log holds 12002 characters and is still whole,
// since the full comparison runs up to 16000. So the log may exceed 12000 before it is trimmed; at
// 16003 it is cut to its last 12000.
void InstallerQueueTest::logKeepsTheLast12000Characters()
{
    Catalog catalog;
    Installer installer(&catalog, nullptr);
    QSignalSpy logChanged(&installer, &Installer::logTextChanged);
    // Unknown ids each add one log line of 4000 characters.
    QString everything;
    for (const char letter : {'a', 'b', 'c', 'd'}) {
        const QString id(3978, QLatin1Char(letter));
        installer.enqueueInstall(id);
        const QString line = "ERROR: unknown app id " + id;
        QCOMPARE(line.size(), 4000);
        everything += (everything.isEmpty() ? QString() : QString("\n")) + line;
        if (everything.size() <= 16000)
            QCOMPARE(installer.logText(), everything);
    }
    QCOMPARE(everything.size(), 16003);
    QCOMPARE(installer.logText().size(), 12000);
    // The cut drops 4003 characters: the first line, its newline and the first two letters of the
    // b line. It therefore need not fall on a line boundary.
    QCOMPARE(installer.logText(), everything.right(12000));
    // Each appended line emits one logTextChanged, and clearLog adds a fifth.
    QCOMPARE(logChanged.size(), 4);

    installer.clearLog();
    QCOMPARE(installer.logText(), QString());
    QCOMPARE(logChanged.size(), 5);
}

QTEST_MAIN(InstallerQueueTest)
#include "tst_installer_queue.moc"
