/*
 * Carries out an HTTP or HTTPS request for HttpsClient::Worker and follows redirects. doRequest
 * turns the request map into RequestParts and then loops: it splits the URL into a Target and runs
 * exchangeOnce on a new connection. For a redirect with a Location, it resolves the next URL and
 * may turn the request into a GET. exchangeOnce opens any upload file, connects through
 * socks10808_tcp_connect, starts TLS for https and sends the head and body. It then reads the
 * response head and the body, into memory or, for a 2xx download, into a file. Upload and download
 * progress both pass through one throttle per request before being emitted.
 */
#include "diag/applog.h"
#include "net/bodyreader.h"
#include "net/bodysink.h"
#include "net/httpsclient.h"
#include "net/numbertext.h"
#include "net/progressthrottle.h"
#include "net/requesthead.h"
#include "net/responsehead.h"
#include "net/socks10808.h"
#include "net/tlssession.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// The counter is decremented before it is tested, so at most five redirects are followed and a
// sixth redirect response fails with "Too many redirects".
constexpr int kRedirectAllowance = 6;
constexpr int kUploadReadSize = 32768;

using PhaseProgressFn = std::function<void(qint64 done, qint64 total, const QString &phase)>;

struct RequestParts
{
    QString method;
    QString url;
    QStringList headers;
    QByteArray body;
    QString uploadPath;
    QString downloadPath;
    QString caPath;
};

struct Target
{
    QString host;
    int port = 0;
    QString path;
    bool isHttps = false;
};

// The socket and TLS session of one pass; closed on every way out.
struct Connection
{
    int fd = -1;
    SSL *ssl = nullptr;
    SSL_CTX *ctx = nullptr;

    ~Connection() { close(); }
    void close()
    {
        // teardown runs only for an opened socket; the fields are then reset, so a second close,
        // such as the destructor after an explicit close, does nothing.
        if (fd >= 0)
            HttpsClient::Worker::teardown(ssl, ctx, fd);
        fd = -1;
        ssl = nullptr;
        ctx = nullptr;
    }
    int read(char *buffer, int size) { return HttpsClient::Worker::ioRead(ssl, fd, buffer, size); }
    bool writeAll(const char *data, qint64 size) { return HttpsClient::Worker::ioWriteAll(ssl, fd, data, size); }
};

RequestParts requestParts(const QVariantMap &request)
{
    RequestParts parts;
    parts.method = request.value(QStringLiteral("method")).toString();
    // A request with no method is sent as POST.
    if (parts.method.isEmpty())
        parts.method = QStringLiteral("POST");
    parts.url = request.value(QStringLiteral("url")).toString();
    parts.headers = request.value(QStringLiteral("headers")).toStringList();
    parts.body = request.value(QStringLiteral("body")).toByteArray();
    parts.uploadPath = request.value(QStringLiteral("uploadPath")).toString();
    parts.downloadPath = request.value(QStringLiteral("downloadPath")).toString();
    parts.caPath = request.value(QStringLiteral("caPath")).toString();
    return parts;
}

