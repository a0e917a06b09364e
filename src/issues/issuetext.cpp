/*
 * Text helpers for reports. The local-time functions read the device clock; the rest work from
 * their arguments alone.
 */
#include "issues/issuetext.h"

#include <QDateTime>
#include <QStringList>

namespace issuetext {

QString formatBytes(qint64 bytes)
{
    // The thresholds are binary: 1023 gives "1023 B", 1536 gives "2 KB" (1.5 rounded), and 3145728
    // gives "3.0 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(qRound64(double(bytes) / 1024.0));
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

int localOffsetSeconds()
{
    return QDateTime::currentDateTime().offsetFromUtc();
}

QString offsetSuffix(int offsetSeconds)
{
    // Hours and minutes come from the absolute value, so the sign appears once. -12600 gives
    // "-03:30" and 20700 gives "+05:45", and leftover seconds are dropped.
    const int absolute = qAbs(offsetSeconds);
    return QStringLiteral("%1%2:%3")
        .arg(offsetSeconds >= 0 ? QLatin1Char('+') : QLatin1Char('-'))
        .arg(absolute / 3600, 2, 10, QLatin1Char('0'))
        .arg(absolute % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString offsetLabel(int offsetSeconds)
{
    return QStringLiteral("UTC") + offsetSuffix(offsetSeconds);
}

QString localOffsetLabel()
{
    return offsetLabel(localOffsetSeconds());
}

QString localTimePrefill()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString toIso8601(const QString &typed, int offsetSeconds)
{
    static const QStringList formats = {
        QStringLiteral("yyyy-MM-dd hh:mm:ss"), QStringLiteral("yyyy-MM-dd hh:mm"),
        QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"), QStringLiteral("yyyy-MM-dd'T'hh:mm"),
        QStringLiteral("yyyy/MM/dd hh:mm"),
    };
    const QString text = typed.trimmed();
    QDateTime when;
    // The formats are tried in order, and the first valid parse wins.
    for (const QString &format : formats) {
        when = QDateTime::fromString(text, format);
        if (when.isValid())
            break;
    }
    // An unreadable text falls back to now, so occurred_at is never empty.
    if (!when.isValid())
        when = QDateTime::currentDateTime();
    // The parsed time is not converted; the offset is only appended. "13:45" with 7200 becomes
    // "T13:45:00+02:00".
    return when.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss")) + offsetSuffix(offsetSeconds);
}

QString jsonEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace issuetext
