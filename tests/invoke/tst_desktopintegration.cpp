/*
 * Installs the build into a temporary prefix and runs desktop tools against it, in an environment
 * whose XDG data and config paths point only at that prefix. Every tool runs through QProcess.
 * run() returns trimmed standard output, or "FAILED: " plus standard error when the tool times out
 * or exits nonzero, so a QCOMPARE shows the tool's complaint. The last case starts an
 * InvokeManager on the socket path that the environment names and checks the InvokeRequest that
 * xdg-open's launch delivers.
 */
#include "platform/invokemanager.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>


// What `cmake --install` puts on the desktop, checked with the desktop's own
// tools in a private prefix: the entries validate, .bar files and kestrova:
// links map to them, and xdg-open reaches a running instance.
class TestDesktopIntegration : public QObject
{
    Q_OBJECT
private:
    // One prefix serves the whole test object: initTestCase installs into it and every case reads
    // from it.
    QTemporaryDir m_prefix;

    QProcessEnvironment desktopEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A plain desktop: xdg-utils then reads the entries and MIME data itself.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "BROWSER", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        // xdg-open asks the MIME data only when it sees a display; the
        // program itself runs offscreen.
        env.insert("DISPLAY", ":0");
        // XDG_DATA_DIRS is set to the prefix's share folder alone, so entries and MIME data come
        // only from this install. User data and config go to fresh folders inside the prefix.
        env.insert("XDG_DATA_DIRS", m_prefix.filePath("share"));
        env.insert("XDG_DATA_HOME", m_prefix.filePath("user-data"));
        env.insert("XDG_CONFIG_HOME", m_prefix.filePath("user-config"));
        // The prefix's bin folder goes first on PATH, so the installed program is found ahead of
        // any other copy.
        env.insert("PATH", m_prefix.filePath("bin") + ":" + env.value("PATH"));
        // The instance socket sits inside the prefix, apart from any other running copy.
        env.insert("KESTROVA_INSTANCE_SOCKET", m_prefix.filePath("kestrova.sock"));
        return env;
    }

    QString run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessEnvironment(desktopEnvironment());
        p.start(program, arguments);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("FAILED: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        // Any missing tool skips the whole test object rather than failing it.
        for (const char *tool : {"desktop-file-validate", "xdg-mime", "xdg-open", "update-mime-database"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/install-deps.sh installs it)").arg(tool)));
        }
        QVERIFY(m_prefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // CMAKE_COMMAND and KESTROVA_BINARY_DIR come from the environment the test runs in, and
        // the install's error output is forwarded to the test log.
        install.start(qEnvironmentVariable("CMAKE_COMMAND"),
                      {"--install", qEnvironmentVariable("KESTROVA_BINARY_DIR"), "--prefix", m_prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QCOMPARE(install.exitCode(), 0);
    }

    void entriesValidate_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("store") << "com.fernquarry.kestrova.desktop";
        QTest::newRow("card") << "com.fernquarry.kestrova.openbar.desktop";
    }

    void entriesValidate()
    {
        QFETCH(QString, entry);
        QProcess validate;
        validate.start("desktop-file-validate", {m_prefix.filePath("share/applications/" + entry)});
        QVERIFY(validate.waitForFinished(10000));
        // On failure the validator's output becomes the failure message.
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    void mimeMapping_data()
    {
        QTest::addColumn<QStringList>("query");
        QTest::addColumn<QString>("answer");
        QTest::newRow("package file type") << QStringList{"query", "filetype", "PACKAGE"} << "application/x-kestrova-bar";
        QTest::newRow("package handler") << QStringList{"query", "default", "application/x-kestrova-bar"}
                                         << "com.fernquarry.kestrova.openbar.desktop";
        QTest::newRow("link handler") << QStringList{"query", "default", "x-scheme-handler/kestrova"}
                                      << "com.fernquarry.kestrova.desktop";
    }

    void mimeMapping()
    {
        QFETCH(QStringList, query);
        QFETCH(QString, answer);
        // The file is empty, so no content can identify it and its type must come from its name.
        const QString bar = m_prefix.filePath("Some App.bar");
        QFile file(bar);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // replaceInStrings puts the file's path in place of "PACKAGE" within the query.
        query.replaceInStrings("PACKAGE", bar);
        QCOMPARE(run("xdg-mime", query), answer);
    }

    void xdgOpenReachesTheRunningInstance_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::newRow("link to the store") << "kestrova://search?q=maps" << false << "bb.action.VIEW" << "";
        // A link goes to the store with action VIEW and no target. A package goes to the card with
        // action OPEN and the card as target.
        QTest::newRow("package to the card") << "PACKAGE" << true << "bb.action.OPEN" << "com.fernquarry.kestrova.openbar";
    }

    void xdgOpenReachesTheRunningInstance()
    {
        QFETCH(QString, what);
        QFETCH(bool, card);
        QFETCH(QString, action);
        QFETCH(QString, target);
        const QString bar = m_prefix.filePath("Open Me.bar");
        QFile file(bar);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (what == "PACKAGE")
            what = bar;
        InvokeManager running(QStringList{"kestrova"});
        // The listener takes the socket the matching entry will use: the plain name for the store,
        // or the name with "-card" added for the card.
        QVERIFY(running.listen(m_prefix.filePath(card ? "kestrova.sock-card" : "kestrova.sock")));
        QSignalSpy invoked(&running, &InvokeManager::invoked);
        QProcess open;
        open.setProcessEnvironment(desktopEnvironment());
        open.setProcessChannelMode(QProcess::ForwardedChannels);
        open.start("xdg-open", {what});
        QVERIFY(invoked.wait(30000));
        QVERIFY(open.waitForFinished(10000));
        // Takes the first argument of the first invoked emission.
        const InvokeRequest got = invoked.first().first().value<InvokeRequest>();
        QCOMPARE(got.action, action);
        QCOMPARE(got.target, target);
        // The URI arrives as it was given to xdg-open, which for a package is the full file path.
        QCOMPARE(got.uri, what);
    }
};

QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
