/*
 * Reads and writes the installed-app registry JSON. Reading keeps every member, taking version and
 * token from their fields and falling back to the member name for the id; writing emits one member
 * per package, named by its id in the letter case stored.
 */
#include "installed/registryfile.h"

#include "platform/jsondataaccess.h"

#include <QFile>

RegistryRead readRegistryFile(const QString &path, QList<RegistryEntry> *entries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return RegistryRead::Unreadable;
    QVariantMap root;
    if (!json::parseObject(file.readAll(), &root))
        return RegistryRead::ParseError;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        // A member that is not an object becomes an empty map, so only its name supplies the id.
        const QVariantMap member = it.value().toMap();
        RegistryEntry entry;
        entry.memberName = it.key();
        entry.pkg.packageId = member.contains(QStringLiteral("package_id"))
            ? json::text(member.value(QStringLiteral("package_id")))
            : it.key();
        entry.pkg.version = json::text(member.value(QStringLiteral("version")));
        entry.pkg.packageIdToken = json::text(member.value(QStringLiteral("package_id_token")));
        entry.pkg.source = QStringLiteral("registry");
        entries->append(entry);
    }
    return RegistryRead::Ok;
}

QByteArray registryJson(const PkgMap &packages)
{
    QVariantMap root;
    for (const InstalledPkg &pkg : packages) {
        // Members are named by packageId, so of two records with equal ids only the last is kept.
        root.insert(pkg.packageId,
                    QVariantMap{{QStringLiteral("package_id"), pkg.packageId},
                                {QStringLiteral("version"), pkg.version},
                                {QStringLiteral("package_id_token"), pkg.packageIdToken}});
    }
    QByteArray bytes;
    JsonDataAccess().saveToBuffer(root, &bytes);
    return bytes;
}
