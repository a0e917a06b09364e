/*
 * Fills size bytes from a generator seeded with seed, so equal seeds give equal bytes.
 */
#include "randombytes.h"

#include <QRandomGenerator>

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}
