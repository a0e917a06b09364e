// Package id and token of an /apps folder name ("com.example.notes.gYABgAbC").
#include "installed/installedapps.h"

void InstalledApps::splitAppsFolder(const QString &folder, QString *packageId, QString *token,
                                    const PkgMap &barRecords) const
{
    packageId->clear();
    token->clear();
    if (folder.isEmpty())
        return;

    const qsizetype lastDot = folder.lastIndexOf(QLatin1Char('.'));
    const bool hasInnerDot = lastDot >= 1;
    if (hasInnerDot) {
        const QString tokenPart = folder.mid(lastDot + 1);
        const QString idPart = folder.left(lastDot);
        if (tokenLooksLikePackageId(tokenPart) && looksLikePackageName(idPart)) {
            *packageId = idPart;
            *token = tokenPart;
            return;
        }
    }

    for (const PkgMap *records : {&barRecords, &m_installed}) {
        for (const Pkg &pkg : *records) {
            const bool byId = folder.compare(pkg.packageId, Qt::CaseInsensitive) == 0
                || folder.startsWith(pkg.packageId + QLatin1Char('.'), Qt::CaseInsensitive);
            if (byId || folderMatchesToken(folder, pkg.packageIdToken)) {
                *packageId = pkg.packageId;
                *token = pkg.packageIdToken;
                return;
            }
        }
    }

    if (looksLikePackageName(folder) && hasInnerDot
        && !tokenLooksLikePackageId(folder.mid(lastDot + 1)))
        *packageId = folder;
}
