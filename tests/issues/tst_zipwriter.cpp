/*
 * Checks ZipWriter, which writes a zip archive in one pass. The constructor opens the target,
 * addData and addFileTail each append a local header and the entry bytes, and finish writes the
 * central directory and end record, then closes. Calls after a failed open, a write error or a
 * finish return false. Each archive is read back by a Python reader and by unzip, and some tests
 * check raw header bytes at fixed offsets of the zip format.
 */
#include "issues/zipwriter.h"
#include "randombytes.h"
#include "zipinspect.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds compressible log text; every line is at least 57 bytes, so the size / 40 + 1 lines used
// in fileTail always give enough bytes before cutting to the exact size.
QByteArray textLog(int lines)
{
    QByteArray log;
    for (int i = 0; i < lines; ++i)
        log += "2024-05-01 13:45:" + QByteArray::number(i % 60).rightJustified(2, '0')
               + " Catalog refresh finished with " + QByteArray::number(i) + " apps\n";
    return log;
}

// True only if the open succeeds and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a little-endian 16-bit field, as zip headers store them; at + 1 must be inside the array.
quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}
} // namespace

class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void entryReadByIndependentReaders_data();
    void entryReadByIndependentReaders();
    void entriesKeepOrderAndOffsets();
    void localHeaderLayout();
    void fileTail_data();
    void fileTail();
    void missingSourceFileLeavesArchiveUsable();
    void emptyArchiveIsEndRecordOnly();
    void cannotCreate();
    void shortWriteOnFullDevice();
    void finishOnlyOnce();

private:
    QString archivePath() const { return m_dir->filePath(QStringLiteral("test.zip")); }
    // Both readers must accept the archive, and their output becomes the failure message.
    void expectReadable(const InspectedArchive &archive);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestZipWriter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestZipWriter::expectReadable(const InspectedArchive &archive)
{
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QString unzipOutput;
    QVERIFY2(unzipTestPasses(archivePath(), &unzipOutput), qPrintable(unzipOutput));
}

void TestZipWriter::entryReadByIndependentReaders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("method");

    // Method 0 is stored and 8 is deflated: empty data and random bytes are stored, and so is a
    // single byte because deflating it would not make it smaller; log text and the repeated UTF-8
    // line deflate.
    QTest::newRow("empty entry is stored") << QStringLiteral("empty.txt") << QByteArray() << 0;
    QTest::newRow("text log is deflated") << QStringLiteral("logs/kestrova.log") << textLog(2000) << 8;
    QTest::newRow("incompressible data is stored")
        << QStringLiteral("attachments/01-shot.jpg") << randomBytes(65536, 7) << 0;
    QTest::newRow("one byte does not shrink") << QStringLiteral("a.txt") << QByteArray("a") << 0;
    // The non-ASCII name checks that names are written as UTF-8 and read back intact by both
    // readers.
    QTest::newRow("UTF-8 name") << QStringLiteral("logs/Überprüfung-日本語 ✓.log")
                                << QByteArray("grüße\n").repeated(50) << 8;
}

void TestZipWriter::entryReadByIndependentReaders()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(int, method);

    // Two seconds of slack because zip timestamps use DOS time, which has two-second resolution.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    {
        ZipWriter zip(archivePath());
        QVERIFY(zip.isOpen());
        QVERIFY(zip.addData(name, data));
        QVERIFY(zip.finish());
        QVERIFY(!zip.isOpen());
        QVERIFY(zip.errorText().isEmpty());
        // After finish, bytesWritten covers every byte, including the central directory and end
        // record, so it matches the file size.
        QCOMPARE(zip.bytesWritten(), QFileInfo(archivePath()).size());
    }
    const QDateTime after = QDateTime::currentDateTime();

    const InspectedArchive archive = inspectWithPython(archivePath());
    expectReadable(archive);
    QCOMPARE(archive.entries.size(), 1);
    const InspectedEntry &e = archive.entries.first();
    QCOMPARE(e.name, name);
    QCOMPARE(e.data, data);
    QCOMPARE(e.method, method);
    QCOMPARE(e.size, qint64(data.size()));
    // Stored entries keep their size, and deflated ones must actually be smaller; that is why an
    // entry that does not shrink is stored.
    if (method == 0)
        QCOMPARE(e.compressedSize, qint64(data.size()));
    else
        QVERIFY(e.compressedSize < data.size());
    // The CRC-32 of no bytes is 0.
    if (data.isEmpty())
        QCOMPARE(e.crc, 0u);
    // The UTF-8 name flag is set for every row, ASCII names included.
    QCOMPARE(e.flags, 0x0800);
    QCOMPARE(e.createSystem, 3); // Unix, so that unzip keeps UTF-8 names and the mode
    QCOMPARE(e.createVersion, 20);
    QCOMPARE(e.extractVersion, 20);
    QCOMPARE(e.externalAttr, 0x81A40000u);
    QVERIFY2(e.dateTime >= before && e.dateTime <= after, qPrintable(e.dateTime.toString(Qt::ISODate)));
    QCOMPARE(unzipNames(archivePath()), QStringList{name});
}