bool isRedirectStatus(int status)
{
    // Only these statuses are treated as redirects; any other 3xx response is returned as it is.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool connectTo(const Target &target, const QString &caPath, Connection &connection, QString &error)
{
    // reason receives the connector's own message, if it gives one; otherwise a generic message
    // names the host and port.
    char reason[256] = "";
    connection.fd = socks10808_tcp_connect(target.host.toUtf8().constData(), target.port, reason, sizeof reason);
    if (connection.fd < 0) {
        error = proxyErrorPrefix()
                + (reason[0] ? QString::fromUtf8(reason)
                             : QStringLiteral("TCP connect failed to %1:%2").arg(target.host, QString::number(target.port)));
        appLog(QStringLiteral("https connect fail %1:%2 %3").arg(target.host, QString::number(target.port), error));
        return false;
    }
    appLog(QStringLiteral("https connect %1:%2 socks=%3")
               .arg(target.host, QString::number(target.port), QString::number(socks10808_is_up())));
    // Nagle's algorithm is turned off, so small writes such as the request head are sent without
    // delay.
    const int noDelay = 1;
    ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (target.isHttps && !startTls(connection.fd, target.host, caPath, connection.ssl, connection.ctx, error)) {
        // fd is set to -1, so the Connection's close() skips teardown for this socket.
        connection.fd = -1;
        return false;
    }
    return true;
}

bool sendRequest(const Target &target, const RequestParts &parts, QFile &upload, qint64 bodyLength,
                 Connection &connection, const PhaseProgressFn &progress, QString &error)
{
    const QByteArray head = buildRequestHead(parts.method, target.host, target.path, parts.headers, bodyLength);
    if (!connection.writeAll(head.constData(), head.size())) {
        error = QStringLiteral("write (head) failed");
        return false;
    }
    // Without an upload file, the in-memory body, if there is one, is sent in a single write.
    if (!upload.isOpen()) {
        if (!parts.body.isEmpty() && !connection.writeAll(parts.body.constData(), parts.body.size())) {
            error = QStringLiteral("write (body) failed");
            return false;
        }
        return true;
    }
    const QString up = QStringLiteral("up");
    // Upload progress starts at zero and is reported again after each piece of up to 32768 bytes.
    progress(0, bodyLength, up);
    char chunk[kUploadReadSize];
    qint64 sent = 0;
    for (;;) {
        const qint64 n = upload.read(chunk, kUploadReadSize);
        if (n <= 0)
            break;
        if (!connection.writeAll(chunk, n)) {
            error = QStringLiteral("write (upload) failed");
            return false;
        }
        sent += n;
        progress(sent, bodyLength, up);
    }
    upload.close();
    return true;
}

// One request and its response on a new connection (one pass of the
// redirect loop). False with error set when the exchange failed.
bool exchangeOnce(const Target &target, const RequestParts &parts, int &status, QByteArray &body, QString &error,
                  HttpHeaders &headers, const PhaseProgressFn &progress)
{
    // The upload file is opened before connecting, so an unreadable file fails without any network
    // traffic, and its size becomes the body length.
    QFile upload;
    qint64 bodyLength = parts.body.size();
    if (!parts.uploadPath.isEmpty()) {
        upload.setFileName(parts.uploadPath);
        if (!upload.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Cannot open %1").arg(parts.uploadPath);
            return false;
        }
        bodyLength = upload.size();
    }
    // The output parameters are reset on every pass, so after a redirect they describe only the
    // last response.
    body.clear();
    headers.clear();
    status = 0;

    Connection connection;
    if (!connectTo(target, parts.caPath, connection, error))
        return false;
    if (!sendRequest(target, parts, upload, bodyLength, connection, progress, error))
        return false;

    const ReadFn read = [&connection](char *buffer, int size) { return connection.read(buffer, size); };
    QByteArray head;
    QByteArray leftover;
    if (!readResponseHead(read, head, leftover, error))
        return false;
    HttpsClient::Worker::parseHead(head, status, headers);
    // HEAD, 204 and 304 responses carry no body, so reading stops after the head.
    if (parts.method == QLatin1String("HEAD") || status == 204 || status == 304)
        return true;

    // When a response is chunked, its content-length is not used, since the chunked branch ignores
    // length.
    const bool chunked = headers.value(QStringLiteral("transfer-encoding")).toLower().contains(QLatin1String("chunked"));
    qint64 length = -1;
    // A content-length that does not parse counts as 0, so only the leftover is kept; with no such
    // header, length stays -1 and the body runs until the connection ends.
    if (headers.contains(QStringLiteral("content-length"))
        && !parseDecimal64(headers.value(QStringLiteral("content-length")).toUtf8(), length))
        length = 0;

    MemorySink memory(body);
    std::unique_ptr<FileSink> file;
    BodySink *sink = &memory;
    ProgressFn bodyProgress;
    // Only a 2xx response goes to the download file; an error page or a redirect body stays in
    // memory, and the file is not opened for it.
    if (!parts.downloadPath.isEmpty() && status >= 200 && status <= 299) {
        file = std::make_unique<FileSink>(parts.downloadPath);
        if (!file->open()) {
            error = QStringLiteral("Cannot write %1").arg(parts.downloadPath);
            return false;
        }
        sink = file.get();
        const QString down = QStringLiteral("down");
        // Captures progress by reference; it lives in doRequest for the whole call.
        bodyProgress = [&progress, down](qint64 done, qint64 total) { progress(done, total, down); };
    } else {
        appLog(QStringLiteral("https resp %1%2 status=%3 cl=%4 te=%5 leftover=%6")
                   .arg(target.host, target.path, QString::number(status),
                        length >= 0 ? QString::number(length) : QStringLiteral("-"),
                        chunked ? QStringLiteral("chunked") : QStringLiteral("-"), QString::number(leftover.size())));
    }

    bool ok = chunked ? readChunkedBody(leftover, read, *sink, error)
                      : readLengthBody(leftover, length, read, *sink, bodyProgress, error);
    // The connection is closed before the file is finished, so the socket is released even when
    // the flush fails.
    connection.close();
    if (ok && file)
        ok = file->finish();
    if (!ok) {
        // A failed download deletes the partial file.
        if (file)
            file->discard();
        // A failed sink write or flush sets no message, so a generic one is used.
        if (error.isEmpty())
            error = QStringLiteral("Error writing response body");
        return false;
    }
    return true;
}
} // namespace

