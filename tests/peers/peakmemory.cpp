/*
 * Measures how far this process's resident memory peaks above its level at construction, using the
 * Linux counters in /proc/self/status.
 */
#include "peakmemory.h"

#include <QFile>

#include <malloc.h>

namespace {
// A "Name:   1234 kB" line of /proc/self/status, or -1.
qint64 statusKiB(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = name + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            // "VmRSS:   1234 kB" yields 1234; the unit is not checked.
            const qint64 value = line.mid(prefix.size()).trimmed().split(' ').first().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}
} // namespace

PeakMemory::PeakMemory()
{
    ::malloc_trim(0);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" resets the VmHWM peak to the current resident size. If the write fails, the
    // start stays -1 and isValid() is false.
    if (clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1) {
        clearRefs.close();
        m_startKiB = statusKiB("VmRSS");
    }
}

qint64 PeakMemory::growthKiB() const
{
    const qint64 peak = statusKiB("VmHWM");
    // Start 50000 and peak 62000 give 12000.
    return m_startKiB < 0 || peak < 0 ? -1 : peak - m_startKiB;
}

bool PeakMemory::measuresProgramUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}
