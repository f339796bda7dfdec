// fennoway-cli's answers about the folders it is given: a folder that cannot be listed is a
// failure, an empty one is not, and the results of an earlier run in the folder are passed
// over rather than converted into themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/convertfixtures.h"
#include "support/foldertree.h"

namespace {

// Only the exit status and standard error. The status stays -1 when the run did not end normally.
struct Outcome {
    int status = -1;
    QString err;
};

// Used as both user id and group id for unprivileged runs.
constexpr uid_t kNobody = 65534;

// Runs fennoway-cli; with `unprivileged`, as the user "nobody" when the tests run as root
// (root lists every folder whatever its mode).
Outcome RunCli(const QStringList& arguments, bool unprivileged = false) {
    QProcess process;
    // Only a root run switches user, because other users are already bound by folder modes.
    if (unprivileged && ::geteuid() == 0) {
        process.setChildProcessModifier([] {
            // The group is dropped first, since after setuid a non-root process could no longer
            // change its group. If either call fails, the child exits with 126 before the program
            // starts.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        });
    }
    process.start(QStringLiteral(FENNOWAY_CLI), arguments);
    Outcome outcome;
    // A failed start is reported as status 126, which the test turns into a skip instead of a
    // failure.
    if (unprivileged && !process.waitForStarted(120000)) {
        // "nobody" may not reach the program at all (a build under a private home folder).
        outcome.status = 126;
        return outcome;
    }
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "fennoway-cli did not end normally";
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

class CliFolders : public ::testing::Test {
  protected:
    // Mode 0755 lets the user nobody pass through the temporary folder to the files below it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    void picture(const QString& relative) {
        // Creates the picture's parent folders first; section(u'/', 0, -2) drops the last path
        // part.
        QDir().mkpath(path(relative).section(u'/', 0, -2));
        ASSERT_TRUE(fw::test::GradientImage(12, 10).save(path(relative), "BMP"));
    }
    void chmodTo(const QString& relative, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path(relative)).constData(), mode), 0);
    }

    QTemporaryDir dir_;
};

TEST_F(CliFolders, AFolderThatCannotBeListedIsNamedAndCountsAsAFailure) {
    picture("in/a.bmp");
    picture("in/locked/hidden.bmp");
    picture("in/sub/c.bmp");
    picture("lockedArgument/d.bmp");
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
    // Open to everyone, so nobody can write results there.
    chmodTo("out", 0777);
    // Mode 0 locks one folder met while walking in and one folder given directly as an argument,
    // so both paths are tested.
    chmodTo("in/locked", 0);
    chmodTo("lockedArgument", 0);

    const Outcome outcome = RunCli({"-o", path("out"), path("in"), path("lockedArgument")}, true);
    // Modes are restored before any assertion can end the test, so the temporary tree can be
    // removed.
    chmodTo("in/locked", 0755);
    chmodTo("lockedArgument", 0755);
    if (outcome.status == 126) GTEST_SKIP() << "cannot run as an unprivileged user here";
    // If in itself cannot be listed, nobody cannot reach the test folder at all, and the checks
    // below would prove nothing.
    if (outcome.err.contains(path("in") + QStringLiteral(": cannot be listed"))) {
        GTEST_SKIP() << "an unprivileged user cannot reach the test folder here";
    }

    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    const QStringList lines = outcome.err.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("fennoway-cli: " + path("in/locked") +
                               ": cannot be listed (Permission denied)"))
        << outcome.err.toStdString();
    EXPECT_TRUE(lines.contains("fennoway-cli: " + path("lockedArgument") +
                               ": cannot be listed (Permission denied)"))
        << outcome.err.toStdString();
    // Everything readable still converts.
    EXPECT_EQ(QImage(path("out/a.jpg"), "JPEG").size(), QSize(12, 10));
    EXPECT_EQ(QImage(path("out/c.jpg"), "JPEG").size(), QSize(12, 10));
    EXPECT_FALSE(QFile::exists(path("out/hidden.jpg")));
    EXPECT_FALSE(QFile::exists(path("out/d.jpg")));

    // Nothing readable at all: still a failure.
    chmodTo("lockedArgument", 0);
    // Without -o, results would go beside the inputs, but the only argument is locked. Nothing is
    // converted, and the status is still 1, not 0.
    const Outcome nothing = RunCli({path("lockedArgument")}, true);
    chmodTo("lockedArgument", 0755);
    EXPECT_EQ(nothing.status, 1) << nothing.err.toStdString();
}

TEST_F(CliFolders, RunningAgainPassesOverThePreviousResultsWithANote) {
    picture("in/a.bmp");
    picture("in/sub/b.bmp");
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
    picture("out/c.bmp");
    // These first runs leave a.jpg and sub/b.jpg beside their BMPs in in, and c.jpg beside c.bmp
    // in out.
    ASSERT_EQ(RunCli({path("in")}).status, 0);
    ASSERT_EQ(RunCli({"-o", path("out"), path("out")}).status, 0);
    const QByteArray firstA = fw::test::ReadFileBytes(path("in/a.jpg"));
    ASSERT_FALSE(firstA.isEmpty());

    // Beside the originals, and into an output folder that holds its own inputs' results.
    const Outcome again = RunCli({path("in")});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // Only the earlier JPEGs are named; the BMPs convert again without any message.
    EXPECT_EQ(again.err.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"fennoway-cli: " + path("in/a.jpg") +
                               ": passed over: it would be converted into itself",
                           "fennoway-cli: " + path("in/sub/b.jpg") +
                               ": passed over: it would be converted into itself"}));
    // a.jpg is still a readable 12×10 JPEG, so passing it over neither removed nor damaged it.
    EXPECT_EQ(QImage(path("in/a.jpg"), "JPEG").size(), QSize(12, 10));
    const Outcome intoFolder = RunCli({"-o", path("out"), path("out")});
    EXPECT_EQ(intoFolder.status, 0) << intoFolder.err.toStdString();
    EXPECT_EQ(intoFolder.err, "fennoway-cli: " + path("out/c.jpg") +
                                  ": passed over: it would be converted into itself\n");
    EXPECT_EQ(QImage(path("out/c.jpg"), "JPEG").size(), QSize(12, 10));
}

TEST_F(CliFolders, AnEmptyFolderHasNoFilesToConvertAndThatIsNoFailure) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("empty/inner")));
    const Outcome outcome = RunCli({path("empty")});
    EXPECT_EQ(outcome.status, 0);
    // The empty inner folder adds nothing: the run gives status 0 and this one message.
    EXPECT_EQ(outcome.err, QStringLiteral("fennoway-cli: no files to convert\n"));
}

}  // namespace
