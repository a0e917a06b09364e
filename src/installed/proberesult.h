#pragma once

#include <QMap>
#include <QString>

// The lines the sandbox probe script leaves behind: "LIVE <token>" or
// "DEAD <token>" per token (a later line wins), ended by "PROBE_DONE".
struct ProbeResult
{
    QMap<QString, bool> live;
    int liveLines = 0;
    int deadLines = 0;
    bool complete = false; // the text contains PROBE_DONE
};

ProbeResult parseProbeResult(const QString &text);
