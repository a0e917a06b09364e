#pragma once

#include <QString>
#include <QStringList>

// Where package files (.bar) are left on the device, in the order they are read.
QString varAndroidDir();
QStringList packageFileRoots();
// Names of the plain "*.bar" files (any letter case) in a folder, sorted.
QStringList packageFilesIn(const QString &folder);
