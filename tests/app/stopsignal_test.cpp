// The real program, stopped by a signal as a session that logs out stops it: it ends as
// closing its window does, promptly and with nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// True once the process catches `signal` (its handler is in place), within the deadline.
bool WaitUntilCaught(qint64 pid, int signal, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("SigCgt:")) continue;
            const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            if (caught & (quint64(1) << (signal - 1))) return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(StopSignal, TheWindowEndsAsClosingItDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(FENNOWAY_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(WaitUntilCaught(program.processId(), signal, 60s));
        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(20000)) << "still running after the signal";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        // Nothing but the settings it keeps.
        for (const QString& name :
             QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            EXPECT_EQ(name, QStringLiteral("config"));
        }
    }
}

}  // namespace
