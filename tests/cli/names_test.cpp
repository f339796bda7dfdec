// fennoway-cli with names that are not UTF-8, given as bytes on the command line as a shell
// gives them: folder arguments, file arguments, -o and the working folder, and the names on
// standard error with their own bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <vector>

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
    EXPECT_TRUE(outcome.err.startsWith("fennoway-cli: " +
                                       test::TreeBytes(work_ + Text(u"/in/lat\ufffdin.bmp: "))))
        << outcome.err.toStdString();
}

TEST_F(CliNames, FileArgumentsAndOutputFolder_byTheirBytes) {
    const Outcome outcome = RunCliWithBytes(
        test::TreeBytes(work_), {"-o", "o\xfct", "in/lat\xe9in.bmp", "in/gone\xe9.bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(JpegSize(work_ + Text(u"/o\xdcfct/lat\xdce9in.jpg")), QSize(6, 4));
    // A failure names the path as `ls` would show it, not with replacement characters.
    EXPECT_TRUE(outcome.err.startsWith("fennoway-cli: " +
                                       test::TreeBytes(work_ + Text(u"/in/gone\xdce9.bmp: "))))
        << outcome.err.toStdString();

    const Outcome missing =
        RunCliWithBytes(test::TreeBytes(work_), {"-o", "n\xfc", "in/lat\xe9in.bmp"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "fennoway-cli: the output folder does not exist: n\xfc\n");
}

TEST_F(CliNames, EmptyArgument_namesNoFile_notTheWorkingFolder) {
    const Outcome outcome = RunCliWithBytes(test::TreeBytes(work_ + "/in"), {""});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(test::TreeHas(work_ + "/in/ok.jpg"));
}

}  // namespace
}  // namespace fw
