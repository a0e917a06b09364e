#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// One run of a generated script through the first elevation program that
// works, else through a plain /bin/sh. Only the completion marker tells
// whether the script ran; the programs' own output and exit codes are not used.
struct ElevatedRun
{
    QStringList programs;   // tried in order; missing or non-executable ones are skipped
    QString scriptPath;
    QString marker;         // written by the script as its last step
    QStringList staleFiles; // deleted with the marker before each program
    int startMs = 2000;
    int runMs = 15000;
    int pollMs = 100;
    int markerChecks = 15;
    bool processEventsWhilePolling = false;
    std::function<void(const QString &)> note; // progress notes; may be empty
};

// The program through which the marker appeared, "(direct sh)" for the
// plain shell, or empty when it never appeared.
QString runScriptElevated(const ElevatedRun &run);
