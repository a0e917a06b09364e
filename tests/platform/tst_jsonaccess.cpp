/*
 * Tests the JSON helpers and JsonDataAccess. parseObject accepts only top-level objects,
 * withoutBom strips a leading marker once, and 64-bit integers survive a load and save round trip.
 * JSON null maps to an invalid or null variant, and the lenient readers text, integer, truthy and
 * list turn any variant into a usable value.
 */
#include "platform/jsondataaccess.h"

#include <QtTest>

class TestJsonAccess : public QObject
{
    Q_OBJECT
private slots:
    void acceptsOnlyObjects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object") << QByteArray("{\"a\":1}") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("empty array") << QByteArray("[]") << false;
        QTest::newRow("bare string") << QByteArray("\"text\"") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        // Truncated input fails instead of yielding a partial object.
        QTest::newRow("garbage") << QByteArray("{\"a\":") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void acceptsOnlyObjects()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QVariantMap out;
        QCOMPARE(json::parseObject(bytes, &out), accepted);
    }

    void bomIsRemovedOnce()
    {
        QVariantMap out;
        QVERIFY(json::parseObject(json::withoutBom("\xEF\xBB\xBF{\"apps\":[]}"), &out));
        QVERIFY(out.contains("apps"));
        QCOMPARE(json::withoutBom("{}"), QByteArray("{}"));
        // Two of the three marker bytes alone are not stripped.
        QCOMPARE(json::withoutBom("\xEF\xBB"), QByteArray("\xEF\xBB"));
    }

    void bigIntegersSurviveRoundTrip()
    {
        const qint64 big = 8589934597LL; // beyond 32 bits
        // This is 2^53 + 1, which a double rounds to 2^53, so it survives only if integers stay
        // 64-bit through both load and save.
        const qint64 huge = 9007199254740993LL; // beyond a double's exact range
        JsonDataAccess jda;
        QVariantMap doc = jda.loadFromBuffer(
            "{\"size_bytes\":8589934597,\"n\":9007199254740993}").toMap();
        QVERIFY(!jda.hasError());
        QCOMPARE(json::integer(doc.value("size_bytes")), big);
        QCOMPARE(json::integer(doc.value("n")), huge);

        QByteArray saved;
        // Reloading what saveToBuffer wrote checks that the writer does not turn the integers into
        // doubles.
        jda.saveToBuffer(doc, &saved);
        QVERIFY(!jda.hasError());
        const QVariantMap again = jda.loadFromBuffer(saved).toMap();
        QCOMPARE(json::integer(again.value("size_bytes")), big);
        QCOMPARE(json::integer(again.value("n")), huge);
    }

    void nullBecomesInvalidVariant()
    {
        JsonDataAccess jda;
        const QVariantMap doc = jda.loadFromBuffer("{\"x\":null,\"l\":[1,\"a\",true]}").toMap();
        // Either an invalid or a null variant is accepted for JSON null.
        QVERIFY(!doc.value("x").isValid() || doc.value("x").isNull());
        QCOMPARE(doc.value("l").toList().size(), 3);
    }

    void lenientReads_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<bool>("truthy");
        QTest::newRow("missing") << QVariant() << QString() << qint64(0) << false;
        QTest::newRow("number") << QVariant(12) << QString("12") << qint64(12) << true;
        // Zero is falsy although present, while other numbers count as true.
        QTest::newRow("zero") << QVariant(0) << QString("0") << qint64(0) << false;
        QTest::newRow("numeric text") << QVariant(QString("7")) << QString("7") << qint64(7) << true;
        QTest::newRow("word") << QVariant(QString("abc")) << QString("abc") << qint64(0) << true;
        // The texts "FALSE" and "0" are falsy and give integer 0, while "abc" is truthy, so
        // truthiness of text is more than non-emptiness.
        QTest::newRow("FALSE text") << QVariant(QString("FALSE")) << QString("FALSE") << qint64(0) << false;
        QTest::newRow("0 text") << QVariant(QString("0")) << QString("0") << qint64(0) << false;
        QTest::newRow("true") << QVariant(true) << QString("true") << qint64(1) << true;
        // A whole double prints without a fraction: 3.0 gives "3".
        QTest::newRow("double") << QVariant(3.0) << QString("3") << qint64(3) << true;
    }
    void lenientReads()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(json::text(value), text);
        QFETCH(qint64, integer);
        QCOMPARE(json::integer(value), integer);
        QFETCH(bool, truthy);
        QCOMPARE(json::truthy(value), truthy);
    }

    void missingListIsEmpty()
    {
        QVERIFY(json::list(QVariant()).isEmpty());
        // A non-list value gives an empty list, not a one-item list.
        QVERIFY(json::list(QVariant(QString("x"))).isEmpty());
        QCOMPARE(json::list(QVariantList{1, 2}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestJsonAccess)
#include "tst_jsonaccess.moc"
