#include "platform/wholefilewrite.h"

#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered, so that a short write (a full disk) shows here: a buffered
    // write that the disk cuts short is not reported by commit(). Without a
    // commit, what was written aside goes with the object.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit())
        return true;
    if (error)
        *error = file.errorString().isEmpty() ? QStringLiteral("short write") : file.errorString();
    return false;
}
