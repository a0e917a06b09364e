/*
 * Runs two external ZIP readers on an archive and turns what they print into values a test can
 * compare: python3 with a helper script that prints JSON about each entry, and unzip for an
 * integrity test and a name list. All three public functions go through run(), which starts the
 * program with a UTF-8 C locale, merges stderr into stdout and waits up to 60 seconds.
 * inspectWithPython keeps the raw reader text even when the run fails, so a test can show it, and
 * parses JSON only after a normal exit with code 0.
 */
#include "zipinspect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace {
// Outcome of one child process: ok is set only for a normal exit with code 0 within the time
// limit, and out holds stdout and stderr together.
struct RunResult
{
    bool ok = false;
    QByteArray out;
};

RunResult run(const QString &program, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a UTF-8 locale the readers print non-ASCII entry names as UTF-8, which the callers
    // decode with fromUtf8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    // With merged channels, error text lands in out, so failure messages carry it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    RunResult r;
    // A process that fails to start or runs past 60000 ms gives ok false and an empty out.
    if (!process.waitForFinished(60000))
        return r;
    r.out = process.readAll();
    r.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return r;
}
} // namespace

InspectedArchive inspectWithPython(const QString &archivePath)
{
    const QString script = qEnvironmentVariable("KESTROVA_SOURCE_DIR")
                           + QStringLiteral("/tests/issues/zipinspect.py");
    const RunResult r = run(QStringLiteral("python3"), {script, archivePath});
    InspectedArchive archive;
    archive.readerOutput = QString::fromUtf8(r.out);
    if (!r.ok)
        return archive;
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    // readable needs an explicit null badEntry: a missing key gives an undefined value, whose
    // isNull() is false, so readable stays false.
    archive.readable = doc.value(QStringLiteral("badEntry")).isNull();
    for (const QJsonValue &v : doc.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        InspectedEntry e;
        e.name = o.value(QStringLiteral("name")).toString();
        e.method = o.value(QStringLiteral("method")).toInt();
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, so CRCs and
        // sizes cast back without loss.
        e.crc = quint32(o.value(QStringLiteral("crc")).toDouble());
        e.compressedSize = qint64(o.value(QStringLiteral("compressedSize")).toDouble());
        e.size = qint64(o.value(QStringLiteral("size")).toDouble());
        e.flags = o.value(QStringLiteral("flags")).toInt();
        e.createSystem = o.value(QStringLiteral("createSystem")).toInt();
        e.createVersion = o.value(QStringLiteral("createVersion")).toInt();
        e.extractVersion = o.value(QStringLiteral("extractVersion")).toInt();
        e.externalAttr = quint32(o.value(QStringLiteral("externalAttr")).toDouble());
        e.headerOffset = qint64(o.value(QStringLiteral("headerOffset")).toDouble());
        const QJsonArray dt = o.value(QStringLiteral("dateTime")).toArray();
        // dateTime is an array of year, month, day, hour, minute and second; a missing element
        // reads as 0, which gives an invalid date.
        e.dateTime = QDateTime(QDate(dt.at(0).toInt(), dt.at(1).toInt(), dt.at(2).toInt()),
                               QTime(dt.at(3).toInt(), dt.at(4).toInt(), dt.at(5).toInt()));
        // Entry contents travel base64-encoded inside the JSON and are decoded back to raw bytes
        // here.
        e.data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
        archive.entries.append(e);
    }
    return archive;
}

bool unzipTestPasses(const QString &archivePath, QString *output)
{
    const RunResult r = run(QStringLiteral("unzip"), {QStringLiteral("-t"), archivePath});
    if (output)
        *output = QString::fromUtf8(r.out);
    // Both a zero exit and unzip's summary text are required; output is filled even when the test
    // fails.
    return r.ok && r.out.contains("No errors detected");
}

QStringList unzipNames(const QString &archivePath)
{
    const RunResult r = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archivePath});
    if (!r.ok)
        return {};
    // -Z1 prints one name per line; empty lines are dropped, and a failed run gives an empty list
    // rather than partial output.
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
