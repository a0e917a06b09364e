/*
 * Passes a report on a new phase, on completion of a known total, or after the interval; only
 * passed reports restart the timer.
 */
#include "net/progressthrottle.h"

bool ProgressThrottle::shouldReport(qint64 done, qint64 total, const QString &phase)
{
    const bool newPhase = !m_sinceLast.isValid() || phase != m_phase;
    const bool complete = total >= 0 && done >= total;
    if (!newPhase && !complete && m_sinceLast.elapsed() < m_intervalMs)
        return false;
    m_phase = phase;
    m_sinceLast.start();
    return true;
}
