// Build numbers carried by version texts, and the store action they lead to.
#include "installed/installedapps.h"

// The digits after the last dot are the build number: "10.3.2.2474" gives 2474 and "57" gives 57,
// while "1.2b" or a blank text give fallback because toInt rejects them.
int InstalledApps::buildIdFromVersion(const QString &version, int fallback)
{
    const QString v = version.trimmed();
    if (v.isEmpty())
        return fallback;
    const qsizetype dot = v.lastIndexOf(QLatin1Char('.'));
    bool ok = false;
    const int n = (dot >= 0 ? v.mid(dot + 1) : v).toInt(&ok, 10);
    return ok ? n : fallback;
}

// Yields "none", "same", "older" or "newer". An installed package with no known version, or either
// side without a readable build number, counts as "same". A positive catalog build id wins over
// parsing the catalog version text.
QString InstalledApps::compareToCatalog(const QString &packageId, const QString &catalogVersion,
                                        int catalogBuildId) const
{
    if (!isInstalled(packageId))
        return QStringLiteral("none");
    const QString installed = installedVersion(packageId);
    if (installed.isEmpty())
        return QStringLiteral("same");
    const int installedBuild = buildIdFromVersion(installed, -1);
    const int catalogBuild =
        catalogBuildId > 0 ? catalogBuildId : buildIdFromVersion(catalogVersion, -1);
    if (installedBuild < 0 || catalogBuild < 0 || installedBuild == catalogBuild)
        return QStringLiteral("same");
    // Installed build 2474 against catalog build 2500 gives "older".
    return installedBuild < catalogBuild ? QStringLiteral("older") : QStringLiteral("newer");
}

// Not installed gives install, older gives update, and same or newer both give installed.
QString InstalledApps::storeAction(const QString &packageId, const QString &catalogVersion,
                                   int catalogBuildId) const
{
    const QString comparison = compareToCatalog(packageId, catalogVersion, catalogBuildId);
    if (comparison == QLatin1String("none"))
        return QStringLiteral("install");
    if (comparison == QLatin1String("older"))
        return QStringLiteral("update");
    return QStringLiteral("installed");
}
