#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Builds a small zip archive in memory (deflate or stored entries, fixed
// timestamps so that the same input always gives the same bytes).
class ZipBuilder
{
public:
    void add(const QString &name, const QByteArray &data, bool compress = true);
    QByteArray finish() const;

private:
    struct Entry
    {
        QByteArray name;
        quint32 offset; // of its local header
    };
    QVector<Entry> m_entries;
    QByteArray m_data;
};
