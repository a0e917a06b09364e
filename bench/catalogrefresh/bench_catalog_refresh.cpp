// Time from refresh() to catalogChanged() for a 5,000-app catalog served by
// the development store, plain and gzip, beside curl fetching the same bytes.
#include "catalogfixture.h"

#include "catalog/catalog.h"
#include "net/httpsclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const int kRuns = 7;

// Takes a copy, so the caller's vector stays unsorted; with an even count it returns the upper of
// the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One running development store and the JSON object it writes to its port file.
struct Store
{
    QProcess process;
    QJsonObject ports;
};

// Starts the store and polls its port file every 100 ms, up to 600 times (about 60 s). It returns
// true with the ports parsed as soon as the file has any content, and false if it never does.
bool startStore(Store &store, const QString &dataDir, const QString &storeDir, bool gzip)
{
    const QString portFile = dataDir + "/ports.json";
    QStringList args{"--data-dir", dataDir, "--store", storeDir, "--port-file", portFile, "--quiet"};
    if (gzip)
        args << "--catalog-gzip";
    // The program path is a compile-time macro.
    store.process.start(QStringLiteral(KESTROVA_DEVSTORE_PATH), args);
    for (int i = 0; i < 600; ++i) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
            store.ports = QJsonDocument::fromJson(f.readAll()).object();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// A fresh Catalog per run, so no earlier result is reused. A nested event loop runs until
// catalogChanged fires, and the wall time from refresh() to that signal is returned.
double refreshMs()
{
    Catalog catalog;
    QEventLoop loop;
    QObject::connect(&catalog, &Catalog::catalogChanged, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    catalog.refresh();
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    // A wrong count is only reported, and the time is still returned.
    if (catalog.appCount() != 5000)
        std::fprintf(stderr, "unexpected app count %d (%s)\n", catalog.appCount(), qPrintable(catalog.error()));
    return ms;
}

// The same request through the store's own client, without the model work.
double clientFetchMs(const QString &url)
{
    HttpsClient client;
    QEventLoop loop;
    QObject::connect(&client, &HttpsClient::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    // Asks for gzip in both passes, so this figure does not follow the store's mode.
    client.get(url, {"Accept: application/json", "Accept-Encoding: gzip"}, true);
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

// Wall time of one curl process, start-up included, waiting at most 60 s; the exit status is not
// looked at.
double curlMs(const QString &url, const QString &ca, bool gzip)
{
    QStringList args{"-s", "-o", "/dev/null", "--cacert", ca, "-H", "Accept: application/json"};
    if (gzip)
        args << "--compressed";
    args << url;
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start("curl", args);
    curl.waitForFinished(60000);
    return t.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString storeDir = work.path() + "/store";
    QDir().mkpath(storeDir);
    const QByteArray catalog = makeCatalogJson(5000);
    QFile out(storeDir + "/catalog.json");
    if (!out.open(QIODevice::WriteOnly) || out.write(catalog) != catalog.size())
        return 1;
    out.close();
    // Both sides sign with one key made for this run.
    qputenv("KESTROVA_SIGNING_KEY", QByteArray::number(QRandomGenerator::global()->generate64(), 16).repeated(4).left(64));
    qputenv("KESTROVA_HOME", (work.path() + "/home").toLocal8Bit());
    qputenv("KESTROVA_DEVICE_ROOT", (work.path() + "/root").toLocal8Bit());

    std::printf("catalog: 5000 apps, %.1f KiB; median of %d runs (wall time)\n", catalog.size() / 1024.0, kRuns);
    // Two passes, plain then gzip, each with its own data folder and its own store process.
    for (bool gzip : {false, true}) {
        Store store;
        const QString dataDir = work.path() + (gzip ? "/data-gz" : "/data");
        QDir().mkpath(dataDir);
        if (!startStore(store, dataDir, storeDir, gzip)) {
            std::fprintf(stderr, "kestrova-devstore did not start\n");
            return 1;
        }
        const QString origin = store.ports.value("https_origin").toString();
        const QString ca = store.ports.value("ca_file").toString();
        // Set only after the store reports its origin and CA file; the Catalog and the clients in
        // this process read them for the runs below.
        qputenv("KESTROVA_API_BASE_URL", origin.toUtf8());
        qputenv("KESTROVA_CA_BUNDLE", ca.toLocal8Bit());

        std::vector<double> kestrova, fetch, curl;
        for (int i = 0; i < kRuns; ++i) {
            kestrova.push_back(refreshMs());
            fetch.push_back(clientFetchMs(origin + "/catalog/apps.json"));
            curl.push_back(curlMs(origin + "/catalog/apps.json", ca, gzip));
        }
        const double k = median(kestrova), f = median(fetch), c = median(curl);
        std::printf("%-5s refresh()->catalogChanged %7.1f ms | client fetch alone %7.1f ms | curl %7.1f ms"
                    " | ratio refresh/curl %.2f\n",
                    gzip ? "gzip" : "plain", k, f, c, k / c);
        // Stops this pass's store before the next one starts on its own data folder.
        store.process.terminate();
        store.process.waitForFinished(5000);
    }
    return 0;
}
