#pragma once

#include <QString>

// Removes a file's name at once and leaves the freeing of its blocks, which
// takes a noticeable time for a package of hundreds of megabytes, to the
// global thread pool: the file is held open, unlinked, and closed there.
// True when the name is gone.
bool removeFileInBackground(const QString &path);
