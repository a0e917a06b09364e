/*
 * Data-driven unit tests for the issuetext helpers, each paired with a _data function that
 * supplies rows of input and expected output. The rows cover byte-size labels, the device's UTC
 * offset taken from TZ, conversion of hand-typed local times into ISO 8601 with a given offset,
 * JSON string escaping checked by a round trip through QJsonDocument, and the prefill of the
 * current minute. The zone tests change TZ and restore it within each row.
 */
#include "issues/issuetext.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>

using namespace issuetext;

class TestIssueText : public QObject
{
    Q_OBJECT

private slots:
    void formatBytesLabels_data();
    void formatBytesLabels();
    void offsetLabelsFollowTheDeviceZone_data();
    void offsetLabelsFollowTheDeviceZone();
    void isoTimeFromTypedText_data();
    void isoTimeFromTypedText();
    void unreadableTimeGivesNow_data();
    void unreadableTimeGivesNow();
    void jsonEscaping_data();
    void jsonEscaping();
    void prefillIsCurrentMinute();
};

void TestIssueText::formatBytesLabels_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
    // Below 1024 the value is shown in bytes. From 1024 up to 1048575 it is shown in whole KB,
    // rounded half up, so 1048575 still reads "1024 KB".
    QTest::newRow("below a KB") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1 KB";
    QTest::newRow("rounds half up") << qint64(1536) << "2 KB";
    QTest::newRow("rounds down") << qint64(1535) << "1 KB";
    QTest::newRow("256 KiB") << qint64(262144) << "256 KB";
    QTest::newRow("just below a MB") << qint64(1048575) << "1024 KB";
    // From 1 MiB the value is shown in MB with one decimal, so 3670016 / 1048576 = 3.5 gives "3.5
    // MB".
    QTest::newRow("one MB") << qint64(1048576) << "1.0 MB";
    QTest::newRow("attachment limit") << qint64(3145728) << "3.0 MB";
    QTest::newRow("bundle budget") << qint64(3670016) << "3.5 MB";
}

void TestIssueText::formatBytesLabels()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, label);
    QCOMPARE(formatBytes(bytes), label);
}

void TestIssueText::offsetLabelsFollowTheDeviceZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("UTC") << QByteArray("UTC") << 0 << "UTC+00:00";
    // 20700 seconds is 5 h 45 min east of UTC, which shows as "UTC+05:45".
    QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << 20700 << "UTC+05:45";
    QTest::newRow("Marquesas") << QByteArray("Pacific/Marquesas") << -34200 << "UTC-09:30";
    // Etc/GMT+3 and the POSIX string use the inverted sign convention, so "+3" gives -10800 and
    // "-2:45" gives +9900.
    QTest::newRow("fixed minus three") << QByteArray("Etc/GMT+3") << -10800 << "UTC-03:00";
    QTest::newRow("POSIX zone string") << QByteArray("<+0245>-2:45") << 9900 << "UTC+02:45";
}

void TestIssueText::offsetLabelsFollowTheDeviceZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, seconds);
    QFETCH(QString, label);
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    const int offset = localOffsetSeconds();
    const QString shown = localOffsetLabel();
    // TZ is restored before the comparisons, because a failing QCOMPARE returns at once and would
    // leave the zone changed for later rows.
    qputenv("TZ", oldZone);
    tzset();
    QCOMPARE(offset, seconds);
    QCOMPARE(shown, label);
}

void TestIssueText::isoTimeFromTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("iso");
    QTest::newRow("usual form at UTC+2") << "2024-05-01 13:45" << 7200 << "2024-05-01T13:45:00+02:00";
    QTest::newRow("with seconds") << "2024-05-01 13:45:12" << 7200 << "2024-05-01T13:45:12+02:00";
    QTest::newRow("T with seconds") << "2024-05-01T13:45:12" << 0 << "2024-05-01T13:45:12+00:00";
    QTest::newRow("T without seconds") << "2024-05-01T07:05" << 0 << "2024-05-01T07:05:00+00:00";
    QTest::newRow("slashes") << "2024/05/01 13:45" << 20700 << "2024-05-01T13:45:00+05:45";
    // Surrounding whitespace is trimmed. The offset argument alone decides the suffix, so -12600
    // gives "-03:30".
    QTest::newRow("spaces around") << "  2024-05-01 13:45 \n" << -12600 << "2024-05-01T13:45:00-03:30";
    QTest::newRow("midnight, far west") << "2023-12-31 00:00" << -43200 << "2023-12-31T00:00:00-12:00";
}

void TestIssueText::isoTimeFromTypedText()
{
    QFETCH(QString, typed);
    QFETCH(int, offset);
    QFETCH(QString, iso);
    QCOMPARE(toIso8601(typed, offset), iso);
}

void TestIssueText::unreadableTimeGivesNow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("words") << "yesterday evening";
    QTest::newRow("empty") << "";
    QTest::newRow("month 13") << "2024-13-01 10:00";
    QTest::newRow("hour 24") << "2024-05-01 24:10";
    // A date without a time counts as unreadable, as do out-of-range months or hours.
    QTest::newRow("date only") << "2024-05-01";
}

void TestIssueText::unreadableTimeGivesNow()
{
    QFETCH(QString, typed);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Unreadable text falls back to the current time, still written with the offset passed in.
    const QString iso = toIso8601(typed, 7200);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QVERIFY2(iso.endsWith(QLatin1String("+02:00")), qPrintable(iso));
    // The first 19 characters are the local date and time, which must lie within one second of the
    // call.
    const QDateTime when = QDateTime::fromString(iso.left(19), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
    QVERIFY2(when >= before && when <= after, qPrintable(iso));
}

void TestIssueText::jsonEscaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "App crashes on start" << "App crashes on start";
    QTest::newRow("quote, backslash, line feed, 0x01")
        << QStringLiteral("say \"hi\" C:\\dir\nnext\x01") << QStringLiteral("say \\\"hi\\\" C:\\\\dir\\nnext\\u0001");
    QTest::newRow("named controls") << QStringLiteral("\b\t\f\r") << QStringLiteral("\\b\\t\\f\\r");
    QTest::newRow("other controls in lower-case hex")
        << QString(QChar(0x00)) + QChar(0x1B) + QChar(0x1F) << QStringLiteral("\\u0000\\u001b\\u001f");
    // Slash, apostrophe, DEL and non-ASCII characters pass through unescaped.
    QTest::newRow("kept as they are") << QStringLiteral("/ ' \x7f Grüße ✓ 日本")
                                      << QStringLiteral("/ ' \x7f Grüße ✓ 日本");
    QTest::newRow("empty") << "" << "";
}

void TestIssueText::jsonEscaping()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(jsonEscape(text), escaped);
    // What a JSON reader makes of it is the original text.
    const QByteArray document = "[\"" + jsonEscape(text).toUtf8() + "\"]";
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.array().at(0).toString(), text);
}

void TestIssueText::prefillIsCurrentMinute()
{
    // The time is sampled before and after the call, so the test still passes if the minute rolls
    // over in between.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    const QString prefill = localTimePrefill();
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    QVERIFY2(prefill == before || prefill == after, qPrintable(prefill));
    QVERIFY(QDateTime::fromString(prefill, QStringLiteral("yyyy-MM-dd hh:mm")).isValid());
}

QTEST_GUILESS_MAIN(TestIssueText)
#include "tst_issuetext.moc"
