#include "installer/backgroundremove.h"

#include <QFile>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

bool removeFileInBackground(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QFile::remove(path); // a link, or not readable: plain removal
    const bool removed = ::unlink(name.constData()) == 0;
    // The last reference goes on the pool, and with it the work of freeing the blocks.
    QThreadPool::globalInstance()->start([fd] { ::close(fd); });
    return removed;
}
