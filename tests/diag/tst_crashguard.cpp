#include "testdeviceroot.h"

#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {
const QString kCrashLog = QStringLiteral("/accounts/1000/shared/misc/Fernquarry/kestrova-crash.log");

struct ChildResult
{
    QProcess::ExitStatus status;
    int code;
};

ChildResult runChild(const QString &how, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(qEnvironmentVariable("CRASHGUARD_CHILD"), {how});
    child.waitForFinished(30000);
    return {child.exitStatus(), child.exitCode()};
}

QProcessEnvironment envFor(const TestDeviceRoot &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_DEVICE_ROOT", root.root());
    return env;
}
} // namespace

class TestCrashGuard : public QObject
{
    Q_OBJECT
private slots:
    void segvLeavesARecordWithTheFaultAddress()
    {
        TestDeviceRoot root;
        const ChildResult r = runChild("segv", envFor(root));
        QCOMPARE(r.status, QProcess::CrashExit);
        QCOMPARE(r.code, int(SIGSEGV));
        const QString log = QString::fromUtf8(root.readFile(kCrashLog));
        QVERIFY2(QRegularExpression("^\\n===== SIGSEGV unix_time=\\d+ fault_addr=0x0 =====\\n"
                                    "backtrace frames=\\d+\\n").match(log).hasMatch(), qPrintable(log));
        QVERIFY(log.contains("crashguard_child"));
        QVERIFY(log.contains("\nmemmap:\n"));
    }

    void uncaughtExceptionGivesTerminateThenAbortRecords()
    {
        TestDeviceRoot root;
        const ChildResult r = runChild("throw", envFor(root));
        QCOMPARE(r.status, QProcess::CrashExit);
        QCOMPARE(r.code, int(SIGABRT));
        const QString log = QString::fromUtf8(root.readFile(kCrashLog));
        const QRegularExpression headers("\\n===== (.+?) unix_time=\\d+( fault_addr=\\S+)? =====\\n");
        QStringList names;
        auto it = headers.globalMatch(log);
        while (it.hasNext()) {
            const auto m = it.next();
            names << m.captured(1);
            if (m.captured(1) == "SIGABRT")
                QVERIFY(m.captured(2).isEmpty());
        }
        QCOMPARE(names, QStringList({"std::terminate (exception not caught)", "SIGABRT"}));
    }

    void secondSignalDuringHandlingExitsAt128PlusSignal()
    {
        TestDeviceRoot root;
        // A FIFO as the crash log holds the first handler inside open(),
        // so the second signal arrives while the first is being handled.
        QVERIFY(QDir().mkpath(root.path("/accounts/1000/shared/misc/Fernquarry")));
        QCOMPARE(mkfifo(QFile::encodeName(root.path(kCrashLog)).constData(), 0644), 0);
        QProcess child;
        child.setProcessEnvironment(envFor(root));
        child.start(qEnvironmentVariable("CRASHGUARD_CHILD"), {"abort"});
        QVERIFY(child.waitForStarted());
        QTest::qWait(500);
        ::kill(pid_t(child.processId()), SIGSEGV);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 128 + SIGSEGV);
    }

    void twoRunsAppendTwoRecords()
    {
        TestDeviceRoot root;
        runChild("abort", envFor(root));
        runChild("abort", envFor(root));
        const QByteArray log = root.readFile(kCrashLog);
        QCOMPARE(log.count("\n===== SIGABRT unix_time="), 2);
    }

    void fallsBackToHome()
    {
        TestDeviceRoot root;
        QVERIFY(root.writeFile("/accounts/1000/shared/misc", "blocks the log folder"));
        QTemporaryDir home;
        QProcessEnvironment env = envFor(root);
        env.insert("HOME", home.path());
        runChild("abort", env);
        QVERIFY(QFile::exists(home.path() + "/kestrova-crash.log"));
    }

    void noLocationStillEndsWithTheSignal_data()
    {
        QTest::addColumn<QString>("home");
        QTest::newRow("no HOME") << QString();
        QTest::newRow("HOME of 480 characters") << ("/tmp/" + QString(475, 'h'));
    }
    void noLocationStillEndsWithTheSignal()
    {
        QFETCH(QString, home);
        TestDeviceRoot root;
        QVERIFY(root.writeFile("/accounts/1000/shared/misc", "blocks the log folder"));
        QProcessEnvironment env = envFor(root);
        env.remove("HOME");
        if (!home.isEmpty())
            env.insert("HOME", home);
        const ChildResult r = runChild("segv", env);
        QCOMPARE(r.status, QProcess::CrashExit);
        QCOMPARE(r.code, int(SIGSEGV));
        QVERIFY(!QFile::exists(root.path(kCrashLog)));
    }
};

QTEST_GUILESS_MAIN(TestCrashGuard)
#include "tst_crashguard.moc"
