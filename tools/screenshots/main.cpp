// kestrova-screenshots: starts the store like `kestrova` does, waits for the
// catalog and its images, walks to one screen and saves the window as PNG.
//   kestrova-screenshots OUT.png SCENE
// SCENE: home | search:TEXT | category:ID | detail:ID | viewer:ID | queue |
//        about | update | report-sending | report-sent
// "queue" wants a slow store (run-store's KESTROVA_DEVSTORE_ARGS with
// --trickle-ms) so that a download is still running; "update" wants
// --latest-build above this build.
#include "app/applicationui.h"
#include "app/scenewindow.h"
#include "catalog/catalog.h"
#include "installer/installer.h"
#include "issues/issuereporter.h"
#include "platform/devicepaths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtCore/qtestsupport_core.h>
#include <cstdio>

namespace {
void call(QObject *root, const char *function, const QVariant &a = QVariant(), const QVariant &b = QVariant())
{
    if (b.isValid())
        QMetaObject::invokeMethod(root, function, Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    else if (a.isValid())
        QMetaObject::invokeMethod(root, function, Q_ARG(QVariant, a));
    else
        QMetaObject::invokeMethod(root, function);
}

// Runs a line of the screen's own script, where its ids are in scope.
QVariant evaluate(QObject *root, const QString &script)
{
    QQmlExpression expression(qmlContext(root), root, script);
    const QVariant value = expression.evaluate();
    if (expression.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
    return value;
}

bool save(const QImage &image, const QString &out)
{
    const bool ok = !image.isNull() && image.save(out);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(out));
    return ok;
}

// Jobs in several states: one failed (a damaged package), one installed,
// one downloading and two waiting.
void prepareQueue(ApplicationUI &ui)
{
    Installer *installer = ui.installer();
    const QString broken = devicePath(QStringLiteral("/accounts/1000/shared/downloads/Holiday Photos.bar"));
    QDir().mkpath(QFileInfo(broken).absolutePath());
    QFile file(broken);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, 'x'));
    file.close();
    installer->installLocalBar(broken);
    installer->enqueueInstall(QStringLiteral("flashlight-plus"));
    (void)QTest::qWaitFor([&] { return installer->stateFor(QStringLiteral("flashlight-plus")) == QLatin1String("succeeded"); },
            60000);
    for (const char *id : {"rocket-ruckus", "uberblick", "ledgerly"})
        installer->enqueueInstall(QString::fromLatin1(id));
    (void)QTest::qWaitFor([&] { return installer->progressFor(QStringLiteral("rocket-ruckus")) >= 20; }, 60000);
    call(ui.window()->scene(), "openQueueSheet");
    QTest::qWait(1000);
}

// Fills the report sheet with a description and one attached screenshot.
void prepareReport(ApplicationUI &ui)
{
    QObject *root = ui.window()->scene();
    const QString shot = devicePath(QStringLiteral("/accounts/1000/shared/camera/IMG_0412.png"));
    QDir().mkpath(QFileInfo(shot).absolutePath());
    ui.window()->grabWindow().save(shot);
    call(root, "openReportSheet");
    evaluate(root, QStringLiteral("reportSheet.description.text = 'The download stops at 40% when the "
                                  "screen turns off, and the queue shows it as still running.'"));
    ui.issueReporter()->addAttachment(shot);
    QTest::qWait(800);
}

// The report going out: the last frame while it is still being sent.
bool shootReportSending(ApplicationUI &ui, const QString &out)
{
    IssueReporter *issues = ui.issueReporter();
    QImage sending;
    auto keepFrame = [&]() {
        if (issues->busy() && issues->progress() > 0)
            sending = ui.window()->grabWindow();
    };
    QObject::connect(issues, &IssueReporter::progressChanged, &ui, keepFrame);
    call(ui.window()->scene(), "submitReport");
    if (sending.isNull())
        sending = ui.window()->grabWindow();
    (void)QTest::qWaitFor([&] { return !issues->busy(); }, 30000);
    return save(sending, out);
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
    if (!QTest::qWaitFor([&] { return ui.mainSceneReady() && ui.catalog()->appCount() > 0; }, 30000)) {
        std::fprintf(stderr, "the store did not load its catalog\n");
        return 1;
    }
    QTest::qWait(6000);
    QObject *root = ui.window()->scene();
    // The development store announces a newer build by default: answer
    // "Later" as a user would, except when the prompt is the subject.
    if (scene != QLatin1String("update"))
        evaluate(root, QStringLiteral("if (clientUpdateDialog.opened) clientUpdateDialog.reject()"));
    int settleMs = 3000;
    if (scene == QLatin1String("search")) {
        call(root, "handleDeepLink", QStringLiteral("search"), arg);
    } else if (scene == QLatin1String("category")) {
        call(root, "openCategory", arg, arg);
    } else if (scene == QLatin1String("detail") || scene == QLatin1String("viewer")) {
        call(root, "openDetailPage", QVariantMap{{QStringLiteral("id"), arg}});
        if (scene == QLatin1String("viewer")) {
            QTest::qWait(3000);
            call(root, "openShotViewer", QVariantList{1});
            settleMs = 2000;
        }
    } else if (scene == QLatin1String("queue")) {
        prepareQueue(ui);
        settleMs = 0;
    } else if (scene == QLatin1String("about")) {
        call(root, "openAboutPage");
    } else if (scene == QLatin1String("update")) {
        if (!QTest::qWaitFor([&] { return evaluate(root, QStringLiteral("clientUpdateDialog.visible")).toBool(); }, 10000)) {
            std::fprintf(stderr, "no update prompt: start the store with --latest-build above this build\n");
            return 1;
        }
        settleMs = 1000;
    } else if (scene == QLatin1String("report-sending") || scene == QLatin1String("report-sent")) {
        prepareReport(ui);
        if (scene == QLatin1String("report-sending"))
            return shootReportSending(ui, out) ? 0 : 1;
        call(root, "submitReport");
        (void)QTest::qWaitFor([&] { return ui.issueReporter()->phase() == QLatin1String("done"); }, 30000);
        settleMs = 1000; // the toast is still up
    } else if (scene != QLatin1String("home")) {
        std::fprintf(stderr, "unknown scene %s\n", qPrintable(scene));
        return 2;
    }
    QTest::qWait(settleMs);
    return save(ui.window()->grabWindow(), out) ? 0 : 1;
}
