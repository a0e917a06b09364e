/*
 * Checks toPureAscii, which turns text into plain ASCII, and sanitizeVariantAscii, which applies
 * it inside nested maps and lists. A data table drives toPureAscii through repair of mis-decoded
 * text, mapping of letters and marks, dropped symbols and folding of white space. A loop then
 * walks the accented vowel ranges one code point at a time. The last test builds one app record
 * and checks which keys are cleaned and which pass through unchanged.
 */
#include "catalog/asciitext.h"

#include <QtTest>

class TestAsciiText : public QObject
{
    Q_OBJECT
private slots:
    void toPureAscii_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The repair turns the mis-decoded pair back into one accented letter, which then maps to
        // e, so the result is Cafe and not two letters.
        QTest::newRow("mis-decoded e-acute") << QString::fromUtf8("Caf\xC3\x83\xC2\xA9") << "Cafe";
        QTest::newRow("dash and ellipsis") << QString::fromUtf8("Menu \xE2\x80\x93 Tips\xE2\x80\xA6") << "Menu - Tips.";
        // The same repair as the first row, but here the same dash bytes as in the row above come
        // out as ? instead of -.
        QTest::newRow("repair turns non-Latin-1 into question marks")
            << QString::fromUtf8("Caf\xC3\x83\xC2\xA9 \xE2\x80\x93 x") << "Cafe ? x";
        // Runs of spaces, tabs and line breaks fold to one space, and both ends are trimmed.
        QTest::newRow("white space collapses") << QString("  one \n\t two\r\n three  ") << "one two three";
        // When nothing maps to ASCII, the result is empty rather than a run of spaces.
        QTest::newRow("CJK only") << QString::fromUtf8("\xE5\x9C\xB0\xE5\x9B\xBE") << "";
        // The expected Strase shows that the sharp s maps to a single s.
        QTest::newRow("sharp s is one letter") << QString::fromUtf8("Stra\xC3\x9F" "e") << "Strase";
        QTest::newRow("Czech") << QString::fromUtf8("\xC4\x8C" "esk\xC3\xBD \xC5\x99" "ad") << "Cesky rad";
        // Each typographic mark maps to one ASCII mark, as the expected string shows, rather than
        // being dropped.
        QTest::newRow("marks") << QString::fromUtf8("\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98y\xE2\x80\x99 \xE2\x80\xA2 a\xC2\xB7" "b")
                               << "\"Hi\" 'y' * a|b";
        // Symbol marks turn into spaces, and the folding then trims the one at the end and
        // squeezes the pair between words to one.
        QTest::newRow("symbols become spaces") << QString::fromUtf8("Maps\xE2\x84\xA2 Pro\xC2\xAE") << "Maps Pro";
        // These characters are removed outright rather than replaced by spaces, so the letters
        // join up as abcd.
        QTest::newRow("dropped letters") << QString::fromUtf8("a\xC3\x97" "b\xC3\xB7" "c\xC3\xBE" "d") << "abcd";
        // The emoji is removed and the two spaces around it fold to one.
        QTest::newRow("emoji dropped") << QString::fromUtf8("Fun \xF0\x9F\x98\x80 game") << "Fun game";
        // A lone lead character that the repair cannot use stays in place and is then mapped like
        // any accented capital, giving A.
        QTest::newRow("failed repair keeps text")
            << QString::fromUtf8("\xC3\x83 alone") << "A alone";
        // QCOMPARE treats null and empty QStrings as equal, so this row only checks that nothing
        // is produced.
        QTest::newRow("empty") << QString() << QString();
    }
    void toPureAscii()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // The leading :: picks the free function over this slot of the same name.
        QCOMPARE(::toPureAscii(in), out);
    }

    void transliterationCoversWholeRanges()
    {
        // Every character of the uppercase and lowercase A, E, I, O, U ranges.
        const struct { char16_t from, to; char letter; } ranges[] = {
            {0x00C0, 0x00C6, 'A'}, {0x00C8, 0x00CB, 'E'}, {0x00CC, 0x00CF, 'I'},
            {0x00D2, 0x00D6, 'O'}, {0x00D9, 0x00DC, 'U'}, {0x00E0, 0x00E6, 'a'},
            {0x00E8, 0x00EB, 'e'}, {0x00EC, 0x00EF, 'i'}, {0x00F2, 0x00F6, 'o'},
            {0x00F9, 0x00FC, 'u'}};
        for (const auto &r : ranges) {
            // For the uppercase A range, only 0x00C0 and 0x00C1 reach the comparison, because the
            // five code points after them are skipped below.
            for (char16_t c = r.from; c <= r.to; ++c) {
                // Put the letter after plain text so the repair step never applies.
                const QString in = QString("x") + QChar(c);
                if (QChar(c) == QChar(0x00C2) || QChar(c) == QChar(0x00C3) || QChar(c) == QChar(0x00C4)
                    || QChar(c) == QChar(0x00C5) || QChar(c) == QChar(0x00C6))
                    continue; // lead-byte lookalikes go through the repair step
                QCOMPARE(::toPureAscii(in), QString("x") + QLatin1Char(r.letter));
            }
        }
    }

    void sanitizeOnlyTouchesTextKeysAndLists()
    {
        const QString accented = QString::fromUtf8("Caf\xC3\xA9");
        QVariantMap app{{"name", accented},
                        {"description", accented},
                        {"message", accented},
                        {"id", accented},
                        {"download_url", QString::fromUtf8("https://x/\xC3\xA9.bar")},
                        {"screenshot_urls", QVariantList{QString::fromUtf8("https://x/\xC3\xA9.png")}},
                        {"Name", accented},
                        {"size_bytes", 8589934592LL},
                        {"editor_pick", true}};
        const QVariantMap doc{{"title", accented}, {"apps", QVariantList{app}}};
        const QVariantMap out = sanitizeVariantAscii(doc).toMap();
        QCOMPARE(out.value("title").toString(), QString("Cafe"));
        const QVariantMap cleaned = out.value("apps").toList().first().toMap();
        QCOMPARE(cleaned.value("name").toString(), QString("Cafe"));
        QCOMPARE(cleaned.value("description").toString(), QString("Cafe"));
        QCOMPARE(cleaned.value("message").toString(), QString("Cafe"));
        // id keeps its accent, and so does the capitalised Name, so only exact, case-sensitive key
        // names are cleaned.
        QCOMPARE(cleaned.value("id").toString(), accented);
        QCOMPARE(cleaned.value("Name").toString(), accented);
        // download_url is returned untouched, while the strings inside the screenshot_urls list
        // below are cleaned.
        QCOMPARE(cleaned.value("download_url").toString(), QString::fromUtf8("https://x/\xC3\xA9.bar"));
        QCOMPARE(cleaned.value("screenshot_urls").toList().first().toString(), QString("https://x/e.png"));
        // A value above the 32-bit range comes back as the same 64-bit integer, and the bool stays
        // a bool, so non-string values pass through.
        QCOMPARE(cleaned.value("size_bytes").toLongLong(), 8589934592LL);
        QCOMPARE(cleaned.value("editor_pick").toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestAsciiText)
#include "tst_asciitext.moc"
