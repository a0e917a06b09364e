/*
 * A Quick window that lays out its single scene item at a fixed logical size and scales it
 * uniformly to fit, recomputing the fit whenever the window is resized. setScene swaps items and
 * deletes the old one later. closeEvent either closes normally or, while interception is on,
 * ignores the close and emits closeRequested.
 */
#include "app/scenewindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

SceneWindow::SceneWindow(const QSize &logicalSize)
    : m_logical(logicalSize)
{
    setColor(QColor(0x12, 0x12, 0x12));
    // A phone screen is taller than most desktops: shrink it to fit 1080p.
    QSize initial = m_logical;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableSize().height() - 60 : 1020;
    // The start height is clamped to 480..1020. E.g. a 1080-high available area gives room 1020,
    // so a 720x1280 logical size opens at 573x1020.
    const int fit = std::max(480, std::min(room, 1020));
    if (initial.height() > fit)
        initial = initial.scaled(initial.width(), fit, Qt::KeepAspectRatio);
    resize(initial);
    connect(this, &QWindow::widthChanged, this, &SceneWindow::fitScene);
    connect(this, &QWindow::heightChanged, this, &SceneWindow::fitScene);
}

void SceneWindow::setScene(QQuickItem *item)
{
    if (m_scene == item)
        return;
    if (m_scene) {
        // The old item is taken off the content item before deleteLater, so it stops drawing at
        // once.
        m_scene->setParentItem(nullptr);
        m_scene->deleteLater();
    }
    m_scene = item;
    if (item) {
        // Owned by the window, so the scene goes before the services it binds to.
        item->setParent(this);
        item->setParentItem(contentItem());
        item->setTransformOrigin(QQuickItem::TopLeft);
        item->setSize(m_logical);
        fitScene();
        // Keyboard input goes to the new scene straight away.
        item->forceActiveFocus();
    }
}

void SceneWindow::fitScene()
{
    // An empty logical size would divide by zero below.
    if (!m_scene || m_logical.isEmpty())
        return;
    // The tighter side decides; e.g. a 573x1020 window over 720x1280 gives min(0.7958, 0.7969),
    // and the leftover space is split evenly as margins.
    const qreal scale = std::min(qreal(width()) / m_logical.width(),
                                 qreal(height()) / m_logical.height());
    m_scene->setScale(scale);
    m_scene->setX((width() - m_logical.width() * scale) / 2);
    m_scene->setY((height() - m_logical.height() * scale) / 2);
}

void SceneWindow::closeEvent(QCloseEvent *event)
{
    if (!m_interceptClose) {
        QQuickWindow::closeEvent(event);
        return;
    }
    // The close is refused, and the listener decides whether the window really goes.
    event->ignore();
    emit closeRequested();
}
