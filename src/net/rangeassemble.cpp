/*
 * Recovers a 2xx body that arrived truncated by asking for the missing bytes with Range requests
 * and appending each 206 piece at the current offset. The slice size adapts: it doubles after a
 * full clean piece, halves after errors or empty answers, and stays between 256 and 65536 bytes.
 * Once ranging has begun, every outcome goes through stop, so the assembled bytes are returned as
 * the body, with an error whenever the whole length was not reached.
 */
#include "diag/applog.h"
#include "net/httpsclient.h"
#include "net/numbertext.h"

#include <algorithm>

namespace {
constexpr int kFirstSlice = 2048;
constexpr int kMinSlice = 256;
constexpr int kMaxSlice = 65536;
constexpr int kMaxRangeRequests = 2500;
constexpr int kMaxEmptyAnswers = 5;

QStringList withoutRangeLines(const QStringList &lines)
{
    // The caller's own Range lines are dropped, matched ignoring case and leading space, so each
    // request carries only the range added in the loop.
    QStringList kept;
    for (const QString &line : lines) {
        if (!line.trimmed().toLower().startsWith(QLatin1String("range:")))
            kept << line;
    }
    return kept;
}

struct Piece
{
    int status = 0;
    QByteArray body;
    QString error;
    HttpHeaders headers;
};
} // namespace

bool HttpsClient::Worker::parseContentRange(const QString &value, qint64 &start, qint64 &end, qint64 &total)
{
    const QByteArray text = value.trimmed().toUtf8();
    if (!text.startsWith("bytes "))
        return false;
    const QByteArray rangeAndTotal = text.mid(6);
    const qsizetype slash = rangeAndTotal.indexOf('/');
    if (slash < 0)
        return false;
    const QByteArray range = rangeAndTotal.left(slash);
    const QByteArray totalText = rangeAndTotal.mid(slash + 1);
    const qsizetype dash = range.indexOf('-');
    qint64 first = 0;
    qint64 last = 0;
    if (dash < 0 || !parseDecimal64(range.left(dash), first) || !parseDecimal64(range.mid(dash + 1), last))
        return false;
    qint64 length = -1;
    if (totalText != "*" && !parseDecimal64(totalText, length))
        return false;
    start = first;
    end = last;
    total = length;
    return true;
}

