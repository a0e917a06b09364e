/*
 * Builds the main QML root inside a child context of the engine's root context, so that per-test
 * overrides shadow the published properties. Also toggles a gate file that the install shell waits
 * on, and deletes cached icon files.
 */
#include "screenfactory.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

ScreenFactory::ScreenFactory(QQmlEngine *engine, const QString &gateFile, QObject *parent)
    : QObject(parent), m_engine(engine), m_gateFile(gateFile)
{
}

QObject *ScreenFactory::create(QQuickItem *parent, const QVariantMap &overrides)
{
    auto *context = new QQmlContext(m_engine->rootContext(), parent);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/main.qml")));
    // beginCreate holds off completion so that the root's parent and size are set before the QML
    // component completes.
    QObject *root = component.beginCreate(context);
    if (!root) {
        m_error = component.errorString();
        // On failure the context is deleted; on success parent owns it.
        delete context;
        return nullptr;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        item->setParentItem(parent);
        // The size is read from the context, so an override of _screenWidth or _screenHeight takes
        // precedence over the published 720x1280.
        item->setSize(QSizeF(context->contextProperty(QStringLiteral("_screenWidth")).toInt(),
                             context->contextProperty(QStringLiteral("_screenHeight")).toInt()));
    }
    root->setParent(parent);
    QQmlEngine::setObjectOwnership(root, QQmlEngine::JavaScriptOwnership);
    component.completeCreate();
    return root;
}

void ScreenFactory::holdInstalls(bool hold)
{
    if (hold) {
        QFile gate(m_gateFile);
        // Opening for writing creates the file; only its existence matters.
        gate.open(QIODevice::WriteOnly);
    } else {
        QFile::remove(m_gateFile);
    }
}

bool ScreenFactory::dropCachedIcon(const QString &iconLocalUrl)
{
    return QFile::remove(QUrl(iconLocalUrl).toLocalFile());
}
