/*
 * Computes a file's SHA-256 with OpenSSL's EVP digest API and compares it with an expected hex
 * string. sha256FileHex reads the file in 256 KiB chunks and feeds each one to the digest; it
 * returns lower-case hex, or an empty string on any read or digest failure. sha256CheckFile turns
 * that into a pass or fail with an error text, and an empty expected value passes without the file
 * being read.
 */
#include "installer/sha256check.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {
// 262144 bytes is 256 KiB per read.
constexpr qint64 kChunkBytes = 262144;

struct DigestContextFree
{
    // Lets unique_ptr free the context on every return path.
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// Lower-case hex; empty when the file cannot be read to its end.
QString sha256FileHex(const QString &path)
{
    QFile file(path);
    // Unbuffered: every chunk is one read straight into our buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return QString();

    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        // read returns -1 on an error and 0 at the end of the file.
        const qint64 got = file.read(chunk.data(), kChunkBytes);
        if (got < 0)
            return QString();
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(got)) != 1)
            return QString();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return QString();
    // The 32 digest bytes become 64 hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
} // namespace

bool sha256CheckFile(const QString &path, const QString &expectedHex, QString *error)
{
    if (expectedHex.isEmpty())
        return true;
    const QString actual = sha256FileHex(path);
    if (actual.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot open file for checksum");
        return false;
    }
    // The comparison ignores case, so an upper-case expected value also matches.
    if (actual.compare(expectedHex, Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QStringLiteral("SHA-256 mismatch");
        return false;
    }
    return true;
}
