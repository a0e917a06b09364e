#pragma once

#include <QString>

// True when path lies inside the shared downloads folder (compared as clean
// absolute paths, with the folder followed by "/"): only files there are the
// installer's own to delete.
bool isInsideDownloadsFolder(const QString &path);
