// Screen costs of the store on a 720x1280 window (offscreen, software scene
// graph unless the environment says otherwise):
//  - home: from catalogChanged with a 5,000-app catalog to the home page laid
//    out and rendered;
//  - scrolling: the cost of one frame (layout, delegates, render) while a
//    500-row category page scrolls, against a bare Qt Quick list of 500 text
//    rows of the same height scrolled the same way.
// Frames are forced with grabWindow(), so every figure includes reading the
// frame back; the anchor pays the same.
//   bench_screens [frames]
#include "catalogfixture.h"

#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "catalog/asciitext.h"
#include "catalog/catalog.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtCore/qtestsupport_core.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {
double threadCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Sample {
    double cpuMs;
    double wallMs;
};

struct Summary {
    double median;
    double p95;
    double max;
    double medianWall;
};

Summary summarise(std::vector<Sample> samples)
{
    std::vector<double> cpu, wall;
    for (const Sample &s : samples) {
        cpu.push_back(s.cpuMs);
        wall.push_back(s.wallMs);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    const size_t n = cpu.size();
    return {cpu[n / 2], cpu[std::min(n - 1, n * 95 / 100)], cpu[n - 1], wall[n / 2]};
}

QVariantMap parsedCatalog(int appCount)
{
    QVariantMap document;
    if (!parseSanitizedCatalog(makeCatalogJson(appCount), &document))
        std::abort();
    return document;
}

// Scrolls list by step per frame until it has moved over every row (or
// frames run out), timing each forced frame.
std::vector<Sample> scrollFrames(QQuickWindow *window, QQuickItem *list, int frames, qreal step)
{
    std::vector<Sample> samples;
    QElapsedTimer wall;
    for (int i = 0; i < frames; ++i) {
        const qreal maxY = list->property("contentHeight").toReal() - list->height();
        const qreal y = list->property("contentY").toReal();
        const qreal next = y + step > maxY ? 0 : y + step;
        wall.start();
        const double cpuStart = threadCpuMs();
        list->setProperty("contentY", next);
        window->grabWindow();
        samples.push_back({threadCpuMs() - cpuStart, wall.nsecsElapsed() / 1e6});
    }
    return samples;
}

const char *const kAnchorList = R"(
import QtQuick
ListView {
    property int rowH: 118
    width: 720; height: 1280
    model: 500
    delegate: Rectangle {
        width: ListView.view.width; height: rowH
        color: index % 2 ? "#202020" : "#262626"
        Text { x: 12; y: 12; color: "white"; font.pixelSize: 30; text: "App number " + index }
        Text { x: 12; y: 60; color: "#aaaaaa"; font.pixelSize: 22; text: "A short description of row " + index }
    }
}
)";

