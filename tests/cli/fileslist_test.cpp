// fennoway-cli --files-from: lists in lines or NUL-separated, read as they are written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "clifixtures.h"

namespace fw::clitest {
namespace {

const QColor kRed(200, 40, 40);
const QColor kBlue(40, 60, 200);

// Each test gets a fresh temporary folder with in/a.bmp (12×8 red), in/b c.bmp (9×7 blue, with a
// space in its name), in/deeper/d.bmp (5×5 blue) and an empty out folder.
class FilesFrom : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in/deeper")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
        ASSERT_TRUE(SavePicture(path("in/a.bmp"), 12, 8, kRed));
        ASSERT_TRUE(SavePicture(path("in/b c.bmp"), 9, 7, kBlue));
        ASSERT_TRUE(SavePicture(path("in/deeper/d.bmp"), 5, 5, kBlue));
    }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    // Deletes every file in out, so each case of a loop is checked only against its own results.
    void removeResults() {
        for (const QString& name : QDir(path("out")).entryList(QDir::Files)) {
            QFile::remove(path("out/" + name));
        }
    }

    QTemporaryDir dir_;
};

TEST_F(FilesFrom, EveryFormOfListConvertsItsFiles) {
    QFile listFile(path("list.txt"));
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write("b c.bmp\n");
    listFile.close();
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
    };
    // Names are relative because each run's working folder is in. The explicit lengths 14 and 13
    // keep NUL bytes that would otherwise end the literal. Length 13 also leaves the last entry
    // without a terminator. In the file case, list.txt adds b c.bmp to the argument a.bmp.
    const Case cases[] = {
        {"lines", {"--files-from", "-"}, QByteArray("a.bmp\nb c.bmp\n")},
        {"NUL", {"--files-from", "-", "--null"}, QByteArray("a.bmp\0b c.bmp\0", 14)},
        {"short options", {"-0T", "-"}, QByteArray("a.bmp\0b c.bmp", 13)},
        // CR LF line ends, empty lines, and a last line without its end.
        {"CR LF", {"-T", "-"}, QByteArray("\r\n\na.bmp\r\n\r\nb c.bmp")},
        // A list file with a path argument before it.
        {"file", {"a.bmp", "--files-from", path("list.txt")}, QByteArray()},
    };
    for (const Case& c : cases) {
        removeResults();
        const CliOutcome outcome =
            RunCliWithInput(QStringList{"-o", path("out")} + c.arguments, c.input, path("in"));
        EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err.toStdString();
        EXPECT_TRUE(IsJpegOf(path("out/a.jpg"), 12, 8, kRed)) << c.name;
        EXPECT_TRUE(IsJpegOf(path("out/b c.jpg"), 9, 7, kBlue)) << c.name;
        // Exactly two files shows that no entry, empty line or line end produced an extra result.
        EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), 2) << c.name;
    }
}

TEST_F(FilesFrom, AListedFolderIsTakenWithItsSubfoldersAsAnArgumentIs) {
    // The listed folder in/deeper is resolved against dir_, the working folder here, and only
    // d.jpg is expected from it.
    const CliOutcome outcome =
        RunCliWithInput({"-e", "bmp", "-o", path("out"), "-T", "-"}, "in/deeper\n", dir_.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files), QStringList{"d.jpg"});
}

TEST_F(FilesFrom, AnEntryThatCannotBeConvertedFailsAloneWithItsReason) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("locked")));
    ASSERT_TRUE(SavePicture(path("locked/e.bmp"), 4, 4, kRed));
    // Empty permissions lock the file, but root can still read it. canLock records whether the
    // lock holds, and the locked entry is only listed when it does.
    QFile::setPermissions(path("locked/e.bmp"), QFileDevice::Permissions());
    const bool canLock = ::access(QFile::encodeName(path("locked/e.bmp")).constData(), R_OK) != 0;

    QByteArray list = "a.bmp\nmissing.bmp\n";
    // The length 15 keeps the NUL inside the entry, which the message shows in shell quoting as
    // $'\000'.
    list += QByteArray("nul\0inside.bmp\n", 15);
    // Entries of PATH_MAX * 20 bytes are beyond any path length. Their messages show just the
    // first 80 bytes followed by three dots.
    list += QByteArray(PATH_MAX * 20, 'x') + "\n";
    list += QByteArray(PATH_MAX * 20, '\0') + "\n";  // shown, though it begins with NUL bytes
    if (canLock) list += "../locked/e.bmp\n";
    list += "b c.bmp\n";
    const CliOutcome outcome = RunCliWithInput({"-o", path("out"), "-T", "-"}, list, path("in"));
    EXPECT_EQ(outcome.status, 1);
    const QStringList lines = outcome.err.split(u'\n', Qt::SkipEmptyParts);
    QStringList expected = {
        "fennoway-cli: " + path("in/missing.bmp") + ": the file does not exist",
        "fennoway-cli: 'nul'$'\\000''inside.bmp': the entry holds a NUL character",
        "fennoway-cli: " + QString(80, u'x') + "...: the entry is longer than",
        "fennoway-cli: ''$'" + QString(QStringLiteral("\\000")).repeated(80) +
            "''...': the entry is longer than",
    };
    if (canLock)
        expected += "fennoway-cli: " + path("locked/e.bmp") + ": the file cannot be opened";
    // The summary counts every expected line so far as a failure and adds the two good files to
    // the total. With canLock that is 5 of 7, otherwise 4 of 6.
    expected += QStringLiteral("fennoway-cli: %1 of %2 files could not be converted")
                    .arg(expected.size())
                    .arg(expected.size() + 2);
    ASSERT_EQ(lines.size(), expected.size()) << outcome.err.left(4000).toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        // Prefixes are compared because each message may go on past the expected text.
        EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].left(400).toStdString();
    }
    EXPECT_TRUE(IsJpegOf(path("out/a.jpg"), 12, 8, kRed));
    EXPECT_TRUE(IsJpegOf(path("out/b c.jpg"), 9, 7, kBlue));
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), 2);
}

