// When fennoway-cli ends, every JPEG it wrote is on the disk, and a disk that failed to take
// them is reported. An ext4 file system of the test's own (an image in memory on a loop
// device, in a mount namespace of the test's own) is shut down at once after the run, as a
// power cut would, and mounted again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "clifixtures.h"
#include "support/convertfixtures.h"
#include "support/privatemounts.h"

namespace fw {
namespace {

using clitest::CliOutcome;
using clitest::RunCliPrepared;

// Stops an ext4 file system at once: with NOLOGFLUSH, what its journal has not committed yet
// is lost, as in a crash (xfstests' "godown").
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kWithoutLogFlush = 0x2;

// An ext4 file system in an image of `imageSize` bytes, kept in memory with `room` bytes for it
// (beyond that the disk fails to write), mounted with a long commit interval, so that only a
// flush puts anything in its journal.
class LoopDisk {
  public:
    LoopDisk(const QString& folder, qint64 imageSize, qint64 room)
        : backing_(folder + "/backing"), mountPoint_(folder + "/disk") {
        QDir().mkpath(backing_);
        QDir().mkpath(mountPoint_);
        memory_.emplace(QStringLiteral("fennoway-loop-disk"), backing_, "tmpfs", 0,
                        QStringLiteral("size=%1").arg(room).toUtf8().constData());
        if (!memory_->mounted()) {
            problem_ = QStringLiteral("no memory file system can be mounted");
            return;
        }
        const QString image = backing_ + "/image";
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(imageSize)) {
            problem_ = QStringLiteral("no image can be made");
            return;
        }
        file.close();
        if (!run("mkfs.ext4", {"-q", image}) ||
            !run("losetup", {"--find", "--show", image}, &device_)) {
            return;
        }
        if (!mount()) problem_ = QStringLiteral("the ext4 image cannot be mounted");
    }
    ~LoopDisk() {
        if (mounted_) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
        if (!device_.isEmpty()) run("losetup", {"-d", device_});
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const QString& problem() const { return problem_; }
    QString path(const QString& relative) const { return mountPoint_ + u'/' + relative; }

    // A crash: the file system stops without committing its journal, and is mounted again.
    bool crashAndMountAgain() {
        const int fd = ::open(QFile::encodeName(mountPoint_).constData(), O_RDONLY | O_DIRECTORY);
        std::uint32_t flags = kWithoutLogFlush;
        const bool stopped = fd >= 0 && ::ioctl(fd, kExt4Shutdown, &flags) == 0;
        if (fd >= 0) ::close(fd);
        mounted_ = ::umount2(QFile::encodeName(mountPoint_).constData(), 0) != 0;
        return stopped && !mounted_ && mount();
    }

  private:
    bool mount() {
        mounted_ =
            ::mount(QFile::encodeName(device_).constData(),
                    QFile::encodeName(mountPoint_).constData(), "ext4", 0, "commit=300") == 0;
        return mounted_;
    }
    bool run(const char* program, const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            problem_ = QString::fromLatin1(program) + QStringLiteral(" failed: ") +
                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return true;
    }

    QString backing_;
    QString mountPoint_;
    std::optional<test::Mounted> memory_;
    QString device_;
    bool mounted_ = false;
    QString problem_;
};

class CliDurability : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const QString why = test::EnterPrivateMountNamespace(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    }
    // `count` pictures of noise, whose JPEG files take about 700 KB each.
    QStringList pictures(int count) {
        QStringList inputs;
        const QImage picture = test::NoiseImage(700, 500);
        for (int i = 0; i < count; ++i) {
            inputs << dir_.filePath(QStringLiteral("%1.bmp").arg(i));
            EXPECT_TRUE(picture.save(inputs.last(), "BMP"));
        }
        return inputs;
    }

    QTemporaryDir dir_;
};

TEST_F(CliDurability, EveryFileWrittenIsOnTheDiskWhenTheRunReturns) {
    LoopDisk disk(dir_.path(), 64 << 20, 128 << 20);
    if (!disk.problem().isEmpty()) GTEST_SKIP() << disk.problem().toStdString();
    ASSERT_TRUE(QDir().mkpath(disk.path("out")));
    const QStringList inputs = pictures(6);
    const CliOutcome outcome =
        RunCliPrepared(QStringList{"-q", "95", "-o", disk.path("out")} + inputs, [] {});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    ASSERT_TRUE(disk.crashAndMountAgain());
    for (int i = 0; i < inputs.size(); ++i) {
        const QString output = disk.path(QStringLiteral("out/%1.jpg").arg(i));
        EXPECT_EQ(QImage(output, "JPEG").size(), QSize(700, 500)) << output.toStdString();
    }
}

// The results go to a folder that may be written but not read (mode 0733), by a user who is
// not root; the disk has room for part of them only, which shows when they are written back.
TEST_F(CliDurability, AFailedWriteBackIsReportedEvenWhereTheFolderCannotBeRead) {
    LoopDisk disk(dir_.path(), 64 << 20, 6 << 20);
    if (!disk.problem().isEmpty()) GTEST_SKIP() << disk.problem().toStdString();
    ASSERT_TRUE(QDir().mkpath(disk.path("out")));
    ASSERT_EQ(::chmod(QFile::encodeName(disk.path("out")).constData(), 0733), 0);
    if (test::RunInChild([] { return ::access(FENNOWAY_CLI, X_OK) == 0 ? 0 : 1; }, true) != 0) {
        GTEST_SKIP() << "nobody cannot reach the program";
    }
    const QStringList inputs = pictures(24);
    const CliOutcome outcome =
        RunCliPrepared(QStringList{"-q", "95", "-o", disk.path("out")} + inputs, [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("may not be on the disk")))
        << outcome.err.toStdString();
}

}  // namespace
}  // namespace fw
