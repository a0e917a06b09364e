// kestrova-devstore: the development store server. See README.md ("Development store").
#include "loopback.h"
#include "options.h"
#include "samplestore.h"
#include "storeserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {
// Every startup failure in main exits with status 2, while a help request exits with 0.
int fail(const QString &message)
{
    std::fprintf(stderr, "kestrova-devstore: %s\n", qPrintable(message));
    return 2;
}

// This is called only after bind, so the ports are the ones actually in use even when 0 asked for
// a free one. Paths are made absolute so a reader in another working directory can use them.
// QSaveFile ensures readers see either no file or the complete JSON.
bool writePortFile(const QString &path, const StoreServer &server, const TlsFiles &tls, const StoreContext &context,
                   const QString &issuesDir)
{
    const QJsonObject info{{QStringLiteral("https_origin"), server.httpsOrigin()},
                           {QStringLiteral("http_origin"), server.httpOrigin()},
                           {QStringLiteral("https_port"), server.httpsPort()},
                           {QStringLiteral("http_port"), server.httpPort()},
                           {QStringLiteral("ca_file"), QFileInfo(tls.caCert).absoluteFilePath()},
                           {QStringLiteral("store_dir"), QFileInfo(context.storeDir).absoluteFilePath()},
                           {QStringLiteral("issues_dir"), QFileInfo(issuesDir).absoluteFilePath()},
                           {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(info).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
} // namespace

int main(int argc, char **argv)
{
    // SIGINT and SIGTERM are taken by one waiting thread, not by whichever
    // server thread they would hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before QCoreApplication and any server thread exist, because new threads
    // inherit it; that lets the sigwait thread below receive these signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE stops a client that closes its connection mid-response from ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    StoreContext context;
    QString error;
    QString help;
    if (!parseDevstoreOptions(app.arguments(), &context.options, &error, &help))
        return fail(error);
    if (!help.isEmpty()) {
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    const QString address = loopbackBindAddress(context.options.listenHost);
    if (address.isEmpty())
        return fail(QStringLiteral("refusing to listen on %1: the development store listens on loopback only")
                        .arg(context.options.listenHost));

    // The fault options are gathered once here, so every route applies the same cut, range and
    // trickle settings.
    context.faults = TransferFaults{context.options.cutAfterBytes, context.options.ignoreRange,
                                    context.options.trickleDelayMs, context.options.trickleBytes};
    const QString dataDir = context.options.dataDir;
    // Without --store, the store lives inside the data directory, next to issues and tls.
    context.storeDir = context.options.storeDir.isEmpty() ? dataDir + QStringLiteral("/store") : context.options.storeDir;
    const QString issuesDir = dataDir + QStringLiteral("/issues");
    TlsFiles tls;
    // mkpath also creates the data directory itself when it does not exist yet.
    if (!QDir().mkpath(issuesDir))
        return fail(QStringLiteral("cannot create %1").arg(issuesDir));
    if (!ensureTlsFiles(dataDir + QStringLiteral("/tls"), &tls, &error) || !ensureSampleStore(context.storeDir, &error))
        return fail(error);
    IssueStore issues(issuesDir);
    // context holds a plain pointer to issues, which lives on main's stack until main returns.
    context.issues = &issues;

    StoreServer server(context, tls);
    if (!server.bind(address, &error))
        return fail(error);
    // The port file is optional, but once requested, failing to write it ends startup with status
    // 2.
    if (!context.options.portFile.isEmpty() && !writePortFile(context.options.portFile, server, tls, context, issuesDir))
        return fail(QStringLiteral("cannot write %1").arg(context.options.portFile));
    std::printf("kestrova-devstore: API server  %s\n"
                "kestrova-devstore: fallback    %s\n"
                "kestrova-devstore: CA          %s\n"
                "kestrova-devstore: store       %s\n",
                qPrintable(server.httpsOrigin()), qPrintable(server.httpOrigin()),
                qPrintable(QFileInfo(tls.caCert).absoluteFilePath()),
                qPrintable(QFileInfo(context.storeDir).absoluteFilePath()));
    // Without this flush, stdout on a pipe stays buffered, and a parent process waiting for these
    // lines would not see them.
    std::fflush(stdout);

    // The detached thread captures server by reference. sigwait blocks until SIGINT or SIGTERM
    // arrives, and the signal number it returns is not used.
    std::thread([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    }).detach();
    server.run();
    return 0;
}
