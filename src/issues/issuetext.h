#pragma once

#include <QString>
#include <QtGlobal>

// Texts of issue reports: size labels, time-zone offsets, dates and the JSON
// string escaping of the create request.
namespace issuetext {
// "512 B", "412 KB" (rounded), "3.0 MB" (one decimal).
QString formatBytes(qint64 bytes);

// The device's current offset from UTC in seconds (east positive).
int localOffsetSeconds();
// "+05:45" / "-03:30" for an offset in seconds.
QString offsetSuffix(int offsetSeconds);
// "UTC+02:00" for an offset in seconds.
QString offsetLabel(int offsetSeconds);
// offsetLabel of the device's current offset.
QString localOffsetLabel();
// The current local date and time as "yyyy-MM-dd hh:mm".
QString localTimePrefill();

// A time typed by the user ("2024-05-01 13:45" and a few other forms) as
// "2024-05-01T13:45:00+02:00" with the given offset; an unreadable text
// gives the current local time.
QString toIso8601(const QString &typed, int offsetSeconds);

// The text escaped for use inside a JSON string literal.
QString jsonEscape(const QString &text);
} // namespace issuetext
