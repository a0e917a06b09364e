#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Package files (.bar) built with the real `zip`: a zip archive holding
// META-INF/MANIFEST.MF and any further members given.

// Manifest text with the usual keys; empty values are left out.
QByteArray barManifest(const QString &packageName, const QString &version,
                       const QString &packageId = QString());

// Writes the archive at barPath (parents created); false when zip fails.
bool makeBar(const QString &barPath, const QByteArray &manifest,
             const QMap<QString, QByteArray> &otherMembers = {});
