#pragma once

#include <QByteArray>

// A realistic catalog document: accented names, dashes, several categories,
// icon and screenshot lists, editor picks.
QByteArray makeCatalogJson(int appCount);
