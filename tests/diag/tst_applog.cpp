/*
 * Tests appLog, which writes timestamped UTF-8 lines to kestrova.log inside a TestDeviceRoot and
 * rotates to a single .1 generation once the file passes kLogRotateBytes. The tests also check
 * that lines from two threads stay whole, that an uncreatable folder is met with silence, and that
 * captureMessage collects Qt messages into s_startupLog instead of the log file.
 */
#include "diag/applog.h"
#include "testdeviceroot.h"

#include <QtTest>
#include <thread>

namespace {
const QString kLog = QStringLiteral("/accounts/1000/shared/misc/Fernquarry/kestrova.log");
// A 19-character "YYYY-MM-DD hh:mm:ss" timestamp plus one space makes the 20-character prefix that
// the tests skip.
const QRegularExpression kLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
}

class TestAppLog : public QObject
{
    Q_OBJECT
private slots:
    void lineLayout()
    {
        TestDeviceRoot root;
        appLog(QString());
        appLog(QStringLiteral("Caf\u00e9 \u2014 ok"));
        const QByteArray bytes = root.readFile(kLog);
        const QList<QByteArray> lines = bytes.split('\n');
        // Two calls give two newline-terminated lines, so the split yields three parts, the last
        // one empty.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).isEmpty());
        QCOMPARE(lines.at(0).size(), 20); // timestamp and its space only
        QVERIFY(kLine.match(QString::fromLatin1(lines.at(0))).hasMatch());
        QVERIFY(lines.at(1).endsWith(QString("Caf\u00e9 \u2014 ok").toUtf8()));
    }

    void rotatesOnlyAboveTheLimit()
    {
        TestDeviceRoot root;
        QVERIFY(root.writeFile(kLog, QByteArray(kLogRotateBytes, 'x')));
        // A file exactly at kLogRotateBytes is not rotated; the next write, finding the file above
        // the limit, moves it to .1 first.
        appLog("at the limit");
        QVERIFY(!QFile::exists(root.path(kLog + ".1")));
        QVERIFY(root.readFile(kLog).endsWith("at the limit\n"));

        appLog("past the limit");
        QVERIFY(QFile::exists(root.path(kLog + ".1")));
        QVERIFY(root.readFile(kLog + ".1").endsWith("at the limit\n"));
        const QByteArray fresh = root.readFile(kLog);
        QVERIFY(kLine.match(QString::fromUtf8(fresh.trimmed())).hasMatch());
        QVERIFY(fresh.endsWith("past the limit\n"));
        // After rotation the fresh file holds only the newest line.
        QCOMPARE(fresh.count('\n'), 1);
    }

    void secondRotationReplacesTheOlderGeneration()
    {
        TestDeviceRoot root;
        QVERIFY(root.writeFile(kLog, QByteArray(kLogRotateBytes + 1, 'a')));
        appLog("first");
        QVERIFY(root.writeFile(kLog, QByteArray(kLogRotateBytes + 1, 'b')));
        appLog("second");
        const QStringList files = QDir(root.path("/accounts/1000/shared/misc/Fernquarry")).entryList(QDir::Files);
        // Only one older generation is kept: the second rotation overwrites .1 with the 'b'
        // contents.
        QCOMPARE(files, QStringList({"kestrova.log", "kestrova.log.1"}));
        QVERIFY(root.readFile(kLog + ".1").startsWith("bbbb"));
        QVERIFY(root.readFile(kLog).endsWith("second\n"));
    }

    void threadsNeverMixLines()
    {
        TestDeviceRoot root;
        const int perThread = 2000;
        auto writer = [](char tag) {
            const QString message = QString(200, QLatin1Char(tag));
            for (int i = 0; i < perThread; ++i)
                appLog(message);
        };
        std::thread a(writer, 'a');
        std::thread b(writer, 'b');
        a.join();
        b.join();
        // The volume crosses the rotation limit, so read both generations.
        QByteArray all = root.readFile(kLog + ".1") + root.readFile(kLog);
        int complete = 0;
        for (const QByteArray &line : all.split('\n')) {
            if (line.isEmpty())
                continue;
            // Interleaved writes would break the 200-character body that follows the 20-character
            // prefix.
            const QByteArray body = line.mid(20);
            QVERIFY2(body == QByteArray(200, 'a') || body == QByteArray(200, 'b'), line.constData());
            ++complete;
        }
        QVERIFY(complete > 0);
    }

    void unwritableFolderIsSilent()
    {
        TestDeviceRoot root;
        // A file where the folder should be: nothing can be created.
        QVERIFY(root.writeFile("/accounts/1000/shared/misc", "not a folder"));
        appLog("lost");
        QVERIFY(!QFile::exists(root.path(kLog)));
    }

    void capturedMessagesStayOutOfTheLog()
    {
        TestDeviceRoot root;
        s_startupLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        qWarning("component error at line 3");
        qDebug("a debug note");
        qInstallMessageHandler(previous);
        // Each captured message is appended with a newline and no timestamp, and no log file is
        // created.
        QCOMPARE(s_startupLog, QString("component error at line 3\na debug note\n"));
        QVERIFY(!QFile::exists(root.path(kLog)));
    }
};

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_applog.moc"
