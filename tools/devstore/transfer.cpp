/*
 * Every response body leaves through sendBody, which first hides the request's ranges and
 * Accept-Encoding from httplib. It then settles on the whole body, one byte range (206) or 416.
 * The chosen bytes go to httplib through a content provider backed by a Feeder, which reads the
 * Body in pieces and plays the configured cut and trickle faults. sendJson and sendJsonError wrap
 * sendBody with the default SendMode, so JSON is never ranged or chunked.
 */
#include "transfer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

namespace {
// Piece size when no trickle is set.
constexpr qint64 kPieceBytes = 65536;

struct ByteRange
{
    qint64 first = 0;
    qint64 length = 0;
};

enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// At most 18 digits keeps value * 10 within qint64; signs, spaces and empty text are rejected.
bool readDecimal(const std::string &text, qint64 *out)
{
    if (text.empty() || text.size() > 18)
        return false;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix". Several
// ranges or a malformed header are ignored, as HTTP allows; a reversed range
// is unsatisfiable (the HTTP library answers it with 416 before any route).
RangeAnswer chooseRange(const std::string &header, qint64 size, ByteRange *range)
{
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return RangeAnswer::Whole;
    const std::string spec = header.substr(prefix.size());
    const size_t dash = spec.find('-');
    if (spec.find(',') != std::string::npos || dash == std::string::npos)
        return RangeAnswer::Whole;
    const std::string firstText = spec.substr(0, dash);
    const std::string lastText = spec.substr(dash + 1);
    qint64 first = 0;
    qint64 last = 0;
    // Suffix form: with size 1000, "bytes=-200" gives first 800, length 200, and "bytes=-5000"
    // clamps to the whole body, first 0, length 1000.
    if (firstText.empty()) {
        if (!readDecimal(lastText, &last))
            return RangeAnswer::Whole;
        if (last == 0 || size == 0)
            return RangeAnswer::Unsatisfiable;
        range->first = qMax<qint64>(0, size - last);
        range->length = size - range->first;
        return RangeAnswer::Partial;
    }
    if (!readDecimal(firstText, &first))
        return RangeAnswer::Whole;
    if (lastText.empty())
        last = size - 1;
    else if (!readDecimal(lastText, &last))
        return RangeAnswer::Whole;
    // With size 1000, "bytes=900-" and "bytes=900-5000" both give first 900, length 100, because
    // last is clamped to size - 1; "bytes=1000-" is unsatisfiable.
    if (first >= size || last < first)
        return RangeAnswer::Unsatisfiable;
    range->first = first;
    range->length = qMin(last, size - 1) - first + 1;
    return RangeAnswer::Partial;
}

// The library would otherwise slice ranged answers and gzip text bodies on its
// own; this server decides both itself, so it takes those two inputs away.
void takeOverEncoding(const httplib::Request &req)
{
    // This changes the request itself, so acceptsGzip must be asked before sendBody runs, since it
    // would find the header gone afterwards.
    auto &writable = const_cast<httplib::Request &>(req);
    writable.ranges.clear();
    writable.headers.erase("Accept-Encoding");
}

// Feeds one response's bytes to the library piece by piece, playing the cut
// and trickle faults. Returns false once the body is cut (the library then
// closes the connection).
class Feeder
{
public:
    Feeder(std::shared_ptr<Body> body, qint64 first, qint64 length, const TransferFaults &faults)
        : m_body(std::move(body)), m_first(first), m_length(length), m_faults(faults)
    {
    }

    bool feed(qint64 offset, httplib::DataSink &sink)
    {
        // Offsets count from the start of this response body. With trickleDelayMs 50 and
        // trickleBytes 1024, each call sends 1024 bytes and sleeps before every piece but the
        // first.
        qint64 piece = m_faults.trickleDelayMs > 0 ? m_faults.trickleBytes : kPieceBytes;
        piece = qMin(piece, m_length - offset);
        bool cut = false;
        // Example: a range length of 10000 and cutAfterBytes 3000 with normal pieces: the first
        // call trims its piece to 3000, writes it and returns false. If the cut falls exactly at
        // the end of the body, the whole body still goes out.
        if (m_faults.cutAfterBytes >= 0 && offset + piece >= m_faults.cutAfterBytes) {
            piece = qMax<qint64>(0, m_faults.cutAfterBytes - offset);
            cut = true;
        }
        if (m_faults.trickleDelayMs > 0 && offset > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_faults.trickleDelayMs));
        if (piece > 0) {
            const QByteArray bytes = m_body->read(m_first + offset, piece);
            // A short read from the Body also ends the response.
            if (bytes.size() != piece || !sink.write(bytes.constData(), size_t(bytes.size())))
                return false;
        }
        return !cut || offset + piece >= m_length;
    }

private:
    std::shared_ptr<Body> m_body;
    qint64 m_first;
    qint64 m_length;
    TransferFaults m_faults;
};
} // namespace

bool acceptsGzip(const httplib::Request &req)
{
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

void sendBody(const httplib::Request &req, httplib::Response &res, int status,
              const std::shared_ptr<Body> &body, const std::string &contentType,
              const TransferFaults &faults, SendMode mode)
{
    takeOverEncoding(req);
    ByteRange range{0, body->size()};
    res.status = status;
    // The ignoreRange fault removes Accept-Ranges as well, so the client is told ranges are not
    // offered.
    const bool rangesHonoured = mode.acceptRanges && !faults.ignoreRange;
    if (rangesHonoured) {
        res.set_header("Accept-Ranges", "bytes");
        // Only a 200 answer is ever sliced; error statuses always send their whole body.
        if (status == 200 && req.has_header("Range")) {
            const std::string total = std::to_string(body->size());
            switch (chooseRange(req.get_header_value("Range"), body->size(), &range)) {
            case RangeAnswer::Whole:
                break;
            case RangeAnswer::Partial:
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-"
                                   + std::to_string(range.first + range.length - 1) + "/" + total);
                break;
            case RangeAnswer::Unsatisfiable:
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + total);
                res.set_content("", contentType);
                return;
            }
        }
    }
    // An empty body or an empty range is sent without a provider.
    if (range.length == 0) {
        res.set_content("", contentType);
        return;
    }
    auto feeder = std::make_shared<Feeder>(body, range.first, range.length, faults);
    // Chunked framing applies only while the status is still 200; a 206 or any other status takes
    // the fixed-length provider below.
    if (mode.chunked && res.status == 200) {
        const qint64 length = range.length;
        res.set_chunked_content_provider(contentType, [feeder, length](size_t offset, httplib::DataSink &sink) {
            // The chunked provider has no length of its own, so it ends the stream once the offset
            // reaches the body's length.
            if (qint64(offset) >= length) {
                sink.done();
                return true;
            }
            return feeder->feed(qint64(offset), sink);
        });
        return;
    }
    res.set_content_provider(size_t(range.length), contentType,
                             [feeder](size_t offset, size_t, httplib::DataSink &sink) {
                                 return feeder->feed(qint64(offset), sink);
                             });
}

void sendJson(const httplib::Request &req, httplib::Response &res, int status,
              const QByteArray &json, const TransferFaults &faults)
{
    sendBody(req, res, status, Body::fromBytes(json), "application/json", faults);
}

void sendJsonError(const httplib::Request &req, httplib::Response &res, int status,
                   const char *code, const QString &message, const TransferFaults &faults)
{
    const QJsonObject object{{QStringLiteral("error"), QString::fromLatin1(code)},
                             {QStringLiteral("message"), message}};
    sendJson(req, res, status, QJsonDocument(object).toJson(QJsonDocument::Compact), faults);
}
