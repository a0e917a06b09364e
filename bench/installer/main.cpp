// 1. SHA-256 of one 512 MiB file (page cache warm) through the installer's
//    check, with `openssl dgst -sha256` and with `sha256sum`, each run in
//    turn; prints the best time of each and the ratios to openssl.
// 2. The main thread while the installer downloads the same file as a
//    package from a local nginx, verifies it on the thread pool and installs
//    it: the longest gap between two ticks of a 1 ms timer, overall and per
//    stage (aim: under 50 ms).
// Big files live in temporary folders and are gone when the benchmark ends.
//
//   bench_installer [--size-mib 512] [--runs 3]
#include "catalog/catalog.h"
#include "installed/installedapps.h"
#include "installer/installer.h"
#include "installer/sha256check.h"
#include "nginxpeer.h"
#include "testdeviceroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// Fills the file with random data in 4 MiB blocks and cuts the last block to fit: 10 MiB is
// written as 4, 4 and 2 MiB.
bool writeRandomFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        // fillRange counts 32-bit words, hence the block size divided by 4.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), qMin<qint64>(block.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

// Seconds a program takes from start to exit; its first output word in *firstWord.
double timeProgram(const QString &program, const QStringList &arguments, QString *firstWord)
{
    // Returns -1 when the program cannot be waited for or exits non-zero. The time includes
    // process start-up, unlike the in-process check in benchDigest.
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QString output = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    // "<digest>  <file>" from sha256sum, "SHA2-256(<file>)= <digest>" from openssl.
    *firstWord = output.contains(QLatin1String("= ")) ? output.section(QLatin1String("= "), -1)
                                                      : output.section(QLatin1Char(' '), 0, 0);
    return seconds;
}

// Keeps the shortest positive time of each tool over the runs. The sha256sum digest is the
// reference that openssl's output and the installer's check are compared against.
void benchDigest(const QString &path, qint64 mib, int runs)
{
    QString digest;
    QMap<QString, double> best;
    // Non-positive times, the failure value of timeProgram and of a failed check, never enter the
    // table.
    auto keep = [&best](const QString &name, double seconds) {
        if (seconds > 0 && (!best.contains(name) || seconds < best.value(name)))
            best.insert(name, seconds);
    };
    // The digest cat leaves here is overwritten by sha256sum in the first run.
    timeProgram(QStringLiteral("cat"), {path}, &digest); // warm the page cache
    for (int run = 0; run < runs; ++run) {
        QString word;
        keep(QStringLiteral("sha256sum"), timeProgram(QStringLiteral("sha256sum"), {path}, &digest));
        keep(QStringLiteral("openssl dgst -sha256"),
             timeProgram(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), path}, &word));
        if (word != digest)
            std::printf("WARNING: openssl and sha256sum disagree\n");
        QElapsedTimer timer;
        timer.start();
        QString error;
        // Timed inside this process, so it carries no start-up cost.
        const bool ok = sha256CheckFile(path, digest, &error);
        keep(QStringLiteral("installer check"), ok ? double(timer.nsecsElapsed()) / 1e9 : -1);
        if (!ok)
            std::printf("WARNING: installer check failed: %s\n", qPrintable(error));
    }
    const double openssl = best.value(QStringLiteral("openssl dgst -sha256"));
    std::printf("SHA-256 of %lld MiB, best of %d runs (page cache warm; the programs include their start-up):\n",
                mib, runs);
    for (const QString &name : {QStringLiteral("installer check"), QStringLiteral("openssl dgst -sha256"),
                                QStringLiteral("sha256sum")}) {
        const double seconds = best.value(name);
        // Throughput is mib / seconds: 512 MiB in 0.8 s prints 640 MiB/s.
        std::printf("  %-22s %7.3f s  %7.0f MiB/s  ratio to openssl %.2f\n", qPrintable(name), seconds,
                    double(mib) / seconds, seconds / openssl);
    }
}

// The longest pause of the event loop, overall and per job state.
struct StallMeter
{
    // All stamps are nanoseconds from nsecsElapsed, converted to milliseconds only when printed.
    QElapsedTimer clock;
    // Zero at the start, so the first gap is measured from when the clock started.
    qint64 lastTick = 0;
    qint64 longest = 0;
    QMap<QString, qint64> longestByState;
    int ticks = 0;
};

// The longest gap between ticks of a 1 ms timer with nothing else to do: what
// the machine's own scheduling costs, for comparison.
double idleLongestGapMs(int milliseconds)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QTimer::singleShot(milliseconds, [] { QCoreApplication::quit(); });
    clock.start();
    ticker.start();
    QCoreApplication::exec();
    return double(longest) / 1e6;
}

