// One download through HttpsClient into a file, for bench_netdownload:
//   bench_netdownload_fetch URL PATH
// Prints the seconds the transfer took (without process start-up); exits 0
// on a complete 200 answer.
#include "net/httpsclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL PATH\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    HttpsClient client;
    int exitCode = 1;
    QElapsedTimer transfer;
    QObject::connect(&client, &HttpsClient::finished, &app, [&](int status, const QByteArray &, const QString &error) {
        if (!error.isEmpty() || status != 200)
            std::fprintf(stderr, "fetch failed: %d %s\n", status, qPrintable(error));
        std::printf("%.6f\n", double(transfer.nsecsElapsed()) / 1e9);
        exitCode = error.isEmpty() && status == 200 ? 0 : 1;
        app.quit();
    });
    transfer.start();
    client.download(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    app.exec();
    return exitCode;
}