TEST_F(FilesFrom, WrongListsAreUsageErrors) {
    // Each set is a usage error: a missing list, a folder as list, an empty list name, standard
    // input named twice, --null without any -T, and -T with no value.
    const QList<QStringList> cases = {
        {"-T", path("no such list")}, {"-T", path("in")},           {"-T", ""},
        {"-T", "-", "-T", "-"},       {"--null", path("in/a.bmp")}, {"-T"},
    };
    for (const QStringList& arguments : cases) {
        const CliOutcome outcome = RunCliWithInput(QStringList{"-o", path("out")} + arguments, {});
        // Status 2 marks a usage error, apart from the status 1 that failed conversions give in
        // the other tests.
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("fennoway-cli: ")))
            << outcome.err.toStdString();
    }
    // No case may produce a result, so each error is found before any conversion.
    EXPECT_TRUE(QDir(path("out")).entryList(QDir::Files).isEmpty());
}

TEST_F(FilesFrom, TheFirstFilesConvertWhileTheListIsStillBeingWritten) {
    QProcess cli;
    cli.setWorkingDirectory(path("in"));
    cli.start(QStringLiteral(FENNOWAY_CLI), {"-o", path("out"), "--files-from", "-"});
    ASSERT_TRUE(cli.waitForStarted(30000));
    cli.write("a.bmp\n");
    // The first entry reaches the pipe while the write channel stays open, so the program sees no
    // end of list.
    ASSERT_TRUE(cli.waitForBytesWritten(30000));
    // The list stays open: the first JPEG must appear all the same.
    const QDeadlineTimer deadline(60000);
    // Polls every 10 ms until a.jpg exists, the 60-second deadline passes, or the program exits.
    // The checks after the loop tell which one happened.
    while (!QFile::exists(path("out/a.jpg")) && !deadline.hasExpired() &&
           cli.state() == QProcess::Running) {
        QThread::msleep(10);
    }
    EXPECT_TRUE(IsJpegOf(path("out/a.jpg"), 12, 8, kRed));
    // Still running proves the first file was converted before the list ended.
    EXPECT_EQ(cli.state(), QProcess::Running);
    cli.write("b c.bmp\n");
    cli.closeWriteChannel();
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(IsJpegOf(path("out/b c.jpg"), 9, 7, kBlue));
}

TEST_F(FilesFrom, ASignalWhileTheListIsAwaitedEndsTheRun) {
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess cli;
        cli.setWorkingDirectory(path("in"));
        cli.start(QStringLiteral(FENNOWAY_CLI), {"-o", path("out"), "--files-from", "-"});
        ASSERT_TRUE(cli.waitForStarted(30000));
        cli.write("a.bmp\n");
        ASSERT_TRUE(cli.waitForBytesWritten(30000));
        const QDeadlineTimer deadline(60000);
        while (!QFile::exists(path("out/a.jpg")) && !deadline.hasExpired() &&
               cli.state() == QProcess::Running) {
            QThread::msleep(10);
        }
        ASSERT_TRUE(IsJpegOf(path("out/a.jpg"), 12, 8, kRed));
        // The list stays open: the program waits for its next line, and the signal ends that.
        ::kill(pid_t(cli.processId()), signal);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        // A normal exit with 128 plus the signal number (130 for SIGINT, 143 for SIGTERM) shows
        // the program caught the signal and ended itself rather than being killed.
        EXPECT_EQ(cli.exitCode(), 128 + signal);
        // The summary is still printed, counting the one file done before the signal.
        EXPECT_TRUE(cli.readAllStandardError().contains("1 of 1 files converted"));
        // Clearing out makes the next signal's loop wait for a new a.jpg instead of finding the
        // previous one.
        removeResults();
    }
}

}  // namespace
}  // namespace fw::clitest
