// kestrova-screenshots: starts the store like `kestrova` does, waits for the
// catalog and its images, walks to one screen and saves the window as PNG.
//   kestrova-screenshots OUT.png home|search:TEXT|category:ID|detail:ID|viewer:ID
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "catalog/catalog.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTimer>
#include <cstdio>

namespace {
void call(QObject *root, const char *function, const QVariant &a, const QVariant &b = QVariant())
{
    if (b.isValid())
        QMetaObject::invokeMethod(root, function, Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    else
        QMetaObject::invokeMethod(root, function, Q_ARG(QVariant, a));
}
} // namespace

int main(int argc, char **argv)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", "#7B2CBF");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#7B2CBF");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kestrova-screenshots OUT.png SCENE\n");
        return 2;
    }
    const QString out = args.at(1);
    const QString scene = args.at(2).section(QLatin1Char(':'), 0, 0);
    const QString arg = args.at(2).section(QLatin1Char(':'), 1);

    ApplicationUI ui(QStringList{QStringLiteral("kestrova")});
    // Icons and screenshots arrive after the catalog: give them time, then walk.
    QTimer::singleShot(6000, &app, [&]() {
        QObject *root = ui.window()->scene();
        if (scene == QLatin1String("search"))
            call(root, "handleDeepLink", QStringLiteral("search"), arg);
        else if (scene == QLatin1String("category"))
            call(root, "openCategory", arg, arg);
        else if (scene == QLatin1String("detail") || scene == QLatin1String("viewer"))
            call(root, "openDetailPage", QVariantMap{{QStringLiteral("id"), arg}});
        if (scene == QLatin1String("viewer"))
            QTimer::singleShot(3000, root, [root]() { call(root, "openShotViewer", QVariantList{1}); });
        QTimer::singleShot(scene == QLatin1String("viewer") ? 5000 : 3000, &app, [&]() {
            const bool ok = ui.window()->grabWindow().save(out);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(out));
            app.exit(ok ? 0 : 1);
        });
    });
    return app.exec();
}
