/*
 * Makes and checks download-ticket MACs over a fixed "ticket" label, the file name, the expiry and
 * the PIN, joined by newlines.
 */
#include "tickets.h"

#include "pinsignature.h"

QByteArray ticketMac(const QByteArray &key, const QString &fileName, qint64 expires,
                     const QByteArray &pin)
{
    return hmacSha256Hex(key, "ticket\n" + fileName.toUtf8() + '\n' + QByteArray::number(expires) + '\n' + pin);
}

TicketCheck checkTicket(const QByteArray &key, const QString &fileName, const QByteArray &expiresText,
                        const QByteArray &pin, const QByteArray &mac, qint64 serverNow)
{
    bool numeric = false;
    const qint64 expires = expiresText.toLongLong(&numeric);
    // The MAC is checked before the expiry, so a non-numeric or altered expiry reports Invalid,
    // never Expired.
    if (!numeric || !sameSecret(ticketMac(key, fileName, expires, pin), mac.toLower()))
        return TicketCheck::Invalid;
    return expires < serverNow ? TicketCheck::Expired : TicketCheck::Valid;
}
