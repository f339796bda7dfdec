// fennoway-cli started in a process that works against it: standard descriptors closed, a
// reader of its messages that goes away, a file-size limit, too little memory or too few
// processes for its threads. Each time the batch is converted as far as it can be and the exit
// status is the one the files earn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "clifixtures.h"
#include "support/convertfixtures.h"

namespace fw {
namespace {

using clitest::CliOutcome;
using clitest::RunCliPrepared;

class CliProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in")));
        for (int i = 1; i <= 8; ++i) picture(QStringLiteral("in/%1.bmp").arg(i));
        // A failure early in the list, so that a message is written before most conversions.
        test::WriteFileBytes(path("in/0-broken.bmp"), "not a picture");
    }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    void picture(const QString& relative) {
        ASSERT_TRUE(test::GradientImage(24, 16).save(path(relative), "BMP"));
    }
    int jpegsIn(const QString& folder) const {
        return int(QDir(path(folder)).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    }

    QTemporaryDir dir_;
};

TEST_F(CliProcess, ClosedStandardDescriptors_areNotTakenByTheFilesOfTheRun) {
    const auto closeAll = [] {
        for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    };
    const CliOutcome folder = RunCliPrepared({"-j", "1", path("in")}, closeAll);
    EXPECT_EQ(folder.status, 1);  // the broken file, and nothing else
    EXPECT_EQ(jpegsIn("in"), 8);
    // A list read from a closed standard input is empty: it ends at once.
    const CliOutcome list = RunCliPrepared({"--files-from", "-"}, closeAll);
    EXPECT_EQ(list.status, 0);
}

TEST_F(CliProcess, AMessageReaderThatGoesAway_stopsTheMessagesNotTheBatch) {
    const auto stderrToClosedPipe = [] {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(125);
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    };
    // Two broken files: the second message is written after the first one failed.
    test::WriteFileBytes(path("in/5-broken.bmp"), "not a picture either");
    const CliOutcome outcome = RunCliPrepared({"-j", "1", path("in")}, stderrToClosedPipe);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(jpegsIn("in"), 8);
}

TEST_F(CliProcess, AFileOverTheSizeLimit_failsAloneAndLeavesNothing) {
    // Noise at quality 100: a JPEG far over the limit, beside small ones well under it.
    ASSERT_TRUE(test::NoiseImage(400, 400).save(path("in/4-noise.bmp"), "BMP"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
    const CliOutcome outcome =
        RunCliPrepared({"-j", "2", "-q", "100", "-o", path("out"), path("in")}, [] {
            const rlimit limit{200000, 200000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.contains(path("in/4-noise.bmp") + ": the output " +
                                     path("out/4-noise.jpg") +
                                     " cannot be written: it would be larger than the file size "
                                     "limit"))
        << outcome.err.toStdString();
    EXPECT_EQ(jpegsIn("out"), 8);
    EXPECT_FALSE(QDir(path("out")).exists(QStringLiteral("4-noise.jpg")));
    EXPECT_EQ(test::FolderEntries(path("out")).size(), 8);  // no temporary left behind
}

TEST_F(CliProcess, WorkerThreadsTheSystemRefuses_leaveTheBatchToTheThreadsThatStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to become a user with a process limit";
    if (test::RunInChild([] { return ::access(FENNOWAY_CLI, X_OK) == 0 ? 0 : 1; }, true) != 0) {
        GTEST_SKIP() << "nobody cannot reach the program";
    }
    for (const char* folder : {"", "in"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path(folder)).constData(), 0777), 0);
    }
    const CliOutcome outcome = RunCliPrepared({"-j", "4", path("in")}, [] {
        // As "nobody", with no room for a single thread beside the program itself.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        const rlimit oneProcess{1, 1};
        ::setrlimit(RLIMIT_NPROC, &oneProcess);
    });
    EXPECT_EQ(outcome.status, 1);  // the broken file
    EXPECT_EQ(jpegsIn("in"), 8);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("worker thread"))) << outcome.err.toStdString();
}

}  // namespace
}  // namespace fw
