#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;

// Creates the real main.qml for a test, in a context of its own so that a
// test can choose the screen size or put a stand-in in place of a service.
class ScreenFactory : public QObject
{
    Q_OBJECT
public:
    ScreenFactory(QQmlEngine *engine, const QString &gateFile, QObject *parent = nullptr);

    // overrides: context properties set on top of the published ones
    // (e.g. _screenWidth, _screenHeight, _catalog).
    Q_INVOKABLE QObject *create(QQuickItem *parent, const QVariantMap &overrides);

    // While held, the install script waits before it starts: jobs stay in "installing".
    Q_INVOKABLE void holdInstalls(bool hold);
    // Removes an app's cached icon so that the next catalog load fetches it again.
    Q_INVOKABLE bool dropCachedIcon(const QString &iconLocalUrl);
    Q_INVOKABLE QString lastError() const { return m_error; }

private:
    QQmlEngine *m_engine;
    QString m_gateFile;
    QString m_error;
};
