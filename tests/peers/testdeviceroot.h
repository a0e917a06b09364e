#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh device root and application home for one test; the previous
// environment comes back when it goes out of scope.
class TestDeviceRoot
{
public:
    TestDeviceRoot();
    ~TestDeviceRoot();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    // The absolute device path under this root.
    QString path(const QString &absoluteDevicePath) const;
    // Writes bytes to a device path, creating parents.
    bool writeFile(const QString &absoluteDevicePath, const QByteArray &bytes) const;
    QByteArray readFile(const QString &absoluteDevicePath) const;
    // The messages of kestrova.log under this root, without their timestamps.
    QStringList appLogMessages() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRoot;
    QByteArray m_oldHome;
    bool m_hadRoot;
    bool m_hadHome;
};

// How many of lines start with prefix (log lines are checked this way).
int countStartingWith(const QStringList &lines, const QString &prefix);

