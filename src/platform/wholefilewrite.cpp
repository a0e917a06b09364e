#include "platform/wholefilewrite.h"

#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered, so that a short write (a full disk) shows here: a buffered
    // write that the disk cuts short is not reported by commit().
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok && file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("short write") : file.errorString();
        return false; // what was written aside goes with the object
    }
    ok = ok && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
