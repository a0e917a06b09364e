/*
 * Builds the scan log as one newline-joined text: a header with the package count and both file
 * paths, the scan's notes as given, a numbered entry for each collected package, and a closing
 * marker. Nothing is written to disk here.
 */
#include "installed/scanlogtext.h"

QString scanLogText(const QString &registryPath, const QString &logPath,
                    const QStringList &notes, const PkgMap &installed)
{
    QStringList lines;
    lines << QStringLiteral("=== InstalledApps scan (%1 packages) ===").arg(installed.size())
          << QStringLiteral("registry file: %1").arg(registryPath)
          << QStringLiteral("log file: %1").arg(logPath)
          << QStringLiteral("policy: INSTALLED only if Direct /apps; version from live payload "
                            "(leftover /var/android BAR is not installed)")
          << QString() << QStringLiteral("--- raw findings ---");
    // An empty notes list still gets a placeholder line, so the raw section is never blank.
    if (notes.isEmpty())
        lines << QStringLiteral("(no notes)");
    else
        lines << notes;
    lines << QString() << QStringLiteral("--- final collected list (live only) ---");

    int number = 0;
    for (const InstalledPkg &pkg : installed) {
        // The inner arg zero-pads to two digits, so the third package reads "03. id"; from 100 on
        // the number simply grows wider.
        ++number;
        // One pass over both values, so a "%" in a package id is kept as it stands.
        lines << QStringLiteral("%1. %2").arg(QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')),
                                              pkg.packageId)
              << QStringLiteral("    version: %1")
                     .arg(pkg.version.isEmpty() ? QStringLiteral("(unknown)") : pkg.version)
              << QStringLiteral("    source:  %1").arg(pkg.source);
        // Packages without a token get no token line.
        if (!pkg.packageIdToken.isEmpty())
            lines << QStringLiteral("    token:   %1").arg(pkg.packageIdToken);
    }
    // With an empty map the loop adds nothing, so this marker is the only line of the list
    // section.
    if (installed.isEmpty())
        lines << QStringLiteral("(empty \u2014 nothing confirmed live)");
    lines << QStringLiteral("=== end InstalledApps scan ===");
    return lines.join(QLatin1Char('\n'));
}
