// Downloads 64 MiB and 512 MiB files from a local nginx into a file, over
// HTTP and HTTPS, once through HttpsClient (bench_netdownload_fetch, a
// process of its own, so that its time and peak RSS compare with curl's)
// and once with `curl -o`, and prints the times, the ratios engine/curl and
// the peak RSS of each.
//
//   bench_netdownload [--sizes 64,512] [--runs 3]
#include "nginxpeer.h"
#include "testca.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// The environment handed to posix_spawnp. It reflects qputenv, so children see the variables set
// in main.
extern char **environ;

namespace {
// ok is set only when the child was spawned, reaped, and exited with status 0.
struct Run
{
    bool ok = false;
    double seconds = 0;
    long peakRssKiB = 0;
    QByteArray output;
};

// Runs a command under GNU time, timing it from spawn to exit; its standard
// output is kept in outputPath. The peak RSS comes from time, which forks
// the command from its own small process: a child spawned straight from
// here would count this process's pages as its own high-water mark.
Run timeChild(const QStringList &command, const QString &outputPath)
{
    const QString rssPath = outputPath + QStringLiteral(".rss");
    // storage owns every argument string; args is filled only once storage is complete, so its
    // pointers stay valid through the spawn.
    std::vector<QByteArray> storage{"/usr/bin/time", "-f", "%M", "-o", rssPath.toLocal8Bit()};
    std::vector<char *> args;
    for (const QString &part : command)
        storage.push_back(part.toLocal8Bit());
    for (QByteArray &part : storage)
        args.push_back(part.data());
    args.push_back(nullptr);
    Run run;
    QElapsedTimer timer;
    timer.start();
    const QByteArray output = outputPath.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to outputPath, truncated first, so each run starts with an
    // empty file.
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn or wait leaves ok false and every figure at zero.
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return run;
    // Wall time from spawn until the child is reaped.
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile rss(rssPath);
    if (rss.open(QIODevice::ReadOnly))
        run.peakRssKiB = rss.readAll().trimmed().split('\n').last().toLong();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    QFile printed(outputPath);
    if (printed.open(QIODevice::ReadOnly))
        run.output = printed.readAll().trimmed();
    return run;
}

bool writeRandomFile(const QString &path, qint64 mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1024 * 1024, '\0');
    // Fixed seed: every call yields the same bytes, so a smaller size is the start of a larger
    // one.
    QRandomGenerator random(42);
    for (qint64 i = 0; i < mebibytes; ++i) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Upper middle value for an even count.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QList<int> sizes{64, 512};
    int runs = 3;
    // Arguments are taken in pairs, so any unrecognised flag also skips the word after it. --runs
    // is raised to at least 1, and a size that is not a number becomes 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const QByteArray &size : QByteArray(argv[i + 1]).split(','))
                sizes << size.toInt();
        } else if (qstrcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, atoi(argv[i + 1]));
        }
    }
    QCoreApplication app(argc, argv);
    // The fetcher is expected next to this program.
    const QString fetcher = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_netdownload_fetch");

    QTemporaryDir work;
    const QString docs = work.filePath("docs");
    const QString out = work.filePath("out");
    QDir().mkpath(docs);
    QDir().mkpath(out);
    // The engine logs into its device root: keep that inside the scratch folder.
    qputenv("KESTROVA_DEVICE_ROOT", work.filePath("device").toLocal8Bit());

    TestCa ca;
    // Valid for both "localhost" and 127.0.0.1.
    const TestCa::ServerCert cert = ca.issue({"localhost"}, {"127.0.0.1"});
    if (cert.certPath.isEmpty()) {
        std::fprintf(stderr, "cannot make certificates: %s\n", qPrintable(ca.errorString()));
        return 1;
    }
    // Inherited by the fetcher child, so HttpsClient accepts the certificate nginx presents.
    qputenv("KESTROVA_CA_BUNDLE", ca.certPath().toLocal8Bit());
    NginxPeer nginx(docs);
    nginx.setTls(cert.certPath, cert.keyPath);
    if (!nginx.start()) {
        std::fprintf(stderr, "cannot start nginx: %s\n", qPrintable(nginx.errorString()));
        return 1;
    }

    std::printf("%-9s %-6s %10s %10s %7s %12s %13s %13s\n", "size", "scheme", "engine s", "curl s", "ratio",
                "transfer s", "engine RSS", "curl RSS");
    bool allOk = true;
    for (int mib : sizes) {
        const QString name = QStringLiteral("file%1.bin").arg(mib);
        if (!writeRandomFile(docs + '/' + name, mib)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        // HTTP, then HTTPS, for each size.
        for (const bool https : {false, true}) {
            const QString url = https ? nginx.httpsUrl('/' + name) : nginx.httpUrl('/' + name);
            const QString target = out + '/' + name;
            const QString printed = work.filePath("stdout.txt");
            std::vector<double> engineTimes;
            std::vector<double> transferTimes;
            std::vector<double> curlTimes;
            long engineRss = 0;
            long curlRss = 0;
            for (int run = 0; run < runs; ++run) {
                const Run engine = timeChild({fetcher, url, target}, printed);
                // Complete means exit 0 and the exact size: 64 MiB is 67108864 bytes.
                const bool engineComplete = engine.ok && QFileInfo(target).size() == qint64(mib) * 1024 * 1024;
                // Removing the target first means curl writes a new file, and its size check
                // cannot see the engine's copy.
                QFile::remove(target);
                const Run curl =
                    timeChild({"curl", "-sS", "--fail", "--cacert", ca.certPath(), "-o", target, url}, printed);
                const bool curlComplete = curl.ok && QFileInfo(target).size() == qint64(mib) * 1024 * 1024;
                QFile::remove(target);
                // If either download fails, the run is dropped for both, so the medians always
                // pair engine and curl over the same runs.
                if (!engineComplete || !curlComplete) {
                    std::fprintf(stderr, "%s: a download failed (engine %d, curl %d)\n", qPrintable(url),
                                 engineComplete, curlComplete);
                    allOk = false;
                    continue;
                }
                engineTimes.push_back(engine.seconds);
                // The fetcher prints its transfer seconds on stdout, which timeChild kept in
                // output.
                transferTimes.push_back(engine.output.toDouble());
                curlTimes.push_back(curl.seconds);
                // RSS is the maximum over the runs, not a median.
                engineRss = std::max(engineRss, engine.peakRssKiB);
                curlRss = std::max(curlRss, curl.peakRssKiB);
            }
            // A row is printed only if at least one run succeeded for both.
            if (engineTimes.empty())
                continue;
            const double engineSeconds = median(engineTimes);
            const double curlSeconds = median(curlTimes);
            std::printf("%5d MiB %-6s %10.3f %10.3f %7.2f %12.3f %9.1f MiB %9.1f MiB\n", mib, https ? "https" : "http",
                        engineSeconds, curlSeconds, engineSeconds / curlSeconds, median(transferTimes),
                        engineRss / 1024.0, curlRss / 1024.0);
            std::fflush(stdout);
        }
        // The source file is deleted before the next size is written, so only one served file
        // exists at a time.
        QFile::remove(docs + '/' + name);
    }
    std::printf("median of %d runs each. engine s: HttpsClient::download in a process of its own (network code\n"
                "and Qt Core), from spawn to exit like curl s;\n"
                "ratio = engine s / curl s; transfer s: the download alone inside that process;\n"
                "RSS: peak resident set of the process (GNU time).\n",
                runs);
    return allOk ? 0 : 1;
}
