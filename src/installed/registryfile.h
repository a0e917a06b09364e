#pragma once

#include "installed/installedpkg.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The installed-app registry: one JSON object, one member per package named
// after its package id, holding "package_id", "version" and "package_id_token".

struct RegistryEntry
{
    QString memberName;
    InstalledPkg pkg; // package id from "package_id", else the member name
};

enum class RegistryRead { Unreadable, ParseError, Ok };

// Every member; callers decide which package ids to accept.
RegistryRead readRegistryFile(const QString &path, QList<RegistryEntry> *entries);
QByteArray registryJson(const PkgMap &packages);
