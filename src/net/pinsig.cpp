/*
 * Builds the signature headers by joining version, timestamp, upper-cased method, URL path and pin
 * with newlines, then taking HMAC-SHA256 of that under the signing key, hex-encoded.
 */
#include "net/pinsig.h"

#include "diag/applog.h"
#include "platform/settings.h"

#include <QUrl>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <ctime>

namespace {
std::atomic<bool> g_missingKeyLogged{false};

QByteArray signedPath(const QString &url)
{
    QByteArray path = QUrl(url).path(QUrl::FullyEncoded).toUtf8();
    // Trailing slashes go but a lone "/" stays: "/a/b//" signs as "/a/b"; query and fragment are
    // not part of QUrl's path.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}
} // namespace

qint64 pinSigUnixNow()
{
    return static_cast<qint64>(static_cast<quint32>(::time(nullptr)));
}

QStringList pinSigHeaders(const QString &pin, const QString &method, const QString &url, qint64 timestamp)
{
    if (pin.isEmpty() || timestamp <= 0)
        return {};
    const QByteArray key = settings::signingKey();
    // exchange makes the warning appear once per process, even across threads; signing still goes
    // ahead with the empty key.
    if (key.isEmpty() && !g_missingKeyLogged.exchange(true))
        appLog(QStringLiteral("WARN: signing key not configured (KESTROVA_SIGNING_KEY); signatures will be refused"));

    const QByteArray message = "v1\n" + QByteArray::number(timestamp) + '\n' + method.toUpper().toLatin1() + '\n'
                               + signedPath(url) + '\n' + pin.toLatin1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(message.constData()),
         size_t(message.size()), digest, &digestLength);
    // SHA-256 gives 32 bytes, so the result is 64 lower-case hex characters.
    const QByteArray mac = QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)).toHex();
    return {QStringLiteral("X-BB-TS: %1").arg(timestamp), QStringLiteral("X-BB-MAC: %1").arg(QString::fromLatin1(mac))};
}
