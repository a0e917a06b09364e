#pragma once

#include <QString>
#include <QtGlobal>

// One line "yyyy-MM-dd hh:mm:ss <message>\n" appended to kestrova.log in the
// shared log folder; safe from any thread, never fails loudly.
void appLog(const QString &message);

// The shared log folder (created on every call).
QString fernquarryLogDir();

// Framework messages captured while a screen document loads.
extern QString s_startupLog;
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Size above which the log moves to its ".1" generation.
constexpr qint64 kLogRotateBytes = 262144;
