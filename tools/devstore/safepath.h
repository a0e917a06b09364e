#pragma once

#include <QString>

// True for one file or folder name the store serves: 1 to 128 letters, digits,
// '.', '_' or '-', not starting with '.' (so never "." or "..").
bool isSafeName(const QString &name);

// True for "name" (components 1) or "folder/name" (components 2) made of safe names.
bool isSafeRelativePath(const QString &relativePath, int components);

// The regular file that relativePath ("name" or "folder/name") names inside
// root, or an empty text when a component is unsafe, the file is missing, or
// it resolves (through links) to a place outside root.
QString fileInside(const QString &root, const QString &relativePath);
