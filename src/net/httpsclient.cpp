/*
 * Runs requests on a worker thread created on first use and turns each one into a single
 * finished() on the owner's thread. start() fills in caPath, marks the client busy and queues
 * Worker::run; run takes the plain or the ranged path, unzips the body and emits done, which
 * onWorkerDone relays as finished after clearing busy. handOffRelease and handOffAcquire are
 * called in pairs at each crossing: start then run, run then onWorkerDone, and the destructor then
 * ~Worker.
 */
#include "net/httpsclient.h"

#include "diag/applog.h"
#include "platform/devicepaths.h"
#include "platform/threadhandoff.h"

#include <QMetaObject>
#include <QThread>

namespace {
constexpr int kThreadEndWaitMs = 5000;

const QString kBusyError = QStringLiteral("HTTPS client busy");
} // namespace

HttpsClient::HttpsClient(QObject *parent)
    : QObject(parent)
{
    // Queued cross-thread signals carry HttpHeaders, so the type is registered under both the
    // alias and the spelled-out map name.
    qRegisterMetaType<HttpHeaders>("QMap<QString,QString>");
    qRegisterMetaType<HttpHeaders>("HttpHeaders");
}

HttpsClient::~HttpsClient()
{
    if (!m_thread)
        return;
    // A stalled peer could hold the exchange for minutes: shut its sockets
    // down so that the worker returns, then let the thread end.
    m_worker->abortExchange();
    handOffRelease(m_worker); // the worker is deleted on its thread after quit()
    // quit() only takes effect once run() has returned to the worker's event loop, hence the abort
    // first.
    m_thread->quit();
    if (!m_thread->wait(kThreadEndWaitMs)) {
        // Everything that blocks on the network was broken off above; what
        // is left is bounded local work, and a thread object must not be
        // destroyed while its thread runs.
        appLog(QStringLiteral("WARN: https worker still busy at client shutdown, waiting"));
        m_thread->wait();
    }
}

QString HttpsClient::defaultCaBundlePath()
{
    const QString override = qEnvironmentVariable("KESTROVA_CA_BUNDLE");
    // An empty variable counts as unset.
    return override.isEmpty() ? assetPath(QStringLiteral("cacert.pem")) : override;
}

void HttpsClient::ensureWorker()
{
    if (m_thread)
        return;
    // The worker gets no parent because moveToThread refuses objects that have one; the thread is
    // parented to the client instead.
    m_worker = new Worker;
    m_thread = new QThread(this);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The worker lives on the other thread, so done reaches onWorkerDone queued on the client's
    // thread.
    connect(m_worker, &Worker::done, this, &HttpsClient::onWorkerDone);
    connect(m_worker, &Worker::progress, this, &HttpsClient::progress);
    m_thread->start();
}

void HttpsClient::start(const QVariantMap &request)
{
    // The refusal is emitted synchronously, so a slot on finished runs before start() returns.
    if (m_busy) {
        emit finished(0, QByteArray(), kBusyError, HttpHeaders());
        return;
    }
    ensureWorker();
    m_busy = true;
    QVariantMap copy = request;
    // Overwrites any caPath the caller put in the map.
    copy.insert(QStringLiteral("caPath"), defaultCaBundlePath());
    handOffRelease(m_worker);
    // run is invoked by name and queued, so it executes on the worker thread; copy travels as a
    // QVariantMap argument.
    QMetaObject::invokeMethod(m_worker, "run", Qt::QueuedConnection, Q_ARG(QVariantMap, copy));
}

void HttpsClient::get(const QString &url, const QStringList &headers, bool rangeAssemble)
{
    QVariantMap request{{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("url"), url},
                        {QStringLiteral("headers"), headers}};
    if (rangeAssemble)
        request.insert(QStringLiteral("rangeAssemble"), true);
    start(request);
}

void HttpsClient::postJson(const QString &url, const QByteArray &body, const QStringList &headers)
{
    start({{QStringLiteral("method"), QStringLiteral("POST")},
           {QStringLiteral("url"), url},
           {QStringLiteral("body"), body},
           {QStringLiteral("headers"), headers}});
}

void HttpsClient::download(const QString &url, const QString &path, const QByteArray &body, const QStringList &headers)
{
    start({{QStringLiteral("method"), body.isEmpty() ? QStringLiteral("GET") : QStringLiteral("POST")},
           {QStringLiteral("url"), url},
           {QStringLiteral("downloadPath"), path},
           {QStringLiteral("body"), body},
           {QStringLiteral("headers"), headers}});
}

void HttpsClient::upload(const QString &url, const QString &path, const QStringList &headers)
{
    start({{QStringLiteral("method"), QStringLiteral("POST")},
           {QStringLiteral("url"), url},
           {QStringLiteral("uploadPath"), path},
           {QStringLiteral("headers"), headers}});
}

void HttpsClient::onWorkerDone(int statusCode, const QByteArray &body, const QString &errorString,
                               const HttpHeaders &responseHeaders)
{
    handOffAcquire(m_worker);
    // Busy is cleared before the emit so that a slot on finished can start the next request
    // without being refused.
    m_busy = false;
    emit finished(statusCode, body, errorString, responseHeaders);
}

HttpsClient::Worker::~Worker()
{
    handOffAcquire(this);
}

void HttpsClient::Worker::run(const QVariantMap &request)
{
    handOffAcquire(this);
    SocketAbort::Scope abortScope(m_abort);
    int status = 0;
    QByteArray body;
    QString error;
    HttpHeaders headers;
    // Only a true rangeAssemble value takes the ranged path; get() omits the key otherwise.
    if (request.value(QStringLiteral("rangeAssemble")).toBool())
        doRangeAssemble(request, status, body, error, headers);
    else
        doRequest(request, status, body, error, headers);
    // Unzipping runs here on the worker thread for both paths, and leaves the body untouched when
    // error is already set.
    gunzipIfNeeded(body, error);
    handOffRelease(this);
    emit done(status, body, error, headers);
}
