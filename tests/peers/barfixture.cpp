/*
 * Writes each archive member into a temporary staging folder and runs the zip tool there, so entry
 * names stay relative to that folder. The manifest is added under META-INF/MANIFEST.MF.
 */
#include "barfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

QByteArray barManifest(const QString &packageName, const QString &version, const QString &packageId)
{
    // Each key goes on its own line. For example barManifest("Torch", "1.0") gives three lines,
    // with Package-Id left out.
    QByteArray text = "Archive-Manifest-Version: 1.5\n";
    if (!packageName.isEmpty())
        text += "Package-Name: " + packageName.toUtf8() + '\n';
    if (!packageId.isEmpty())
        text += "Package-Id: " + packageId.toUtf8() + '\n';
    if (!version.isEmpty())
        text += "Application-Version: " + version.toUtf8() + '\n';
    return text;
}

bool makeBar(const QString &barPath, const QByteArray &manifest,
             const QMap<QString, QByteArray> &otherMembers)
{
    QTemporaryDir staging;
    if (!staging.isValid())
        return false;
    QMap<QString, QByteArray> members = otherMembers;
    // Inserted after the copy, so it replaces any manifest the caller passed among the members.
    members.insert(QStringLiteral("META-INF/MANIFEST.MF"), manifest);
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QString path = staging.filePath(it.key());
        // Members with nested names such as "a/b/c.txt" need their folders first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    const QString target = QFileInfo(barPath).absoluteFilePath();
    QDir().mkpath(QFileInfo(target).absolutePath());
    // zip adds to an existing archive, so removing the old one first keeps its members out.
    QFile::remove(target);
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-r"), target} + members.keys());
    // Returns false on a 30-second timeout, a crash or a nonzero exit code. The staging folder is
    // removed when it goes out of scope.
    return zip.waitForFinished(30000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}
