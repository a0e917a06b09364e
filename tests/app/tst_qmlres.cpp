#include "app/qmlres.h"

#include <QtTest>

class TestQmlRes : public QObject
{
    Q_OBJECT
private slots:
    void urlMapping_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("qrc");
        QTest::addColumn<QString>("asset");
        // Either prefix or a bare name maps to the same pair.
        QTest::newRow("asset") << "asset:///main.qml" << "qrc:///main.qml" << "asset:///main.qml";
        QTest::newRow("qrc") << "qrc:///main.qml" << "qrc:///main.qml" << "asset:///main.qml";
        QTest::newRow("bare") << "main.qml" << "qrc:///main.qml" << "asset:///main.qml";
        QTest::newRow("case matters") << "ASSET:///x.qml" << "qrc:///ASSET:///x.qml" << "asset:///ASSET:///x.qml";
        QTest::newRow("sub folder") << "asset:///a/b.qml" << "qrc:///a/b.qml" << "asset:///a/b.qml";
    }
    void urlMapping()
    {
        QFETCH(QString, in);
        QFETCH(QString, qrc);
        QFETCH(QString, asset);
        QCOMPARE(qmlres::qrcUrlFor(in), qrc);
        QCOMPARE(qmlres::assetUrlFor(in), asset);
    }

    void assetUrlsPointIntoTheAssetsFolder()
    {
        qputenv("KESTROVA_ASSETS_DIR", "/opt/k/assets");
        QCOMPARE(qmlres::loadableUrl("asset:///main.qml"), QUrl::fromLocalFile("/opt/k/assets/main.qml"));
        QCOMPARE(qmlres::loadableUrl("qrc:///main.qml"), QUrl("qrc:/main.qml"));
    }
};

QTEST_GUILESS_MAIN(TestQmlRes)
#include "tst_qmlres.moc"
