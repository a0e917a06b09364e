// The development store's issue API: create, then upload the bundle, driven
// by curl with bundles made by the real zip program.
#include "devstorepeer.h"
#include "devstoretesttools.h"

#include "platform/jsondataaccess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds an issue report as JSON by joining raw string pieces. The description is pasted verbatim
// between quotes, so each test row controls the exact text sent. hasBundle sets three fields
// together. With true they are has_bundle true, bundle_bytes 180 and bundle_files
// ["logs/kestrova.log"]. With false the body ends in
// "has_bundle":false,"bundle_bytes":0,"bundle_files":[]}.
QByteArray report(bool hasBundle, const QByteArray &description = "The download stops at 80 percent every time.")
{
    return R"({"app_id":"quillpad","app_name":"Quill Pad","app_version":"1.2.0","installed_version":"1.1.0.7",)"
           R"("package_id":"com.fernquarry.quillpad","description":")" + description + R"(",)"
           R"("occurred_at_local":"2024-05-01 13:45","occurred_at":"2024-05-01T13:45:00+02:00","utc_offset":"UTC+02:00",)"
           R"("device_pin":"2A3B4C5D","device_model":"Test Phone","device_number":"TP-1","client":"Kestrova/2.0.31.108",)"
           R"("has_bundle":)" + QByteArray(hasBundle ? "true" : "false")
        + R"(,"bundle_bytes":)" + QByteArray(hasBundle ? "180" : "0")
        + R"(,"bundle_files":[)" + QByteArray(hasBundle ? R"("logs/kestrova.log")" : "") + "]}";
}

} // namespace

// Most slots share one store peer, started once in initTestCase, so issues pile up across slots.
// That is why the refusal tests compare counts before and after instead of expecting absolute
// numbers. The numbering and switched-off tests start their own peers so that they see a fresh
// store or their own switches.
class DevstoreIssuesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void createThenUploadIsStored();
    void reportWithoutBundle();
    void invalidReports_data();
    void invalidReports();
    void oversizedReport();
    void refusedUploads_data();
    void refusedUploads();
    void secondUploadIsRefused();
    void uploadsSwitchedOff();
    void numberingContinuesAfterARestart();

private:
    CurlAnswer create(const DevstorePeer &peer, const QString &origin, const QByteArray &body);
    CurlAnswer upload(const DevstorePeer &peer, const QString &url, const QString &file, const QStringList &headers);
    QVariantMap created(const DevstorePeer &peer, const QString &origin);
    int storedIssues(const DevstorePeer &peer) const;

    QTemporaryDir m_work;
    // Built once by initTestCase with the zip program and posted as the bundle body by several
    // slots.
    QString m_bundle; // a real zip: logs/kestrova.log and report.txt
    // Started last in initTestCase, after the bundle exists. Shared by every slot that does not
    // start its own peer.
    DevstorePeer m_peer;
};

void DevstoreIssuesTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir(m_work.path()).mkpath("logs"));
    QFile log(m_work.filePath("logs/kestrova.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("2024-05-01 13:45:00 catalog OK socks=0\n");
    log.close();
    QFile text(m_work.filePath("report.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Fernquarry issue report\n");
    text.close();
    m_bundle = m_work.filePath("report.zip");
    QProcess zip;
    zip.setWorkingDirectory(m_work.path());
    zip.start("zip", {"-q", "-r", m_bundle, "logs", "report.txt"});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
}

// Writes the body to create.json, truncating any earlier content, and lets curl post it with
// --data-binary @file. This sends the bytes unchanged, newlines included. The X-BB-PIN header
// carries the same PIN as the report's device_pin.
CurlAnswer DevstoreIssuesTest::create(const DevstorePeer &peer, const QString &origin, const QByteArray &body)
{
    const QString file = m_work.filePath("create.json");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(body);
    out.close();
    return curlFetch(origin + "/api/issues", peer.caFile(),
                     {"-X", "POST", "-H", "Content-Type: application/json", "-H", "X-BB-PIN: 2A3B4C5D",
                      "--data-binary", "@" + file});
}

// The fixed arguments always declare application/zip, even when the refusedUploads "not a zip" row
// sends report.txt. A 400 for that row therefore comes from the body, not the header. The caller's
// headers (token, PIN) are appended after the fixed ones.
CurlAnswer DevstoreIssuesTest::upload(const DevstorePeer &peer, const QString &url, const QString &file,
                                      const QStringList &headers)
{
    return curlFetch(url, peer.caFile(),
                     QStringList{"-X", "POST", "-H", "Content-Type: application/zip", "--data-binary", "@" + file} + headers);
}

// Creates an issue with a bundle and returns the parsed reply. The map stays empty unless the
// status is 201 and the body parses, so callers then read an empty id, token and URL.
QVariantMap DevstoreIssuesTest::created(const DevstorePeer &peer, const QString &origin)
{
    const CurlAnswer answer = create(peer, origin, report(true));
    QVariantMap issue;
    if (answer.status == 201)
        json::parseObject(answer.body, &issue);
    return issue;
}

// Each created issue gets its own directory named by its id under issuesDir, as
// createThenUploadIsStored checks. The count of subdirectories is therefore the count of stored
// issues. Plain files at that level are not counted.
int DevstoreIssuesTest::storedIssues(const DevstorePeer &peer) const
{
    return QDir(peer.issuesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void DevstoreIssuesTest::createThenUploadIsStored()
{
    // Runs the whole flow once per listener, because bundle_url must echo the origin that was
    // asked.
    for (const QString &origin : {m_peer.httpsOrigin(), m_peer.httpOrigin()}) {
        const QByteArray body = report(true);
        const CurlAnswer answer = create(m_peer, origin, body);
        QCOMPARE(answer.status, 201);
        QVariantMap issue;
        QVERIFY(json::parseObject(answer.body, &issue));
        const QString id = issue.value("id").toString();
        // Ids are DEV- followed by exactly six digits, for example DEV-000001.
        QVERIFY2(QRegularExpression("^DEV-[0-9]{6}$").match(id).hasMatch(), qPrintable(id));
        QCOMPARE(issue.value("bundle_url").toString(), origin + "/api/issues/" + id + "/bundle");
        const QString token = issue.value("upload_token").toString();
        QVERIFY(token.size() >= 32);
        const QString dir = m_peer.issuesDir() + "/" + id;
        // The report is kept byte for byte as posted, not parsed and rewritten.
        QCOMPARE(readFile(dir + "/report.json"), body);
        // The token itself is not kept on disk.
        QVERIFY(!readFile(dir + "/upload-token.sha256").contains(token.toLatin1()));

        const CurlAnswer stored = upload(m_peer, issue.value("bundle_url").toString(), m_bundle,
                                         {"-H", "X-Upload-Token: " + token, "-H", "X-BB-PIN: 2A3B4C5D"});
        QCOMPARE(stored.status, 200);
        // The stored bundle must equal the sent archive exactly. unzip -l below then proves it is
        // still a readable zip holding both entries.
        QCOMPARE(readFile(dir + "/bundle.zip"), readFile(m_bundle));
        int exitCode = -1;
        const QByteArray listing = runProgram("unzip", {"-l", dir + "/bundle.zip"}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(listing.contains("logs/kestrova.log"));
        QVERIFY(listing.contains("report.txt"));
    }
}

// Without has_bundle the reply has an id but neither upload_token nor bundle_url. Posting a bundle
// to the id's URL anyway, even with a made-up token, must answer 409.
void DevstoreIssuesTest::reportWithoutBundle()
{
    const CurlAnswer answer = create(m_peer, m_peer.httpsOrigin(), report(false));
    QCOMPARE(answer.status, 201);
    QVariantMap issue;
    QVERIFY(json::parseObject(answer.body, &issue));
    QVERIFY(!issue.value("id").toString().isEmpty());
    QVERIFY(!issue.contains("upload_token"));
    QVERIFY(!issue.contains("bundle_url"));
    const CurlAnswer refused = upload(m_peer, m_peer.httpsOrigin() + "/api/issues/" + issue.value("id").toString() + "/bundle",
                                      m_bundle, {"-H", "X-Upload-Token: anything"});
    QCOMPARE(refused.status, 409);
}

void DevstoreIssuesTest::invalidReports_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << QByteArray("description=help") << "The report is not a JSON object";
    QTest::newRow("a list") << QByteArray("[1,2]") << "The report is not a JSON object";
    // Thirteen bytes with the padding, nine without, and still refused as too short.
    QTest::newRow("nine characters") << report(true, "  123456789  ")
                                     << "Please describe the problem (at least a sentence)";
    QTest::newRow("no description") << QByteArray(R"({"app_id":"quillpad","has_bundle":false})")
                                    << "Please describe the problem (at least a sentence)";
    // A number, not a string, and too large for a 32-bit int.
    QTest::newRow("description not a text")
        << QByteArray(R"({"description":12345678901,"has_bundle":false})") << "description must be a text";
    QTest::newRow("has_bundle not a boolean")
        << QByteArray(R"({"description":"Crashes on start every time.","has_bundle":"yes"})")
        << "has_bundle must be true or false and bundle_bytes a number";
    QTest::newRow("bundle_files with a number")
        << QByteArray(R"({"description":"Crashes on start every time.","bundle_files":["a",2]})")
        << "bundle_files must list texts";
}

// Besides the 400 and its exact message, no issue directory may appear. The count is taken
// relative to before because the peer is shared.
void DevstoreIssuesTest::invalidReports()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    const int before = storedIssues(m_peer);
    const CurlAnswer answer = create(m_peer, m_peer.httpsOrigin(), body);
    QCOMPARE(answer.status, 400);
    QVariantMap error;
    QVERIFY(json::parseObject(answer.body, &error));
    QCOMPARE(error.value("message").toString(), message);
    QCOMPARE(storedIssues(m_peer), before);
}

void DevstoreIssuesTest::oversizedReport()
{
    const int before = storedIssues(m_peer);
    // The description alone is 70000 bytes. The request must be refused with 413 and nothing
    // stored.
    const CurlAnswer answer = create(m_peer, m_peer.httpsOrigin(), report(false, QByteArray(70000, 'x')));
    QCOMPARE(answer.status, 413);
    QCOMPARE(storedIssues(m_peer), before);
}

void DevstoreIssuesTest::refusedUploads_data()
{
    // The id column is empty to use the created issue's id. The token column holds "real" for the
    // issued token or an empty string to send no token header.
    QTest::addColumn<QString>("idOverride"); // empty: the created issue's id
    QTest::addColumn<QString>("token");      // "real" for the issued token
    QTest::addColumn<bool>("zipBody");
    QTest::addColumn<int>("status");

    QTest::newRow("wrong token") << QString() << "0123456789abcdef0123456789abcdef" << true << 403;
    QTest::newRow("no token") << QString() << QString() << true << 403;
    QTest::newRow("not a zip") << QString() << "real" << false << 400;
    QTest::newRow("unknown issue") << "DEV-999999" << "real" << true << 404;
    // A malformed id gets the same 404 as an unknown but well-formed one.
    QTest::newRow("malformed id") << "DEV-1" << "real" << true << 404;
}

// Each row creates a fresh issue so that no row can see another row's bundle. The final check uses
// the created issue's real id even when the request went to an override id, proving that the issue
// itself never received a bundle.
void DevstoreIssuesTest::refusedUploads()
{
    QFETCH(QString, idOverride);
    QFETCH(QString, token);
    QFETCH(bool, zipBody);
    QFETCH(int, status);

    const QVariantMap issue = created(m_peer, m_peer.httpsOrigin());
    const QString id = idOverride.isEmpty() ? issue.value("id").toString() : idOverride;
    const QString sent = token == "real" ? issue.value("upload_token").toString() : token;
    const QStringList headers = sent.isEmpty() ? QStringList() : QStringList{"-H", "X-Upload-Token: " + sent};
    const QString body = zipBody ? m_bundle : m_work.filePath("report.txt");
    const CurlAnswer answer = upload(m_peer, m_peer.httpsOrigin() + "/api/issues/" + id + "/bundle", body, headers);
    QCOMPARE(answer.status, status);
    QVERIFY(!QFile::exists(m_peer.issuesDir() + "/" + issue.value("id").toString() + "/bundle.zip"));
}

// After one successful upload a second one is refused with 409. The kept bundle still matches the
// first upload. m_work's report.zip is the same file as m_bundle, so the comparison shows the file
// survived, not which upload wrote it.
void DevstoreIssuesTest::secondUploadIsRefused()
{
    const QVariantMap issue = created(m_peer, m_peer.httpsOrigin());
    const QStringList token{"-H", "X-Upload-Token: " + issue.value("upload_token").toString()};
    QCOMPARE(upload(m_peer, issue.value("bundle_url").toString(), m_bundle, token).status, 200);
    const CurlAnswer again = upload(m_peer, issue.value("bundle_url").toString(), m_work.filePath("report.zip"), token);
    QCOMPARE(again.status, 409);
    QCOMPARE(readFile(m_peer.issuesDir() + "/" + issue.value("id").toString() + "/bundle.zip"), readFile(m_bundle));
}

// Uses its own peer because --fail-uploads would affect every other slot. Creating issues still
// works, but the upload gets 413 with a non-JSON page and no bundle.zip is written.
void DevstoreIssuesTest::uploadsSwitchedOff()
{
    DevstorePeer peer;
    QVERIFY2(peer.start({"--fail-uploads"}), qPrintable(peer.errorString()));
    const QVariantMap issue = created(peer, peer.httpsOrigin());
    QVERIFY(!issue.value("id").toString().isEmpty());
    const CurlAnswer answer = upload(peer, issue.value("bundle_url").toString(), m_bundle,
                                     {"-H", "X-Upload-Token: " + issue.value("upload_token").toString()});
    QCOMPARE(answer.status, 413);
    QVERIFY(!json::parseObject(answer.body, nullptr)); // a plain page, not JSON
    QVERIFY(!QFile::exists(peer.issuesDir() + "/" + issue.value("id").toString() + "/bundle.zip"));
}

// Uses a fresh peer so the first id is DEV-000001. The second comes from the plain-HTTP listener,
// showing that both listeners draw from one counter. Calling start() again on the same object must
// keep the store, because the next id is expected to be DEV-000003 and three issue directories
// must exist.
void DevstoreIssuesTest::numberingContinuesAfterARestart()
{
    DevstorePeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    const QString first = created(peer, peer.httpsOrigin()).value("id").toString();
    const QString second = created(peer, peer.httpOrigin()).value("id").toString();
    QCOMPARE(first, QStringLiteral("DEV-000001"));
    QCOMPARE(second, QStringLiteral("DEV-000002"));
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QCOMPARE(created(peer, peer.httpsOrigin()).value("id").toString(), QStringLiteral("DEV-000003"));
    QCOMPARE(storedIssues(peer), 3);
}

QTEST_GUILESS_MAIN(DevstoreIssuesTest)
#include "tst_devstoreissues.moc"
