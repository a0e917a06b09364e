#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

// The application's scene: one top-level window showing one root item laid
// out at the phone's logical size and scaled to fit the window.
class SceneWindow : public QQuickWindow
{
    Q_OBJECT
public:
    explicit SceneWindow(const QSize &logicalSize);

    // Shows item as the scene; the previous scene item is deleted.
    void setScene(QQuickItem *item);
    QQuickItem *scene() const { return m_scene; }
    QSize logicalSize() const { return m_logical; }

private:
    void fitScene();

    QSize m_logical;
    QPointer<QQuickItem> m_scene;
};