void TestZipWriter::entriesKeepOrderAndOffsets()
{
    const QStringList names = {QStringLiteral("logs/b.log"), QStringLiteral("attachments/01-a.png"),
                               QStringLiteral("report.txt")};
    const QList<QByteArray> contents = {textLog(300), randomBytes(5000, 3), QByteArray("summary\n")};
    {
        ZipWriter zip(archivePath());
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(zip.addData(names[i], contents[i]));
        QVERIFY(zip.finish());
    }
    const InspectedArchive archive = inspectWithPython(archivePath());
    expectReadable(archive);
    QCOMPARE(archive.entries.size(), names.size());
    // Entries sit back to back: a 30-byte local header, the UTF-8 name and the compressed data,
    // with no extra field or trailing descriptor. The first starts at 0, and the second at 30 + 10
    // (for logs/b.log) + the first's compressed size.
    qint64 expectedOffset = 0;
    for (int i = 0; i < names.size(); ++i) {
        const InspectedEntry &e = archive.entries[i];
        QCOMPARE(e.name, names[i]);
        QCOMPARE(e.data, contents[i]);
        QCOMPARE(e.headerOffset, expectedOffset);
        expectedOffset += 30 + e.name.toUtf8().size() + e.compressedSize;
    }
    QCOMPARE(unzipNames(archivePath()), names);
}

void TestZipWriter::localHeaderLayout()
{
    {
        ZipWriter zip(archivePath());
        QVERIFY(zip.addData(QStringLiteral("x"), QByteArray()));
        QVERIFY(zip.finish());
    }
    const QByteArray bytes = readFile(archivePath());
    // local header 30 + 1, central record 46 + 1, end record 22
    QCOMPARE(bytes.size(), 31 + 47 + 22);
    // Local header fields by offset: version needed 20 at 4, flags 0x0800 at 6, method 0 at 8, CRC
    // and both sizes from 14 to 25, name length 1 at 26, extra length 0 at 28.
    QCOMPARE(bytes.left(4), QByteArray("PK\x03\x04", 4));
    QCOMPARE(le16(bytes, 4), quint16(20));
    QCOMPARE(le16(bytes, 6), quint16(0x0800));
    QCOMPARE(le16(bytes, 8), quint16(0));
    QCOMPARE(bytes.mid(14, 12), QByteArray(12, '\0')); // CRC and both sizes of an empty entry
    QCOMPARE(le16(bytes, 26), quint16(1));
    QCOMPARE(le16(bytes, 28), quint16(0));
    QCOMPARE(bytes.at(30), 'x');
    // The central record starts right after the one-byte name at 31, and the end record at 31 + 47
    // = 78.
    QCOMPARE(bytes.mid(31, 4), QByteArray("PK\x01\x02", 4));
    QCOMPARE(bytes.mid(78, 4), QByteArray("PK\x05\x06", 4));
}

void TestZipWriter::fileTail_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("truncated");

    // maxBytes 0 means no limit, and a file exactly at the limit is taken whole without the
    // header, so truncation starts only above maxBytes.
    QTest::newRow("1 MiB log tailed to 256 KiB") << 1048576 << qint64(262144) << true;
    QTest::newRow("1 MiB file taken whole with no limit") << 1048576 << qint64(0) << false;
    QTest::newRow("file within the limit") << 1000 << qint64(262144) << false;
    QTest::newRow("file exactly at the limit") << 262144 << qint64(262144) << false;
    QTest::newRow("empty file") << 0 << qint64(262144) << false;
}