// Points the installer at an assets folder holding a barinstall.sh that prints result::success and
// exits 0. It serves sourceDir over HTTP through nginx and gives the Catalog one app whose
// download_url and sha256 name that file. It then runs one install while a 1 ms timer records
// gaps. Returns 0 when the queue reports success, else 1.
int benchStall(const QString &sourceDir, const QString &fileName, const QString &digest, qint64 bytes)
{
    TestDeviceRoot root;
    QTemporaryDir assets;
    QFile script(assets.filePath(QStringLiteral("barinstall.sh")));
    if (!script.open(QIODevice::WriteOnly) || script.write("echo result::success\nexit 0\n") < 0)
        return 1;
    script.close();
    qputenv("KESTROVA_ASSETS_DIR", assets.path().toLocal8Bit());

    NginxPeer nginx(sourceDir);
    if (!nginx.start()) {
        std::printf("nginx: %s\n", qPrintable(nginx.errorString()));
        return 1;
    }
    Catalog catalog;
    QVariantMap app{{QStringLiteral("id"), QStringLiteral("big")},
                    {QStringLiteral("name"), QStringLiteral("Big")},
                    {QStringLiteral("package_id"), QStringLiteral("com.example.big")},
                    {QStringLiteral("version"), QStringLiteral("1.0.0")},
                    {QStringLiteral("build_id"), 1},
                    {QStringLiteral("filename"), QStringLiteral("big.bar")},
                    {QStringLiteral("size_bytes"), bytes},
                    {QStringLiteral("sha256"), digest},
                    {QStringLiteral("download_url"), nginx.httpUrl(QLatin1Char('/') + fileName)}};
    // The document holds only "apps"; no category list is needed for one install.
    catalog.applyCatalog(QVariantMap{{QStringLiteral("apps"), QVariantList{app}}});
    InstalledApps installed;
    Installer installer(&catalog, &installed);

    StallMeter meter;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // Each tick logs its gap twice: in the overall maximum and under the installer's current
    // stage, read at that tick.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = meter.clock.nsecsElapsed();
        const qint64 gap = now - meter.lastTick;
        meter.lastTick = now;
        ++meter.ticks;
        meter.longest = std::max(meter.longest, gap);
        // A progress of exactly 82 gets " (verifying)" appended, so that span is reported apart
        // from the rest of its state.
        const QString stage = installer.stateFor(QStringLiteral("big"))
            + (installer.progressFor(QStringLiteral("big")) == 82 ? QStringLiteral(" (verifying)") : QString());
        meter.longestByState[stage] = std::max(meter.longestByState.value(stage), gap);
    });
    bool ok = false;
    QString result;
    // queueIdle ends the run: it keeps the outcome and stops the event loop started below.
    QObject::connect(&installer, &Installer::queueIdle, [&](bool allOk, const QString &message) {
        ok = allOk;
        result = message;
        QCoreApplication::quit();
    });

    QElapsedTimer total;
    total.start();
    // The meter clock starts just before the ticker, so lastTick = 0 matches the start.
    meter.clock.start();
    ticker.start();
    installer.enqueueInstall(QStringLiteral("big"));
    // Runs until the queueIdle handler quits the loop.
    QCoreApplication::exec();
    ticker.stop();
    const double seconds = double(total.nsecsElapsed()) / 1e9;

    std::printf("\nMain thread while %lld MiB are downloaded from nginx (HTTP), verified and installed:\n",
                bytes / 1048576);
    std::printf("  result: %s in %.2f s (%s), %d ticks of a 1 ms timer\n", qPrintable(result), seconds,
                ok ? "ok" : "FAILED", meter.ticks);
    // idleLongestGapMs runs its own 2-second loop here, after the install, as a baseline.
    std::printf("  longest gap between ticks: %.1f ms (aim: under 50 ms); the same timer idle for 2 s: %.1f ms\n",
                double(meter.longest) / 1e6, idleLongestGapMs(2000));
    for (auto it = meter.longestByState.cbegin(); it != meter.longestByState.cend(); ++it)
        std::printf("    during %-24s %.1f ms\n", qPrintable(it.key()), double(it.value()) / 1e6);
    // "yes" means no big.bar is left in the installer's download folder.
    std::printf("  downloaded file removed after the install: %s\n",
                QFile::exists(Installer::downloadDir() + QStringLiteral("/big.bar")) ? "no" : "yes");
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 mib = 512;
    int runs = 3;
    const QStringList args = app.arguments();
    // Options are read as flag and value; a flag in last place, with no value, is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--size-mib"))
            mib = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(i + 1).toInt();
    }

    QTemporaryDir files;
    const QString fileName = QStringLiteral("package.bar");
    const QString path = files.filePath(fileName);
    // 512 MiB gives 536870912 bytes.
    const qint64 bytes = mib * 1048576;
    if (!writeRandomFile(path, bytes)) {
        std::printf("cannot write %s\n", qPrintable(path));
        return 1;
    }
    benchDigest(path, mib, runs);
    QString digest;
    // The digest is computed again, since benchDigest does not return it; the catalog entry and
    // the installer's check need it.
    timeProgram(QStringLiteral("sha256sum"), {path}, &digest);
    const int status = benchStall(files.path(), fileName, digest, bytes);
    QFile::remove(path);
    return status;
}