void HttpsClient::Worker::doRangeAssemble(const QVariantMap &request, int &status, QByteArray &body, QString &error,
                                          HttpHeaders &headers)
{
    if (!request.value(QStringLiteral("downloadPath")).toString().isEmpty()) {
        status = 0;
        body.clear();
        headers.clear();
        error = QStringLiteral("Ranged assembly needs an in-memory body: downloadPath cannot be combined with rangeAssemble");
        return;
    }
    QVariantMap base = request;
    base.remove(QStringLiteral("rangeAssemble"));
    doRequest(base, status, body, error, headers);
    // Only a truncated 2xx exchange is resumed; successes and every other error return as
    // doRequest left them.
    if (error.isEmpty() || !error.startsWith(QLatin1String("truncated body")) || status < 200 || status > 299)
        return;

    const int firstStatus = status;
    const QString firstError = error;
    const HttpHeaders firstHeaders = headers;
    qint64 total = 0;
    // A missing or unreadable content-length leaves total at 0, so the loop never runs and the
    // result is reported incomplete.
    if (!parseDecimal64(firstHeaders.value(QStringLiteral("content-length")).toUtf8(), total))
        total = 0;
    QByteArray assembled = body;
    qint64 offset = assembled.size();
    appLog(QStringLiteral("https range-resume off=%1 total=%2 status=%3").arg(offset).arg(total).arg(firstStatus));

    const QStringList baseHeaders = withoutRangeLines(base.value(QStringLiteral("headers")).toStringList());
    int slice = kFirstSlice;
    int loops = 0;
    int emptyAnswers = 0;
    // Every stop keeps the bytes assembled so far as the body.
    auto stop = [&](int stopStatus, const QString &stopError, const HttpHeaders &stopHeaders) {
        status = stopStatus;
        body = assembled;
        error = stopError;
        headers = stopHeaders;
    };

    while (offset < total && loops < kMaxRangeRequests) {
        ++loops;
        // The range end is inclusive: offset 1000, slice 2048 and total 2500 ask for
        // bytes=1000-2499.
        const qint64 last = std::min<qint64>(offset + slice, total) - 1;
        base.insert(QStringLiteral("headers"),
                    QStringList(baseHeaders) << QStringLiteral("Range: bytes=%1-%2").arg(offset).arg(last));
        Piece piece;
        doRequest(base, piece.status, piece.body, piece.error, piece.headers);
        // Halving stops at 256: 2048, 1024, 512, then 256.
        const int shrunk = slice < 512 ? kMinSlice : slice / 2;

        if (piece.status == 206 && !piece.body.isEmpty()) {
            qint64 rangeStart = 0;
            qint64 rangeEnd = 0;
            qint64 rangeTotal = 0;
            if (parseContentRange(piece.headers.value(QStringLiteral("content-range")), rangeStart, rangeEnd,
                                  rangeTotal)) {
                // A piece starting elsewhere cannot be appended; when content-range cannot be
                // parsed, no check is made and the piece is taken as it is.
                if (rangeStart != offset) {
                    stop(206, QStringLiteral("range mismatch %1 vs %2").arg(rangeStart).arg(offset), piece.headers);
                    return;
                }
                // A '*' total reads as -1 and keeps the current total.
                if (rangeTotal > 0)
                    total = rangeTotal;
            }
            // The piece is appended even when its exchange also reported an error.
            assembled.append(piece.body);
            offset = assembled.size();
            appLog(QStringLiteral("https range got=%1 off=%2/%3 slice=%4 err=%5")
                       .arg(piece.body.size())
                       .arg(offset)
                       .arg(total)
                       .arg(slice)
                       .arg(piece.error));
            // An error halves the slice; a clean piece that filled the slice doubles it, up to
            // 65536.
            if (!piece.error.isEmpty()) {
                if (slice > kMinSlice)
                    slice = shrunk;
            } else if (piece.body.size() >= slice && slice < kMaxSlice) {
                slice = std::min(slice * 2, kMaxSlice);
            }
            emit progress(offset, total, QStringLiteral("down"));
            emptyAnswers = 0;
            continue;
        }
        // 200 means the whole resource was sent again, so it is not appended at the offset.
        if (piece.status == 200) {
            stop(200, piece.error.isEmpty() ? QStringLiteral("server ignored Range (no 206)") : piece.error,
                 piece.headers);
            return;
        }
        // Any other answer that carries bytes ends the assembly with its own status.
        if (!piece.body.isEmpty()) {
            stop(piece.status, piece.error.isEmpty() ? QStringLiteral("range HTTP %1").arg(piece.status) : piece.error,
                 piece.headers);
            return;
        }
        if (slice > kMinSlice)
            slice = shrunk;
        ++emptyAnswers;
        appLog(QStringLiteral("https range empty st=%1 tries=%2 slice=%3 %4")
                   .arg(piece.status)
                   .arg(emptyAnswers)
                   .arg(slice)
                   .arg(piece.error));
        // Five empty answers in a row end the assembly; a 206 with data resets the count.
        if (emptyAnswers >= kMaxEmptyAnswers) {
            stop(piece.status, piece.error.isEmpty() ? firstError : piece.error, piece.headers);
            return;
        }
    }

    // Reached after the request cap or with no known total; the first exchange's status and
    // headers are reported.
    if (offset < total || total <= 0) {
        stop(firstStatus, QStringLiteral("range assemble incomplete %1/%2").arg(offset).arg(total), firstHeaders);
        return;
    }
    HttpHeaders completeHeaders = firstHeaders;
    // Success is reported as 200, with content-length set to the assembled size.
    completeHeaders.insert(QStringLiteral("content-length"), QString::number(assembled.size()));
    stop(200, QString(), completeHeaders);
    appLog(QStringLiteral("https range-complete bytes=%1 loops=%2").arg(assembled.size()).arg(loops));
}
