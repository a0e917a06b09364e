#pragma once

#include <QString>
#include <QVariantList>

// The files a user attaches to a report (screenshots), with their limits.
class AttachmentList
{
public:
    static constexpr int kMaxCount = 8;
    static constexpr qint64 kMaxBytes = 3145728;

    // Adds a local path or file:// URL. On refusal the list is unchanged and
    // error says why.
    bool add(const QString &pathOrUrl, QString *error);
    // Each returns whether the list changed.
    bool removeAt(int index);
    bool clear();

    const QVariantList &items() const { return m_items; }

private:
    QVariantList m_items; // file entry maps
};
