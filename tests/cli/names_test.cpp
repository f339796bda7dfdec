// fennoway-cli with names that are not UTF-8, given as bytes on the command line as a shell
// gives them: folder arguments, file arguments, -o and the working folder; and names on
// standard error, quoted so that their control bytes never reach the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <vector>

#include "clifixtures.h"
#include "support/foldertree.h"

namespace fw {
namespace {

struct Outcome {
    int status = -1;
    QByteArray err;
};

// Runs fennoway-cli in `folder` with arguments as bytes. QProcess would encode texts its own
// way, so the child started by QProcess (its pipes already in place) changes folder and starts
// the program itself.
Outcome RunCliWithBytes(const QByteArray& folder, std::vector<QByteArray> arguments) {
    arguments.insert(arguments.begin(), QByteArray(FENNOWAY_CLI));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const char* workingFolder = folder.constData();
    QProcess process;
    process.setChildProcessModifier([&argv, workingFolder] {
        if (::chdir(workingFolder) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    });
    process.start(QStringLiteral(FENNOWAY_CLI), {});
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "fennoway-cli did not end normally";
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.err = process.readAllStandardError();
    return outcome;
}

QString Text(const char16_t* text) { return QStringView(text).toString(); }

QByteArray Bmp(int width, int height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(&buffer, "BMP");
    return bytes;
}

QSize JpegSize(const QString& path) {
    const QImage image = QImage::fromData(test::ReadTreeFile(path), "JPEG");
    return image.isNull() ? QSize() : image.size();
}

class CliNames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The working folder's own name is not UTF-8 either.
        work_ = dir_.path() + Text(u"/w\xdce9rk");
        ASSERT_TRUE(test::WriteTreeFile(work_ + Text(u"/in/lat\xdce9in.bmp"), Bmp(6, 4)));
        ASSERT_TRUE(test::WriteTreeFile(work_ + "/in/ok.bmp", Bmp(5, 3)));
        // The stray byte's name with the byte lost: never read, never written.
        ASSERT_TRUE(test::WriteTreeFile(work_ + Text(u"/in/lat\ufffdin.bmp"), "not a picture"));
        test::MakeTree(work_, {{Text(u"o\xdcfct/")}});
    }

    // The working folder as a message shows it, quoted up to its end (without the closing
    // quote): its name holds the byte 0xE9, which is not UTF-8.
    QByteArray shownWork() const { return "'" + test::TreeBytes(dir_.path()) + "/w'$'\\351''rk"; }

    test::TemporaryDir dir_;
    QString work_;
};

TEST_F(CliNames, FolderArgument_convertsEveryName) {
    const Outcome outcome = RunCliWithBytes(test::TreeBytes(work_), {"-e", "bmp", "in"});
    // The decoy is the only failure, named with its own bytes.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(JpegSize(work_ + Text(u"/in/lat\xdce9in.jpg")), QSize(6, 4));
    EXPECT_EQ(JpegSize(work_ + "/in/ok.jpg"), QSize(5, 3));
    EXPECT_FALSE(test::TreeHas(work_ + Text(u"/in/lat\ufffdin.jpg")));
    EXPECT_EQ(outcome.err.count("\n"), 2) << outcome.err.toStdString();
    // The working folder's stray byte is shown escaped; U+FFFD is a printable character.
    EXPECT_TRUE(
        outcome.err.startsWith("fennoway-cli: " + shownWork() + "/in/lat\xef\xbf\xbdin.bmp': "))
        << outcome.err.toStdString();
}

TEST_F(CliNames, FileArgumentsAndOutputFolder_byTheirBytes) {
    const Outcome outcome = RunCliWithBytes(
        test::TreeBytes(work_), {"-o", "o\xfct", "in/lat\xe9in.bmp", "in/gone\xe9.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(JpegSize(work_ + Text(u"/o\xdcfct/lat\xdce9in.jpg")), QSize(6, 4));
    // A failure names the path as `ls` shows it on a terminal: each stray byte escaped, not a
    // replacement character.
    EXPECT_TRUE(
        outcome.err.startsWith("fennoway-cli: " + shownWork() + "/in/gone'$'\\351''.bmp': "))
        << outcome.err.toStdString();

    const Outcome missing =
        RunCliWithBytes(test::TreeBytes(work_), {"-o", "n\xfc", "in/lat\xe9in.bmp"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "fennoway-cli: the output folder does not exist: 'n'$'\\374'\n");
}

TEST_F(CliNames, EmptyArgument_namesNoFile_notTheWorkingFolder) {
    const Outcome outcome = RunCliWithBytes(test::TreeBytes(work_ + "/in"), {""});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(test::TreeHas(work_ + "/in/ok.jpg"));
}

// Names that would forge a line of the messages, set the terminal's title or clear the
// screen: each is shown quoted, in the messages and in the progress line on a terminal.
TEST(CliHostileNames, AreQuotedAndNeverReachTheTerminalRaw) {
    test::TemporaryDir dir;
    const QString forged = QStringLiteral("x\nfennoway-cli: 0 of 9 files could not be converted");
    const QString title = QStringLiteral("t\x1b]0;owned\a\x1b[2J");
    for (const QString& name : {forged, title}) {
        ASSERT_TRUE(test::WriteTreeFile(dir.path() + u'/' + name + ".bmp", "not a picture"));
    }
    ASSERT_TRUE(test::WriteTreeFile(dir.path() + "/ok.bmp", Bmp(5, 3)));

    int terminal = -1;
    int terminalSide = -1;
    ASSERT_EQ(::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
    const clitest::CliOutcome outcome =
        clitest::RunCliPrepared({"-j", "1", dir.path()}, [terminalSide] {
            ::dup2(terminalSide, STDERR_FILENO);  // the progress line is drawn on a terminal
        });
    ::close(terminalSide);
    QByteArray shown;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(terminal);

    EXPECT_EQ(outcome.status, 1);
    // Only the program's own control sequences: carriage returns, line ends, and the one that
    // clears the progress line.
    const QByteArray bare = QByteArray(shown).replace("\r\x1b[K", "").replace("\r\n", "\n");
    for (char c : bare) EXPECT_TRUE(c == '\n' || uchar(c) >= 0x20) << int(c);
    // The messages, each drawn after the progress line was cleared (what is left of that is
    // the progress line of the next file).
    QList<QByteArray> lines;
    for (const QByteArray& line : bare.split('\n')) {
        if (line.contains("fennoway-cli: ")) lines << line.mid(line.indexOf("fennoway-cli: "));
    }
    ASSERT_EQ(lines.size(), 3) << shown.toStdString();
    EXPECT_TRUE(lines[0].startsWith("fennoway-cli: '" + dir.path().toUtf8() +
                                    "/t'$'\\033'']0;owned'$'\\a\\033''[2J.bmp': "))
        << lines[0].toStdString();
    EXPECT_TRUE(
        lines[1].startsWith("fennoway-cli: '" + dir.path().toUtf8() +
                            "/x'$'\\n''fennoway-cli: 0 of 9 files could not be converted.bmp': "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("fennoway-cli: 2 of 3 files could not be converted"))
        << lines[2].toStdString();
}

}  // namespace
}  // namespace fw
