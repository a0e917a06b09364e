/*
 * Reads an HTTP response body from a read function into a sink, either by length or in chunked
 * coding, starting with the leftover bytes that came with the head. For chunked bodies,
 * PendingBytes holds the unread bytes and refills them from the peer, readChunkSize takes one size
 * line from it, and readChunkedBody passes each chunk's data to the sink as it becomes available.
 * decodeChunked runs the same path over bytes already in memory. Error messages are set only when
 * error is still empty, so the first message stands.
 */
#include "net/bodyreader.h"

#include "net/bodysink.h"
#include "net/numbertext.h"

#include <algorithm>

namespace {
constexpr int kLengthReadSize = 65536;
constexpr int kChunkedReadSize = 32768;

void setErrorOnce(QString &error, const QString &message)
{
    if (error.isEmpty())
        error = message;
}

// Unread chunked bytes: a buffer with a read position, refilled from the peer.
class PendingBytes
{
public:
    PendingBytes(const QByteArray &initial, const ReadFn &read) : m_bytes(initial), m_read(read) {}

    qsizetype available() const { return m_bytes.size() - m_pos; }
    const char *data() const { return m_bytes.constData() + m_pos; }
    void consume(qsizetype n) { m_pos += n; }

    // Appends one read of the peer; false at end or failure.
    bool fill()
    {
        // Consumed bytes are dropped before appending, so the buffer holds only what is still
        // unread plus the new read.
        if (m_pos > 0) {
            m_bytes.remove(0, m_pos);
            m_pos = 0;
        }
        char buffer[kChunkedReadSize];
        const int n = m_read(buffer, kChunkedReadSize);
        if (n < 1)
            return false;
        m_bytes.append(buffer, n);
        return true;
    }

    // The position of the next CR LF from the read position, or -1.
    qsizetype lineEnd(qsizetype from) const
    {
        // from and the result are both relative to the read position: with the read position at 10
        // and CR LF at absolute 14, lineEnd(0) returns 4.
        const qsizetype at = m_bytes.indexOf("\r\n", m_pos + from);
        return at < 0 ? -1 : at - m_pos;
    }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
    // Holds a reference, so the ReadFn must outlive this object; in readChunkedBody both live in
    // the same call.
    const ReadFn &m_read;
};

// Reads the chunk size line; -1 with the error set when it fails.
qint64 readChunkSize(PendingBytes &pending, QString &error)
{
    qsizetype end;
    qsizetype searched = 0;
    while ((end = pending.lineEnd(searched)) < 0) {
        // The next search restarts at the last byte already seen, because a CR at the end may pair
        // with an LF from the next read; earlier bytes are not scanned again.
        searched = std::max<qsizetype>(0, pending.available() - 1);
        if (!pending.fill()) {
            setErrorOnce(error, QStringLiteral("truncated chunked body"));
            return -1;
        }
    }
    QByteArray line(pending.data(), end);
    // Moves past the size line and its CR LF.
    pending.consume(end + 2);
    // Anything from a semicolon on is a chunk extension and is cut off before parsing, so "1a;x=y"
    // gives 26.
    const qsizetype extension = line.indexOf(';');
    if (extension >= 0)
        line.truncate(extension);
    qint64 size = 0;
    if (!parseHex64(line.trimmed(), size)) {
        setErrorOnce(error, QStringLiteral("bad chunk size"));
        return -1;
    }
    return size;
}
} // namespace

// With length -1, the loop reads until the peer reports end or failure, and that end counts as
// success; with a known length, ending early fails.
bool readLengthBody(const QByteArray &leftover, qint64 length, const ReadFn &read, BodySink &sink,
                    const ProgressFn &progress, QString &error)
{
    // All of leftover is written even when it is longer than length; done can then already exceed
    // length, and the loop reads nothing more.
    if (!sink.write(leftover.constData(), leftover.size()))
        return false;
    qint64 done = leftover.size();
    // Progress for the leftover is reported only when the total is known.
    if (length >= 0 && progress)
        progress(done, length);
    char buffer[kLengthReadSize];
    while (length < 0 || done < length) {
        const int n = read(buffer, kLengthReadSize);
        if (n < 1)
            break;
        if (!sink.write(buffer, n))
            return false;
        done += n;
        if (progress)
            progress(done, length);
    }
    if (length >= 0 && done < length) {
        setErrorOnce(error, QStringLiteral("truncated body %1/%2").arg(done).arg(length));
        return false;
    }
    return true;
}

bool readChunkedBody(const QByteArray &leftover, const ReadFn &read, BodySink &sink, QString &error)
{
    PendingBytes pending(leftover, read);
    for (;;) {
        const qint64 size = readChunkSize(pending, error);
        if (size < 0)
            return false;
        // A size of zero marks the last chunk; any trailer lines after it stay unread.
        if (size == 0)
            return true;
        // The data, then two bytes (CR LF) that are skipped unchecked.
        qint64 dataLeft = size;
        qint64 skipLeft = 2;
        // A chunk's data and its CR LF may span several reads; both counts are worked down
        // separately, so a read that ends between them is handled.
        while (dataLeft > 0 || skipLeft > 0) {
            if (pending.available() == 0 && !pending.fill()) {
                setErrorOnce(error, QStringLiteral("truncated chunked body"));
                return false;
            }
            const qint64 take = std::min<qint64>(dataLeft, pending.available());
            if (take > 0) {
                if (!sink.write(pending.data(), take))
                    return false;
                pending.consume(take);
                dataLeft -= take;
            }
            const qint64 skip = std::min<qint64>(skipLeft, pending.available());
            pending.consume(skip);
            skipLeft -= skip;
        }
    }
}

bool decodeChunked(const QByteArray &wire, QByteArray &body, QString &error)
{
    MemorySink sink(body);
    // The reader always reports end, so all of the body must already be in wire; otherwise the
    // result is a truncation error.
    const ReadFn noMore = [](char *, int) { return 0; };
    return readChunkedBody(wire, noMore, sink, error);
}
