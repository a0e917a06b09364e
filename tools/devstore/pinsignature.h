#pragma once

#include <QByteArray>

// Server side of the device signature headers X-BB-PIN, X-BB-TS and X-BB-MAC:
// the MAC is HMAC-SHA256, keyed with the 64 characters of the signing key,
// over "v1\n" + timestamp + "\n" + METHOD + "\n" + signed path + "\n" + PIN.
enum class PinSignature { Valid, Missing, Invalid, ClockSkew };

struct SignedRequest
{
    QByteArray pin;       // X-BB-PIN
    QByteArray timestamp; // X-BB-TS
    QByteArray mac;       // X-BB-MAC
    QByteArray method;
    QByteArray target;    // request target as received, query included
};

// The path the client signs: the target without query, trailing slashes
// dropped (a lone "/" stays).
QByteArray signedPath(const QByteArray &target);

// Lower-case hex HMAC of the message above.
QByteArray pinSignatureMac(const QByteArray &key, const QByteArray &timestamp,
                           const QByteArray &method, const QByteArray &path, const QByteArray &pin);

// Checks presence, then the MAC, then that the timestamp lies within
// windowSeconds of serverNow.
PinSignature checkPinSignature(const SignedRequest &request, const QByteArray &key,
                               qint64 serverNow, qint64 windowSeconds);

// HMAC-SHA256 of message under key, lower-case hex.
QByteArray hmacSha256Hex(const QByteArray &key, const QByteArray &message);

// Equal texts, compared in constant time.
bool sameSecret(const QByteArray &a, const QByteArray &b);
