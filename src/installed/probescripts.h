#pragma once

#include <QString>
#include <QStringList>

// Shell text for the scripts that run with elevated rights. Only safe tokens
// and checked folder names are passed in; paths are quoted here.

// 'text' with every ' written as '\'' .
QString shellQuote(const QString &text);
// The text as it stands when it is a plain path word, else shellQuote(text).
QString shellWord(const QString &text);

// "/bin/sh "<script>"": what an elevation program reads on its standard input.
QString scriptCommandLine(const QString &scriptPath);

// Copies the manifest of each /apps folder to <workDir>/<n>/f, then writes the marker <workDir>/d.
QString versionScriptText(const QString &workDir, const QString &appsDir,
                          const QStringList &folders);

struct ProbeScriptPaths
{
    QString out;     // result lines
    QString list;    // folder names under appdata and /apps
    QString done;    // completion marker
    QString appdata; // the device's /accounts/1000/appdata
    QString apps;    // the device's /apps
};
// Lists the folders and writes LIVE or DEAD for every token that isSafeToken accepts.
QString probeScriptText(const ProbeScriptPaths &paths, const QStringList &tokens);

// Writes the script as UTF-8 with a final line feed and gives it mode 0755.
bool writeScriptFile(const QString &path, const QString &text);
