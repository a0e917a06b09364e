/*
 * Turns the probe script's output into a ProbeResult: each LIVE or DEAD line sets its token's
 * state and bumps a counter, and other lines are ignored.
 */
#include "installed/proberesult.h"

#include <QStringList>

ProbeResult parseProbeResult(const QString &text)
{
    ProbeResult result;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("LIVE "))) {
            result.live.insert(line.mid(5).trimmed(), true);
            ++result.liveLines;
        } else if (line.startsWith(QLatin1String("DEAD "))) {
            result.live.insert(line.mid(5).trimmed(), false);
            ++result.deadLines;
        }
    }
    result.complete = text.contains(QLatin1String("PROBE_DONE"));
    return result;
}
