// A full installed-app scan of a device root with 300 /apps folders and 100
// package files in /var/android, beside the floor of its method: a plain
// shell loop running `unzip -p` once per package file. Also measures the
// longest stretch the scan keeps the event loop from running.
#include "installed/installedapps.h"

#include "barfixture.h"
#include "testdeviceroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
const int kAppsFolders = 300;
const int kPackageFiles = 100;
const int kRounds = 5;

bool buildDeviceRoot(const TestDeviceRoot &root)
{
    for (int i = 0; i < kAppsFolders; ++i) {
        const QString id = QString("com.bench.app%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString folder = id + ".gYABgBench" + QString::number(i);
        if (!root.writeFile("/apps/" + folder + "/META-INF/MANIFEST.MF",
                            barManifest(id, "1.0.0." + QString::number(i), "gYABgBench" + QString::number(i))))
            return false;
    }
    // Half the package files belong to installed apps, half are leftovers.
    for (int i = 0; i < kPackageFiles; ++i) {
        const int n = i % 2 == 0 ? i : kAppsFolders + i;
        const QString id = QString("com.bench.app%1").arg(n, 3, 10, QLatin1Char('0'));
        const QByteArray payload(64 * 1024, char('a' + i % 26));
        if (!makeBar(root.path(QString("/var/android/p%1.bar").arg(i, 3, 10, QLatin1Char('0'))),
                     barManifest(id, "1.0.1." + QString::number(n), "gYABgBench" + QString::number(n)),
                     {{"native/app.so", payload}, {"native/bar-descriptor.xml", "<application/>"}}))
            return false;
    }
    return true;
}

// The floor: one `unzip -p` per package file from a plain shell loop, its
// output read by this process like the scan reads each manifest.
qint64 shellLoopMs(const QString &varAndroid)
{
    QElapsedTimer clock;
    clock.start();
    QProcess sh;
    sh.start("/bin/sh", {"-c", "for f in \"$1\"/*.bar; do unzip -p \"$f\" META-INF/MANIFEST.MF; done", "sh", varAndroid});
    sh.waitForFinished(-1);
    sh.readAllStandardOutput();
    return clock.elapsed();
}

struct ScanRun
{
    qint64 ms = 0;
    qint64 longestStretchMs = 0;
    int installed = 0;
};

ScanRun scanOnce(InstalledApps *apps)
{
    // A 1 ms timer can only fire when the scan lets events run; the widest
    // gap between its ticks is the longest stretch without event processing.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    clock.start();
    apps->refresh();
    ScanRun run;
    run.ms = clock.elapsed();
    run.longestStretchMs = std::max(longest, run.ms - lastTick);
    run.installed = apps->installedCount();
    return run;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestDeviceRoot root;
    if (!root.isValid() || !buildDeviceRoot(root)) {
        std::fprintf(stderr, "could not build the device root\n");
        return 1;
    }
    // The scan's notes go to the debug output; keep the figures readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });

    InstalledApps apps;
    const QString varAndroid = root.path("/var/android");
    shellLoopMs(varAndroid); // warm the page cache for both sides
    scanOnce(&apps);

    QList<qint64> scanTimes, shellTimes;
    qint64 longestStretch = 0;
    int installed = 0;
    for (int round = 0; round < kRounds; ++round) {
        shellTimes << shellLoopMs(varAndroid);
        const ScanRun run = scanOnce(&apps);
        scanTimes << run.ms;
        longestStretch = std::max(longestStretch, run.longestStretchMs);
        installed = run.installed;
    }
    std::sort(scanTimes.begin(), scanTimes.end());
    std::sort(shellTimes.begin(), shellTimes.end());
    const qint64 scanMs = scanTimes.at(kRounds / 2);
    const qint64 shellMs = shellTimes.at(kRounds / 2);

    std::printf("installed-app scan: %d /apps folders, %d package files in /var/android, %d installed found\n",
                kAppsFolders, kPackageFiles, installed);
    std::printf("scan (median of %d):                 %lld ms\n", kRounds, static_cast<long long>(scanMs));
    std::printf("shell loop of unzip -p (median of %d): %lld ms\n", kRounds, static_cast<long long>(shellMs));
    std::printf("ratio scan / shell loop:             %.2f (aim <= 1.30)\n",
                shellMs > 0 ? double(scanMs) / double(shellMs) : 0.0);
    std::printf("longest stretch without events:      %lld ms (aim <= 250)\n", static_cast<long long>(longestStretch));
    return 0;
}
