/*
 * Tests the order in which SceneLoader tries sources: the compiled-in qrc copy first, then the
 * assets folder on disk. lastSource reports which one loaded (0 or 1, -1 for none), and the
 * start-up log shows the same. Each test writes its QML into a temporary folder named by
 * KESTROVA_ASSETS_DIR. publish sets the one context property the scenes read.
 */
#include "app/sceneloader.h"
#include "diag/applog.h"

#include <QQmlEngine>
#include <QtTest>

namespace {
// A failing QVERIFY here returns from this helper only; the calling test goes on.
void writeAsset(const QTemporaryDir &dir, const QString &name, const QByteArray &qml)
{
    QFile f(dir.path() + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(qml);
}

// The disk copy is recognisable by objectName onDisk, and it reads _appName, so a loaded scene
// shows that publish ran.
const QByteArray kGoodOnDisk = "import QtQuick\nItem { objectName: \"onDisk\"; property string name: _appName }\n";
} // namespace

class TestSceneLoader : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_assets.isValid());
        qputenv("KESTROVA_ASSETS_DIR", m_assets.path().toLocal8Bit());
        s_startupLog.clear();
    }

    // A good.qml also exists in qrc with objectName compiledIn, and that copy wins over the one
    // written to disk.
    void compiledInCopyWins()
    {
        writeAsset(m_assets, "good.qml", kGoodOnDisk);
        QQmlEngine engine;
        SceneLoader loader(&engine, &engine);
        // The test owns the returned root and deletes it at scope end.
        std::unique_ptr<QObject> root(loader.load("asset:///good.qml", publish));
        QVERIFY(root);
        QCOMPARE(root->objectName(), QString("compiledIn"));
        QCOMPARE(root->property("name").toString(), QString("Kestrova"));
        QCOMPARE(loader.lastSource(), 0);
        QCOMPARE(s_startupLog, QString("qml: compiled-in (qrc)\n"));
    }

    void brokenCompiledInFallsBackToDisk()
    {
        // The qrc copy of broken.qml fails to load, so the valid disk copy written here is used.
        writeAsset(m_assets, "broken.qml", kGoodOnDisk);
        QQmlEngine engine;
        SceneLoader loader(&engine, &engine);
        std::unique_ptr<QObject> root(loader.load("asset:///broken.qml", publish));
        QVERIFY(root);
        QCOMPARE(root->objectName(), QString("onDisk"));
        QCOMPARE(loader.lastSource(), 1);
        // The qrc failure is still logged ahead of the success line.
        QVERIFY(s_startupLog.contains("broken.qml"));
        QVERIFY(s_startupLog.endsWith("qml: assets/ on disk\n"));
    }

    void bothBrokenCapturesEveryMessage()
    {
        // Broken on disk too, so both addresses must appear in the log and no success line may
        // appear.
        writeAsset(m_assets, "broken.qml", "import QtQuick\nItem { width: undefinedThing.size; Rectangle { x: } }\n");
        QQmlEngine engine;
        SceneLoader loader(&engine, &engine);
        QObject *root = loader.load("asset:///broken.qml", publish);
        QVERIFY(!root);
        QCOMPARE(loader.lastSource(), -1);
        QVERIFY(s_startupLog.contains("qrc:/broken.qml"));
        QVERIFY(s_startupLog.contains(QUrl::fromLocalFile(m_assets.path() + "/broken.qml").toString()));
        QVERIFY(!s_startupLog.contains("qml: "));
    }

    void missingEverywhere()
    {
        QQmlEngine engine;
        SceneLoader loader(&engine, &engine);
        QVERIFY(!loader.load("asset:///absent.qml", publish));
        QVERIFY(s_startupLog.contains("absent.qml"));
    }

private:
    static void publish(QQmlContext *context)
    {
        context->setContextProperty("_appName", QString("Kestrova"));
    }

    // One folder serves every test, and each test writes its own file name into it.
    QTemporaryDir m_assets;
};

QTEST_MAIN(TestSceneLoader)
#include "tst_sceneloader.moc"
