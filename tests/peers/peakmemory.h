#pragma once

#include <QtGlobal>

// The peak resident memory of this process over one step of a test (Linux:
// /proc/self/status, the peak reset through /proc/self/clear_refs). Free
// heap memory goes back to the system first, so that the step cannot hide
// its needs in memory that an earlier step left behind.
//
//   PeakMemory peak;          // the peak falls back to what is in use now
//   catalog.refresh(); ...
//   qint64 grown = peak.growthKiB();
class PeakMemory
{
public:
    PeakMemory();
    bool isValid() const { return m_startKiB >= 0; }
    // How far the peak rose above the use at the start, in KiB; -1 when unknown.
    qint64 growthKiB() const;

    // False under AddressSanitizer: its allocator copies on every realloc and
    // holds freed blocks in quarantine, so the figures say little about the
    // program's own use.
    static bool measuresProgramUse();

private:
    qint64 m_startKiB = -1;
};
