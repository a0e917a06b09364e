/*
 * Builds the report text as fixed-width label and value lines, followed by the description, the
 * bundle's entries and, only when there are any, the items left out. Optional lines, such as the
 * package file path and the store's own package, appear only when their values are non-empty. An
 * empty installed version or device PIN is shown with a placeholder instead.
 */
#include "issues/reporttext.h"

#include "platform/programversion.h"

QString composeReportText(const ReportFacts &f, const QStringList &included,
                          const QStringList &leftOut)
{
    QString t;
    t += QStringLiteral("Fernquarry issue report\n");
    t += QStringLiteral("=======================\n\n");
    t += QStringLiteral("App:              %1\n").arg(f.appName);
    t += QStringLiteral("App id:           %1\n").arg(f.appId);
    t += QStringLiteral("Catalog version:  %1\n").arg(f.appVersion);
    t += QStringLiteral("BAR version:      %1\n")
             .arg(f.installedVersion.isEmpty() ? QStringLiteral("(not found on disk)")
                                               : f.installedVersion);
    if (!f.barPath.isEmpty())
        t += QStringLiteral("BAR file:         %1\n").arg(f.barPath);
    t += QStringLiteral("Package:          %1\n").arg(f.packageId);
    // Both times carry the same offset label, taken at submission; the time of occurrence is
    // printed exactly as it was entered.
    t += QStringLiteral("Occurred at:      %1 (%2)\n").arg(f.occurredAt, f.offsetLabel);
    // The pattern gives a local timestamp in seconds with no zone; the offset in parentheses
    // supplies the zone.
    t += QStringLiteral("Submitted at:     %1 (%2)\n")
             .arg(f.submittedAt.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")), f.offsetLabel);
    t += QStringLiteral("Device PIN:       %1\n")
             .arg(f.devicePin.isEmpty() ? QStringLiteral("(unknown)") : f.devicePin);
    t += QStringLiteral("Device:           %1 (%2)\n").arg(f.deviceModelName, f.deviceModelNumber);
    // The chained arg calls fill %1 with the program version and then %2 with the build number.
    t += QStringLiteral("Kestrova:        %1.%2 (running)\n")
             .arg(QLatin1String(kProgramVersion))
             .arg(kProgramBuild);
    if (!f.storeBarVersion.isEmpty()) {
        t += QStringLiteral("Kestrova BAR:    %1\n").arg(f.storeBarVersion);
        if (!f.storeBarPath.isEmpty())
            t += QStringLiteral("                  %1\n").arg(f.storeBarPath);
    }
    t += QStringLiteral("\n--- description ---\n");
    t += f.description;
    t += QStringLiteral("\n\n--- bundle contents ---\n");
    // An empty bundle list still gets a placeholder line, so the contents section is never blank.
    if (included.isEmpty())
        t += QStringLiteral("(nothing attached)\n");
    for (const QString &entry : included)
        t += entry + QLatin1Char('\n');
    // The left-out section, heading included, appears only when something was left out.
    if (!leftOut.isEmpty()) {
        t += QStringLiteral("\n--- left out ---\n");
        for (const QString &item : leftOut)
            t += item + QLatin1Char('\n');
    }
    return t;
}
