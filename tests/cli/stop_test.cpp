// fennoway-cli stopped by SIGINT, SIGTERM or SIGHUP in the middle of writing a file, on a file
// system without unnamed temporaries (FUSE, as bindfs gives one), where the file being written
// has a name in the output folder until it is complete.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

#include "support/bindfsmount.h"
#include "support/convertfixtures.h"

namespace {

using namespace std::chrono_literals;

// Waits until a file whose name begins with "." is created in `folder` (inotify), or the
// deadline passes.
class HiddenFileWatch {
  public:
    explicit HiddenFileWatch(const QString& folder) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~HiddenFileWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool wait(std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, int(left.count())) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && event->name[0] == '.') return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_ = -1;
};

class CliStop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        inputs_ = new QTemporaryDir;
        // Large enough that each file takes a while to write through FUSE.
        const QImage picture = fw::test::NoiseImage(2000, 1500);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(picture.save(inputs_->filePath(QStringLiteral("p%1.bmp").arg(i)), "BMP"));
        }
    }
    static void TearDownTestSuite() {
        delete inputs_;
        inputs_ = nullptr;
    }
    static QStringList inputPaths() {
        QStringList paths;
        for (int i = 0; i < 4; ++i) paths << inputs_->filePath(QStringLiteral("p%1.bmp").arg(i));
        return paths;
    }

    static QTemporaryDir* inputs_;
};

QTemporaryDir* CliStop::inputs_ = nullptr;

TEST_F(CliStop, ASignalWhileAFileIsWrittenDropsItAndSaysHowManyWereConverted) {
    const struct {
        const char* scenario;
        std::vector<int> sent;
        int status;
        const char* name;
    } cases[] = {
        {"interrupt", {SIGINT}, 130, "SIGINT"},
        {"terminate", {SIGTERM}, 143, "SIGTERM"},
        {"hangUp", {SIGHUP}, 129, "SIGHUP"},
        {"secondSignalWhileStopping", {SIGINT, SIGTERM}, 130, "SIGINT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("backing")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fuse")));
        const QString backing = dir.filePath(QStringLiteral("backing"));
        fw::test::BindfsMount mount(backing, dir.filePath(QStringLiteral("fuse")));
        if (!mount.mounted())
            GTEST_SKIP() << "FUSE is not usable here: " << mount.problem().toStdString();

        HiddenFileWatch temporaryAppears(backing);
        QProcess cli;
        cli.start(
            QStringLiteral(FENNOWAY_CLI),
            QStringList{"-j", "1", "-o", dir.filePath(QStringLiteral("fuse"))} + inputPaths());
        ASSERT_TRUE(cli.waitForStarted());
        // The writer has a named temporary in the folder: a file is being written.
        ASSERT_TRUE(temporaryAppears.wait(60s));
        for (int signal : c.sent) ASSERT_EQ(::kill(pid_t(cli.processId()), signal), 0);
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.status);

        // Nothing partial and no temporary: only complete JPEG files, as many as it says.
        const QStringList left =
            QDir(backing).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : left) {
            EXPECT_TRUE(name.endsWith(QStringLiteral(".jpg")) && !name.startsWith(u'.'))
                << name.toStdString();
            EXPECT_EQ(QImage(backing + u'/' + name, "JPEG").size(), QSize(2000, 1500))
                << name.toStdString();
        }
        EXPECT_LT(left.size(), 4);
        const QString said = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("fennoway-cli: stopped by %1: %2 of 4 files "
                                                 "converted")
                                      .arg(QLatin1String(c.name))
                                      .arg(left.size())))
            << said.toStdString();
    }
}

}  // namespace
