#pragma once

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QString>
#include <functional>

class QQmlEngine;

// Loads a screen document, compiled-in copy first, then the on-disk copy,
// capturing every framework message into the start-up log meanwhile.
class SceneLoader
{
public:
    using Publish = std::function<void(QQmlContext *)>;

    SceneLoader(QQmlEngine *engine, QObject *documentParent);

    // The root object of the first source that yields one, or nullptr.
    QObject *load(const QString &documentName, const Publish &publish);
    // 0 compiled-in, 1 on disk, -1 none.
    int lastSource() const { return m_lastSource; }

private:
    QObject *attempt(const QString &url, bool failOnEarlyErrors, const Publish &publish);
    void discardDocument();

    QQmlEngine *m_engine;
    QObject *m_documentParent;
    QPointer<QQmlComponent> m_document;
    QPointer<QQmlContext> m_context;
    int m_lastSource = -1;
};
