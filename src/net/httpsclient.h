#pragma once

#include "net/socketabort.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <openssl/types.h>

class QThread;

// Response headers: lower-case name -> value of the last occurrence.
using HttpHeaders = QMap<QString, QString>;

// The object every service talks to the network through. One request at a
// time runs on a worker thread of its own; each accepted request ends in
// exactly one finished() on the owner's thread, a request started while busy
// is refused at once with "HTTPS client busy".
class HttpsClient : public QObject
{
    Q_OBJECT
public:
    class Worker;

    explicit HttpsClient(QObject *parent = nullptr);
    // Breaks off a running exchange (its sockets are shut down), then ends
    // the worker thread.
    ~HttpsClient() override;

    // Request map keys: method, url, headers (list of complete lines), body,
    // uploadPath, downloadPath, rangeAssemble. caPath is always replaced by
    // defaultCaBundlePath().
    void start(const QVariantMap &request);
    void get(const QString &url, const QStringList &headers = {}, bool rangeAssemble = false);
    // Adds no content type: pass a "Content-Type: ..." line in headers.
    void postJson(const QString &url, const QByteArray &body, const QStringList &headers = {});
    // POST when body is not empty, else GET; a 2xx body goes to path.
    void download(const QString &url, const QString &path, const QByteArray &body = {},
                  const QStringList &headers = {});
    void upload(const QString &url, const QString &path, const QStringList &headers = {});

    bool busy() const { return m_busy; }

    // KESTROVA_CA_BUNDLE when set, else the packaged cacert.pem.
    static QString defaultCaBundlePath();

signals:
    void finished(int statusCode, const QByteArray &body, const QString &errorString,
                  const HttpHeaders &responseHeaders);
    // phase: "up" while a file is uploaded, "down" while a body goes to a
    // file or is assembled by ranges; total is -1 when unknown.
    void progress(qint64 done, qint64 total, const QString &phase);

private slots:
    void onWorkerDone(int statusCode, const QByteArray &body, const QString &errorString,
                      const HttpHeaders &responseHeaders);

private:
    void ensureWorker();

    Worker *m_worker = nullptr;
    QThread *m_thread = nullptr;
    bool m_busy = false;
};

// The exchange engine. doRequest and doRangeAssemble run on the calling
// thread and block it; the static pieces need no object state and are
// callable on their own.
class HttpsClient::Worker : public QObject
{
    Q_OBJECT
public:
    ~Worker() override;

    // One exchange including redirects. status is 0 until a status line was
    // parsed; error is empty on success.
    void doRequest(const QVariantMap &request, int &status, QByteArray &body, QString &error,
                   HttpHeaders &headers);
    // doRequest, then completes a body cut short with range requests.
    // Works on in-memory bodies only: a map with downloadPath is refused.
    void doRangeAssemble(const QVariantMap &request, int &status, QByteArray &body, QString &error,
                         HttpHeaders &headers);
    // Any thread: shuts down the sockets of the running exchange and of any
    // later one, so that run() returns promptly. Not undone.
    void abortExchange() { m_abort.abort(); }

    // Outputs are written only on success.
    static bool splitHttpUrl(const QString &url, QString &host, int &port, QString &path, bool &isHttps,
                             QString &error);
    // The response head without its blank line.
    static void parseHead(const QByteArray &head, int &status, HttpHeaders &headers);
    // Removes up to four gzip layers (bodies starting 1F 8B); on failure the
    // body stays as received and error says why. No-op when error is set.
    static void gunzipIfNeeded(QByteArray &body, QString &error);
    // One layer. A few hundred bytes of nested gzip can claim gigabytes, so
    // output beyond maxOutputBytes fails the layer like broken data.
    static constexpr qsizetype kMaxInflatedBytes = 512 * 1024 * 1024;
    static bool inflateGzip(const QByteArray &input, QByteArray &output, QString &error,
                            qsizetype maxOutputBytes = kMaxInflatedBytes);
    static bool parseContentRange(const QString &value, qint64 &start, qint64 &end, qint64 &total);

    // Socket I/O with the ready-waits (ssl may be null for plain TCP).
    static int ioRead(SSL *ssl, int fd, char *buffer, int size);
    static bool ioWriteAll(SSL *ssl, int fd, const char *data, qint64 length);
    // poll() result: >0 ready, 0 time-out, <0 error.
    static int waitFd(int fd, bool forRead, int seconds);
    static bool isRetryErrno(int errorNumber);
    // Sends the TLS close notification, frees ssl and ctx, closes fd.
    static void teardown(SSL *ssl, SSL_CTX *ctx, int fd);

public slots:
    void run(const QVariantMap &request);

signals:
    void done(int statusCode, const QByteArray &body, const QString &errorString,
              const HttpHeaders &responseHeaders);
    void progress(qint64 done, qint64 total, const QString &phase);

private:
    SocketAbort m_abort;
};
