#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with bytes in one step: they are written beside
// it and renamed into place only when every byte reached the disk, so a full
// disk or a refused write leaves the previous file whole. False with the
// reason in *error (when given) otherwise.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