void printSummary(const char *label, const Summary &s)
{
    std::printf("%-28s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (wall median %.2f ms)\n", label,
                s.median, s.p95, s.max, s.medianWall);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QTemporaryDir deviceRoot;
    qputenv("KESTROVA_DEVICE_ROOT", deviceRoot.path().toLocal8Bit());
    // No store: the benchmark feeds the catalog itself.
    qputenv("KESTROVA_API_BASE_URL", "https://127.0.0.1:9");
    qputenv("KESTROVA_FALLBACK_URL", "http://127.0.0.1:9");
    qputenv("KESTROVA_STORAGE_HOST", "storage.invalid");
    qputenv("KESTROVA_SCREEN", "720x1280");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(20, atoi(argv[1])) : 600;

    ApplicationUI ui(QStringList{QStringLiteral("kestrova")});
    Catalog *catalog = ui.catalog();
    // Connected before the screen's own handlers, so t0 is the moment the
    // signal starts, before any rebuild work.
    QElapsedTimer wallClock;
    double cpuAtSignal = 0;
    bool armed = false;
    QObject::connect(catalog, &Catalog::catalogChanged, &app, [&]() {
        if (!armed)
            return;
        armed = false;
        wallClock.start();
        cpuAtSignal = threadCpuMs();
    });
    if (!QTest::qWaitFor([&] { return ui.mainSceneReady(); }, 20000)) {
        std::fprintf(stderr, "the store's screen did not load\n");
        return 1;
    }
    QTest::qWait(4000); // start-up data work (a refresh that fails on the closed origin) ends
    SceneWindow *window = ui.window();
    // The phone's own size, unscaled, whatever the desktop screen is.
    window->resize(window->logicalSize());
    QTest::qWait(300);
    QObject *root = window->scene();

    const QVariantMap home = parsedCatalog(5000);
    auto timeHomeRebuilds = [&]() {
        std::vector<Sample> samples;
        for (int run = 0; run < 9; ++run) {
            armed = true;
            catalog->applyCatalog(home);
            QCoreApplication::processEvents();
            window->grabWindow();
            samples.push_back({threadCpuMs() - cpuAtSignal, wallClock.nsecsElapsed() / 1e6});
            QTest::qWait(200);
        }
        return summarise(samples);
    };
    const Summary homeSummary = timeHomeRebuilds();
    const int shownCategories = root->property("homeCategoryCount").toInt();
    if (qEnvironmentVariableIsSet("BENCH_SCREENS_SAVE"))
        window->grabWindow().save(qEnvironmentVariable("BENCH_SCREENS_SAVE") + QStringLiteral("-home.png"));

    // A search stays on screen across a catalog change and is run again.
    QMetaObject::invokeMethod(root, "handleDeepLink", Q_ARG(QVariant, QStringLiteral("search")),
                              Q_ARG(QVariant, QStringLiteral("cafe")));
    QTest::qWait(300);
    const Summary searchSummary = timeHomeRebuilds();
    const int searchHits = root->property("searchResultCount").toInt();
    QMetaObject::invokeMethod(root, "handleDeepLink", Q_ARG(QVariant, QStringLiteral("search")),
                              Q_ARG(QVariant, QString()));

    // 4,000 apps over eight categories: 500 rows in "Games".
    catalog->applyCatalog(parsedCatalog(4000));
    QTest::qWait(300);
    QMetaObject::invokeMethod(root, "openCategory", Q_ARG(QVariant, QStringLiteral("Games")),
                              Q_ARG(QVariant, QStringLiteral("Games")));
    QTest::qWait(1500); // the push transition
    auto *list = qobject_cast<QQuickItem *>(root->property("appsListView").value<QObject *>());
    const int rows = root->property("categoryAppCount").toInt();
    if (!list || rows != 500) {
        std::fprintf(stderr, "the category page did not open with 500 rows (%d)\n", rows);
        return 1;
    }
    const qreal rowH = root->property("appRowH").toReal();
    const qreal step = rowH / 3; // about 2,100 px/s at 60 frames a second: a brisk fling
    scrollFrames(window, list, 30, step); // warm the delegate pool
    const Summary store = summarise(scrollFrames(window, list, frames, step));
    if (qEnvironmentVariableIsSet("BENCH_SCREENS_SAVE"))
        window->grabWindow().save(qEnvironmentVariable("BENCH_SCREENS_SAVE") + QStringLiteral("-category.png"));

    QQuickWindow anchorWindow;
    anchorWindow.resize(window->size());
    anchorWindow.show();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kAnchorList, QUrl::fromLocalFile(deviceRoot.filePath(QStringLiteral("anchor.qml"))));
    auto *anchorList = qobject_cast<QQuickItem *>(component.create());
    if (!anchorList) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    anchorList->setProperty("rowH", rowH);
    anchorList->setSize(QSizeF(720, 1280));
    anchorList->setParentItem(anchorWindow.contentItem());
    anchorList->setScale(window->scene()->scale());
    anchorList->setTransformOrigin(QQuickItem::TopLeft);
    QTest::qWait(300);
    scrollFrames(&anchorWindow, anchorList, 30, step);
    const Summary bare = summarise(scrollFrames(&anchorWindow, anchorList, frames, step));
    if (qEnvironmentVariableIsSet("BENCH_SCREENS_SAVE"))
        anchorWindow.grabWindow().save(qEnvironmentVariable("BENCH_SCREENS_SAVE") + QStringLiteral("-anchor.png"));

    std::printf("window %dx%d, scene scale %.2f, backend %s\n", window->width(), window->height(),
                window->scene()->scale(), qPrintable(QQuickWindow::sceneGraphBackend()));
    std::printf("home after catalogChanged (5,000 apps, %d categories shown), thread CPU:\n", shownCategories);
    printSummary("  home laid out + rendered", homeSummary);
    std::printf("  with the search \"cafe\" on screen (%d results):\n", searchHits);
    printSummary("  home + search rerun", searchSummary);
    std::printf("frames scrolling %d rows of %g px, %d frames, step %.0f px, thread CPU:\n", rows, rowH,
                frames, step);
    printSummary("  store category page", store);
    printSummary("  bare text list (anchor)", bare);
    std::printf("ratio store/anchor (median frame): %.2f\n", store.median / bare.median);
    std::printf("goals: home < 300 ms: %s; frame < 16 ms: %s\n",
                std::max(homeSummary.median, searchSummary.median) < 300 ? "met" : "missed",
                store.median < 16 ? "met" : "missed");
    return 0;
}
