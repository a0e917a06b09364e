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
    // A card closes only through its own close rule: the window's close
    // button then asks for it (closeRequested) instead of closing.
    void setInterceptClose(bool intercept) { m_interceptClose = intercept; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fitScene();

    QSize m_logical;
    QPointer<QQuickItem> m_scene;
    bool m_interceptClose = false;
};
