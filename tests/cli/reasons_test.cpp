// Each failure says which file (the input or the output) and why, in words a user can act on.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "clifixtures.h"
#include "support/convertfixtures.h"
#include "support/privatemounts.h"

namespace fw {
namespace {

using clitest::CliOutcome;
using clitest::RunCliPrepared;

// Gives a path as the bytes that system calls take, in the encoding QFile::encodeName uses.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Leaves a socket file at path by binding an AF_UNIX socket there; closing the descriptor does not
// remove that file. The address is zero-filled and strncpy copies at most sizeof sun_path minus
// one bytes, so sun_path always ends in a zero, and a longer path is cut short.
void MakeSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Native(path).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class CliReasons : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Opens the run's folder to other users, so that a child switched to uid 65534 can still
        // reach a.bmp and out.
        ASSERT_EQ(::chmod(Native(dir_.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
        ASSERT_TRUE(test::GradientImage(8, 8).save(path("a.bmp"), "BMP"));
    }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    // The one message about a.bmp of a run that converts it into out/.
    QString reasonFor(const std::function<void()>& inChild = [] {}) {
        // Every case expects exactly one failing file, so the status must be 1.
        const CliOutcome outcome = RunCliPrepared({"-o", path("out"), path("a.bmp")}, inChild);
        EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
        const QString prefix = "fennoway-cli: " + path("a.bmp") + ": ";
        // Only the first line of standard error is compared. A line without the prefix comes back
        // whole, so a mismatch shows the full message. For example, "fennoway-cli: <dir>/a.bmp:
        // the output <dir>/out/a.jpg is a folder" yields "the output <dir>/out/a.jpg is a folder".
        const QString first = outcome.err.section(u'\n', 0, 0);
        return first.startsWith(prefix) ? first.mid(prefix.size()) : first;
    }

    QTemporaryDir dir_;
};

TEST_F(CliReasons, AnOutputThatCannotBeWrittenIsNamedWithTheCause) {
    const QString output = path("out/a.jpg");
    const struct {
        const char* scenario;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"folder", [&] { QDir().mkpath(output); }, "the output " + output + " is a folder"},
        {"namedPipe", [&] { ASSERT_EQ(::mkfifo(Native(output).constData(), 0644), 0); },
         "the output " + output + " is not a file but a named pipe"},
        {"socket", [&] { MakeSocket(output); },
         "the output " + output + " is not a file but a socket"},
        {"linkToDevNull", [&] { ASSERT_TRUE(QFile::link("/dev/null", output)); },
         "the output " + output + " is not a file but a device"},
        {"readOnlyFile",
         [&] {
             test::WriteFileBytes(output, "old");
             ASSERT_EQ(::chmod(Native(output).constData(), 0444), 0);
         },
         "the output " + output + " is a file that may not be written: not replaced"},
        {"hardLinked",
         [&] {
             test::WriteFileBytes(output, "old");
             ASSERT_EQ(::link(Native(output).constData(), Native(path("second")).constData()), 0);
         },
         "the output " + output +
             " has another hard link, which would keep the old picture: not replaced"},
    };
    // Each case plants its obstacle at out/a.jpg. Then out and the extra link are removed and out
    // is made again, so the next case starts from an empty out/.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        c.make();
        EXPECT_EQ(reasonFor(), c.reason);
        QDir(path("out")).removeRecursively();
        QFile::remove(path("second"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
    }
}

TEST_F(CliReasons, AFolderThatCannotBeWrittenIsTold) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    // The test is skipped unless access() in the child reports the program as executable.
    if (test::RunInChild([] { return ::access(FENNOWAY_CLI, X_OK) == 0 ? 0 : 1; }, true) != 0) {
        GTEST_SKIP() << "nobody cannot reach the program";
    }
    EXPECT_EQ(
        reasonFor([] {
            // A failed switch exits with 126 instead of 1, so reasonFor's status check fails
            // rather than reporting a wrong reason.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
        }),
        "the output " + path("out/a.jpg") + " cannot be made: its folder may not be written to");
}

TEST_F(CliReasons, AReadOnlyDiskIsTold) {
    if (const QString why = test::EnterPrivateMountNamespace(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    // Out is bound onto itself inside the private mount namespace. Remounting with MS_BIND then
    // changes only that bind's flags, so out alone becomes read-only and the rest of the temporary
    // folder stays writable.
    const test::Mounted bind(path("out"), path("out"), nullptr, MS_BIND);
    ASSERT_TRUE(bind.mounted());
    ASSERT_EQ(::mount(nullptr, Native(path("out")).constData(), nullptr,
                      MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    EXPECT_EQ(reasonFor(),
              "the output " + path("out/a.jpg") + " cannot be written: its disk is read-only");
}

// An input that cannot be opened because the process has used up its descriptors says so,
// whatever the number of descriptors it was left with; nothing ends the program.
TEST_F(CliReasons, AnInputBeyondTheOpenFileLimitIsTold) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' own checks need descriptors that the limit takes away";
#endif
    bool sawTheLimit = false;
    // At each limit from 4 to 16 descriptors the conversion must end with status 0, 1 or 2 and
    // show no raw system error text. At least one limit must produce the exact too-many-open-files
    // message.
    for (rlim_t limit = 4; limit <= 16; ++limit) {
        SCOPED_TRACE(limit);
        const CliOutcome outcome =
            RunCliPrepared({"-j", "1", "-o", path("out"), path("a.bmp")}, [limit] {
                const rlimit files{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &files);
            });
        // Status 127 is taken to mean the program could not start at all, so that limit tells
        // nothing about the input.
        if (outcome.status == 127) continue;  // too few to load the program's libraries
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1 || outcome.status == 2)
            << outcome.status;
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("the file could not be read")));
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("(Too many open files)")));
        if (outcome.err.contains(path("a.bmp") + QStringLiteral(": the file cannot be opened: "
                                                                "too many files are open"))) {
            sawTheLimit = true;
        }
        // Removes a result that a limit wide enough to convert left behind, so every limit starts
        // with an empty out/.
        QFile::remove(path("out/a.jpg"));
    }
    EXPECT_TRUE(sawTheLimit);
}

}  // namespace
}  // namespace fw
