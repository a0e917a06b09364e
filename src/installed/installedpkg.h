#pragma once

#include <QMap>
#include <QString>

// One package as the installed-app service knows it. All fields may be empty.
struct InstalledPkg
{
    QString packageId;      // letter case as found
    QString version;        // e.g. 1.2.0.45
    QString packageIdToken; // e.g. gYABgAbC123
    QString source;         // "apps", "var_android", "bar", "registry" or "sandbox"
    QString folder;         // folder under /apps when the record came from one
};

// Package records keyed by the lower-cased package id.
using PkgMap = QMap<QString, InstalledPkg>;

inline QString pkgKey(const QString &packageId)
{
    return packageId.toLower();
}
