#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// Thins out progress reports that cross threads: a fast transfer would
// otherwise queue one event per read. Passes the first report of a phase,
// the one that completes a known total, and others at most every interval.
class ProgressThrottle
{
public:
    explicit ProgressThrottle(int intervalMs = 50) : m_intervalMs(intervalMs) {}
    bool shouldReport(qint64 done, qint64 total, const QString &phase);

private:
    int m_intervalMs;
    QString m_phase;
    QElapsedTimer m_sinceLast;
};