void TestZipWriter::fileTail()
{
    QFETCH(int, fileSize);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, truncated);

    // Cuts the generated text to the exact size; size 0 gives an entry with no data.
    const QByteArray content = textLog(fileSize / 40 + 1).left(fileSize);
    QCOMPARE(content.size(), fileSize);
    const QString source = m_dir->filePath(QStringLiteral("app.log"));
    QVERIFY(writeFile(source, content));
    {
        ZipWriter zip(archivePath());
        QVERIFY(zip.addFileTail(QStringLiteral("logs/app.log"), source, maxBytes));
        QVERIFY(zip.finish());
    }
    const InspectedArchive archive = inspectWithPython(archivePath());
    expectReadable(archive);
    QCOMPARE(archive.entries.size(), 1);
    // When truncated, the entry holds a header line naming the kept and original sizes, followed
    // by the last maxBytes bytes of the file.
    const QByteArray expected = truncated
        ? QByteArray("=== truncated: last ") + QByteArray::number(maxBytes) + " of "
              + QByteArray::number(fileSize) + " bytes ===\n" + content.right(maxBytes)
        : content;
    QCOMPARE(archive.entries.first().data, expected);
}

void TestZipWriter::missingSourceFileLeavesArchiveUsable()
{
    ZipWriter zip(archivePath());
    // A missing file and a folder are refused without setting errorText or writing any bytes, so
    // the writer stays usable and later entries still go in.
    QVERIFY(!zip.addFileTail(QStringLiteral("logs/gone.log"), m_dir->filePath(QStringLiteral("gone.log")), 0));
    QVERIFY(!zip.addFileTail(QStringLiteral("logs/dir"), m_dir->path(), 0));
    QVERIFY(zip.errorText().isEmpty());
    QCOMPARE(zip.bytesWritten(), qint64(0));
    QVERIFY(zip.addData(QStringLiteral("report.txt"), "still here\n"));
    QVERIFY(zip.finish());

    const InspectedArchive archive = inspectWithPython(archivePath());
    expectReadable(archive);
    QCOMPARE(archive.entries.size(), 1);
    QCOMPARE(archive.entries.first().name, QStringLiteral("report.txt"));
}

void TestZipWriter::emptyArchiveIsEndRecordOnly()
{
    {
        ZipWriter zip(archivePath());
        QVERIFY(zip.finish());
        // An archive with no entries is only the 22-byte end record, all zero after its signature.
        QCOMPARE(zip.bytesWritten(), qint64(22));
    }
    QCOMPARE(readFile(archivePath()), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    const InspectedArchive archive = inspectWithPython(archivePath());
    QVERIFY2(archive.readable, qPrintable(archive.readerOutput));
    QVERIFY(archive.entries.isEmpty());
    // unzip accepts it and says there is nothing in it (exit code 1 for a warning)
    QString unzipOutput;
    unzipTestPasses(archivePath(), &unzipOutput);
    QVERIFY2(unzipOutput.contains(QStringLiteral("zipfile is empty")), qPrintable(unzipOutput));
}

void TestZipWriter::cannotCreate()
{
    const QString path = m_dir->filePath(QStringLiteral("no/such/folder/report.zip"));
    ZipWriter zip(path);
    QVERIFY(!zip.isOpen());
    // A failed open keeps its message, makes every later call fail and creates no file.
    QCOMPARE(zip.errorText(), QStringLiteral("cannot create %1").arg(path));
    QVERIFY(!zip.addData(QStringLiteral("a.txt"), "a"));
    QVERIFY(!zip.addFileTail(QStringLiteral("b.txt"), QStringLiteral(__FILE__), 0));
    QVERIFY(!zip.finish());
    QVERIFY(!QFileInfo::exists(path));
}

void TestZipWriter::shortWriteOnFullDevice()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this machine");
    // /dev/full opens, but every write to it fails for lack of space, so the failure shows up in
    // addData rather than in the constructor.
    ZipWriter zip(QStringLiteral("/dev/full"));
    QVERIFY(zip.isOpen());
    QVERIFY(!zip.addData(QStringLiteral("a.txt"), textLog(10)));
    QCOMPARE(zip.errorText(), QStringLiteral("short write (device full?)"));
    QVERIFY(!zip.finish());
}

void TestZipWriter::finishOnlyOnce()
{
    ZipWriter zip(archivePath());
    QVERIFY(zip.addData(QStringLiteral("a.txt"), "a"));
    // finish returns true only once; after that, finish and addData fail and the file bytes stay
    // the same.
    QVERIFY(zip.finish());
    const QByteArray finished = readFile(archivePath());
    QVERIFY(!zip.finish());
    QVERIFY(!zip.addData(QStringLiteral("b.txt"), "b"));
    QCOMPARE(readFile(archivePath()), finished);
}

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
