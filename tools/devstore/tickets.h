#pragma once

#include <QByteArray>
#include <QString>

// A download ticket is the package's file URL with ?expires=<unix>&ticket=<mac>;
// the MAC binds the file name, the expiry and the device PIN, so a ticket
// works only for the device that asked for it and only until it expires.
QByteArray ticketMac(const QByteArray &key, const QString &fileName, qint64 expires,
                     const QByteArray &pin);

enum class TicketCheck { Valid, Invalid, Expired };

TicketCheck checkTicket(const QByteArray &key, const QString &fileName, const QByteArray &expiresText,
                        const QByteArray &pin, const QByteArray &mac, qint64 serverNow);