void HttpsClient::Worker::doRequest(const QVariantMap &request, int &status, QByteArray &body, QString &error,
                                    HttpHeaders &headers)
{
    status = 0;
    body.clear();
    error.clear();
    headers.clear();
    RequestParts parts = requestParts(request);
    // A missing upload file fails before the network is initialised.
    if (!parts.uploadPath.isEmpty() && !QFileInfo::exists(parts.uploadPath)) {
        error = QStringLiteral("Cannot open %1").arg(parts.uploadPath);
        return;
    }
    initNetworkOnce();
    ProgressThrottle throttle;
    // Every progress report passes through the throttle, whose state spans all passes of the
    // redirect loop.
    const PhaseProgressFn progress = [this, &throttle](qint64 done, qint64 total, const QString &phase) {
        if (throttle.shouldReport(done, total, phase))
            emit this->progress(done, total, phase);
    };

    int allowance = kRedirectAllowance;
    for (;;) {
        Target target;
        // splitHttpUrl sets error when the URL cannot be used, and the request ends there.
        if (!splitHttpUrl(parts.url, target.host, target.port, target.path, target.isHttps, error))
            return;
        if (!exchangeOnce(target, parts, status, body, error, headers, progress))
            return;
        // A HEAD answer ends the exchange as it is, redirect or not.
        const QString location = headers.value(QStringLiteral("location"));
        if (parts.method == QLatin1String("HEAD") || !isRedirectStatus(status) || location.isEmpty())
            return;
        if (--allowance == 0) {
            error = QStringLiteral("Too many redirects");
            return;
        }
        const QUrl next = QUrl(parts.url).resolved(QUrl(location));
        const QString scheme = next.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
            error = QStringLiteral("Redirect to unsupported URL rejected");
            return;
        }
        parts.url = QString::fromUtf8(next.toEncoded());
        // 303 always becomes GET; 301 and 302 become GET unless a file is being uploaded; 307 and
        // 308 keep their method and body. For example, a POST with an in-memory body answered by
        // 302 is sent again as GET without a body, while an upload answered by 302 is repeated as
        // POST.
        const bool safeMethod = parts.method == QLatin1String("GET") || parts.method == QLatin1String("HEAD");
        const bool becomesGet = status == 303 || safeMethod
                                || ((status == 301 || status == 302) && parts.uploadPath.isEmpty());
        if (becomesGet) {
            parts.method = QStringLiteral("GET");
            parts.body.clear();
        }
    }
}
