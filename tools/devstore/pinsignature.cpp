/*
 * Checks the device signature headers by rebuilding the MAC the client should have sent and
 * comparing the two. checkPinSignature trims the target with signedPath and passes it, with the
 * raw timestamp, method and PIN, to pinSignatureMac, which hashes through hmacSha256Hex. It then
 * compares the result with sameSecret. The clock is judged only once the MAC matches.
 */
#include "pinsignature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

// The query is cut before the fragment. For example, "/bars/a.bar/?x=1" becomes "/bars/a.bar", and
// "/" or "//" both end as "/".
QByteArray signedPath(const QByteArray &target)
{
    QByteArray path = target;
    const int query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    const int fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // When HMAC fails the result is empty, and checkPinSignature then answers Invalid.
    if (!HMAC(EVP_sha256(), key.constData(), key.size(),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
              digest, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray pinSignatureMac(const QByteArray &key, const QByteArray &timestamp,
                           const QByteArray &method, const QByteArray &path, const QByteArray &pin)
{
    const QByteArray message = "v1\n" + timestamp + '\n' + method.toUpper() + '\n' + path + '\n' + pin;
    return hmacSha256Hex(key, message);
}

bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Texts of unequal length return false at once; texts of equal length are compared in constant
    // time.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

PinSignature checkPinSignature(const SignedRequest &request, const QByteArray &key,
                               qint64 serverNow, qint64 windowSeconds)
{
    if (request.pin.isEmpty() || request.timestamp.isEmpty() || request.mac.isEmpty())
        return PinSignature::Missing;
    bool numeric = false;
    const qint64 timestamp = request.timestamp.toLongLong(&numeric);
    // Only a whole number above zero passes. The MAC covers the raw text, not the parsed number,
    // so the client must sign exactly what it sends.
    if (!numeric || timestamp <= 0)
        return PinSignature::Invalid;
    const QByteArray expected = pinSignatureMac(key, request.timestamp, request.method,
                                                signedPath(request.target), request.pin);
    // The received MAC is lower-cased because the expected one is lower-case hex.
    if (expected.isEmpty() || !sameSecret(expected, request.mac.toLower()))
        return PinSignature::Invalid;
    // With serverNow 1000, timestamp 1350 and window 300, the difference is 350 and the answer is
    // ClockSkew; a difference of exactly 300 is still Valid.
    const qint64 difference = timestamp > serverNow ? timestamp - serverNow : serverNow - timestamp;
    return difference > windowSeconds ? PinSignature::ClockSkew : PinSignature::Valid;
}
