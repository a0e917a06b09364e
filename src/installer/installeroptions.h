#pragma once

#include <QString>

// Waits and programs of the installer; tests shorten the waits and swap the shell.
struct InstallerOptions
{
    int localDeferMs = 50;       // a local install starts this long after it was asked for
    int manifestUnzipMs = 8000;  // one `unzip -p` of a package manifest
    QString shellProgram = QStringLiteral("/bin/sh"); // runs the install script
    // An install script still running after this long is stopped with
    // everything it started, and its job fails: a hung script would
    // otherwise hold the install queue until the store restarts.
    int installScriptMs = 15 * 60 * 1000;
};
