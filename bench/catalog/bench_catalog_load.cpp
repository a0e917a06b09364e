// Catalog load cost against the bare JSON parse of the same bytes, and the
// median search time over the loaded model.
#include "catalogfixture.h"

#include "catalog/asciitext.h"
#include "catalog/catalog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// CPU time of this thread: other work on the machine does not skew the ratio.
double threadCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
double medianMs(int runs, F work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        work();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int appCount = argc > 1 ? atoi(argv[1]) : 5000;
    const QByteArray bytes = makeCatalogJson(appCount);

    const double parseMs = medianMs(9, [&] {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (doc.isNull())
            std::abort();
    });

    // A fresh model each run; the previous one is freed outside the timing,
    // as freeing it is not load work.
    std::unique_ptr<Catalog> catalogPtr;
    std::vector<double> loadTimes;
    for (int run = 0; run < 9; ++run) {
        catalogPtr.reset();
        const double start = threadCpuMs();
        auto fresh = std::make_unique<Catalog>();
        QVariantMap document;
        if (!parseSanitizedCatalog(bytes, &document))
            std::abort();
        fresh->applyCatalog(document);
        loadTimes.push_back(threadCpuMs() - start);
        catalogPtr = std::move(fresh);
    }
    std::sort(loadTimes.begin(), loadTimes.end());
    const double loadMs = loadTimes[loadTimes.size() / 2];
    const Catalog &catalog = *catalogPtr;

    const char *queries[] = {"maps", "cafe", "com.example.app49", "zzz-none", "pro", "games", "app-4999", "radio"};
    std::vector<double> searchTimes;
    for (int round = 0; round < 5; ++round) {
        for (const char *q : queries) {
            const double start = threadCpuMs();
            volatile int hits = catalog.search(QString::fromLatin1(q)).size();
            (void)hits;
            searchTimes.push_back(threadCpuMs() - start);
        }
    }
    std::sort(searchTimes.begin(), searchTimes.end());

    std::printf("catalog: %d apps, %.1f KiB of JSON (thread CPU times)\n", catalog.appCount(), bytes.size() / 1024.0);
    std::printf("bare QJsonDocument parse : %8.2f ms (median of 9)\n", parseMs);
    std::printf("full load (parse, sanitise, apply): %8.2f ms (median of 9)\n", loadMs);
    std::printf("ratio load/parse         : %8.2f (goal <= 3)\n", loadMs / parseMs);
    std::printf("median search            : %8.3f ms (goal < 2)\n", searchTimes[searchTimes.size() / 2]);
    return 0;
}
