/*
 * Runs the built fennoway-cli as a separate process on pictures the tests write into a temporary
 * folder, then checks its exit status, its standard error and the JPEG files it leaves. RunCli
 * gathers the status and both output streams into an Outcome. WriteBmp builds each input byte by
 * byte, and IsJpegOfSize reads each output back through QImage. Before each test the fixture lays
 * out the same tree: two BMPs in nested folders, a BMP without an extension and a text file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

struct Outcome {
    // Stays -1 when the process did not end normally, so every status expectation (0, 1 or 2) then
    // fails.
    int status = -1;
    QString out;
    QString err;
};

Outcome RunCli(const QStringList& arguments, const QString& workingFolder = QString()) {
    QProcess process;
    // An empty folder leaves the child in the test's own working folder.
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(FENNOWAY_CLI), arguments);
    Outcome outcome;
    // Waits up to two minutes; on a timeout or crash it records a failure and returns status -1
    // with empty text.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "fennoway-cli did not end normally";
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// A small bottom-up 24-bit BMP with a colour ramp.
void WriteBmp(const QString& path, int width, int height) {
    // Each pixel row is padded to a multiple of 4 bytes: width 17 gives 51 bytes, padded to 52;
    // width 40 gives 120, left as is.
    const int stride = (width * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header; the fields left at zero include
    // compression and resolution.
    QByteArray file(54 + stride * height, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, file.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, file.data() + at); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, file.size());
    put32(10, 54);
    put32(14, 40);
    // A positive height makes the rows bottom-up, so row y of the buffer is the y-th row from the
    // bottom.
    put32(18, width);
    put32(22, height);
    put16(26, 1);
    put16(28, 24);
    put32(34, stride * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bytes go blue, green, red: blue ramps with x, green with y, and red is fixed. For x
            // = 20 of width 40, blue is 20 * 255 / 40 = 127.
            char* p = file.data() + 54 + y * stride + x * 3;
            p[0] = char(x * 255 / width);
            p[1] = char(y * 255 / height);
            p[2] = char(128);
        }
    }
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A short write fails the test rather than leaving a truncated picture behind.
    ASSERT_EQ(out.write(file), file.size());
}

bool IsJpegOfSize(const QString& path, int width, int height) {
    // Forcing "JPEG" makes a file in any other format load as null.
    const QImage image(path, "JPEG");
    return !image.isNull() && image.width() == width && image.height() == height;
}

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in/sub")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
        WriteBmp(path("in/a.bmp"), 40, 30);
        WriteBmp(path("in/sub/b.bmp"), 17, 9);
        // This file holds BMP data but has no extension, so only a run without -e picks it up.
        WriteBmp(path("in/photo"), 8, 8);
        QFile notes(path("in/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture\n");
    }
    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }

    QTemporaryDir dir_;
};

TEST_F(Cli, UsageErrorsEndWithStatus2AndWriteNothing) {
    const QString file = path("in/a.bmp");
    // Covers no arguments, a quality out of range or not a number, zero or non-numeric jobs, an
    // unknown option, a missing output folder, an output "folder" that is a file, an empty
    // extension, and -q with no value.
    const QList<QStringList> cases = {
        {},
        {"-q", "101", file},
        {"-q", "high", file},
        {"--quality", "-1", file},
        {"-j", "0", file},
        {"--jobs", "many", file},
        {"--frobnicate", file},
        {"-o", path("missing"), file},
        {"-o", file, file},
        {"-e", "", path("in")},
        {"-q"},
    };
    for (const QStringList& arguments : cases) {
        const Outcome outcome = RunCli(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("fennoway-cli: ")))
            << outcome.err.toStdString();
    }
    // Shows that none of the rejected runs converted a.bmp anyway.
    EXPECT_FALSE(QFile::exists(path("in/a.jpg")));
}

TEST_F(Cli, HelpAndVersion) {
    const Outcome help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: fennoway-cli")))
        << help.out.toStdString();
    for (const char* option : {"--quality", "--output-dir", "--ext", "--jobs"}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
    }
    const Outcome version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // FENNOWAY_VERSION is pasted into the literal at compile time, so the output must be exactly
    // this one line.
    EXPECT_EQ(version.out, QStringLiteral("fennoway-cli " FENNOWAY_VERSION "\n"));
}

TEST_F(Cli, AFolderWithAnExtensionConvertsThoseFilesBesideThemselves) {
    // -e bmp takes a.bmp and, through the subfolder, sub/b.bmp, but skips photo and notes.txt.
    // With no -o, each JPEG is written beside its input.
    const Outcome outcome = RunCli({"-e", "bmp", "-q", "90", path("in")});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    EXPECT_TRUE(IsJpegOfSize(path("in/a.jpg"), 40, 30));
    EXPECT_TRUE(IsJpegOfSize(path("in/sub/b.jpg"), 17, 9));
    EXPECT_FALSE(QFile::exists(path("in/photo.jpg")));
    EXPECT_FALSE(QFile::exists(path("in/notes.jpg")));
}

TEST_F(Cli, FailuresAreNamedWithTheirReasonAndGiveStatus1) {
    // Without -e a folder gives every file, the text file among them; a missing file is
    // taken as it is and fails too.
    const Outcome outcome = RunCli({"-o", path("out"), path("in"), path("in/gone.bmp")});
    // Five inputs: a.bmp, sub/b.bmp, photo, notes.txt and gone.bmp. Two fail, each with its own
    // line, followed by a summary line.
    EXPECT_EQ(outcome.status, 1);
    const QStringList lines = outcome.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << outcome.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("fennoway-cli: " + path("in/notes.txt") + ": "));
    // Longer than the prefix means a reason follows the colon.
    EXPECT_GT(lines[0].size(), ("fennoway-cli: " + path("in/notes.txt") + ": ").size());
    EXPECT_TRUE(lines[1].startsWith("fennoway-cli: " + path("in/gone.bmp") + ": "));
    EXPECT_EQ(lines[2], QStringLiteral("fennoway-cli: 2 of 5 files could not be converted"));
    // The others were converted into the output folder, named by the window's rule.
    EXPECT_TRUE(IsJpegOfSize(path("out/a.jpg"), 40, 30));
    // b.jpg lands directly in out, so the subfolder is not recreated under the output folder.
    EXPECT_TRUE(IsJpegOfSize(path("out/b.jpg"), 17, 9));
    EXPECT_TRUE(IsJpegOfSize(path("out/photo.jpg"), 8, 8));
    EXPECT_FALSE(QFile::exists(path("out/notes.jpg")));
    EXPECT_FALSE(QFile::exists(path("out/gone.jpg")));
}

TEST_F(Cli, RelativePathsResolveAgainstTheWorkingFolder) {
    // The -o comes after the input and still applies; "../out" resolves from in to the fixture's
    // out folder.
    const Outcome outcome = RunCli({"a.bmp", "-o", "../out"}, path("in"));
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(IsJpegOfSize(path("out/a.jpg"), 40, 30));
    const Outcome beside = RunCli({"sub/b.bmp"}, path("in"));
    EXPECT_EQ(beside.status, 0) << beside.err.toStdString();
    EXPECT_TRUE(IsJpegOfSize(path("in/sub/b.jpg"), 17, 9));
}

TEST_F(Cli, OneWorkerAndSeveralWriteTheSameFiles) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("many")));
    QStringList inputs;
    // Twelve sizes, from 30 x 20 up to 41 x 42, so every output is different.
    for (int i = 0; i < 12; ++i) {
        inputs << path(QStringLiteral("many/%1.bmp").arg(i));
        WriteBmp(inputs.last(), 30 + i, 20 + 2 * i);
    }
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("one")));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("four")));
    EXPECT_EQ(RunCli(QStringList{"-j", "1", "-o", path("one")} + inputs).status, 0);
    EXPECT_EQ(RunCli(QStringList{"-j", "4", "-o", path("four")} + inputs).status, 0);
    for (int i = 0; i < 12; ++i) {
        QFile one(path(QStringLiteral("one/%1.jpg").arg(i)));
        QFile four(path(QStringLiteral("four/%1.jpg").arg(i)));
        ASSERT_TRUE(one.open(QIODevice::ReadOnly) && four.open(QIODevice::ReadOnly)) << i;
        // Byte-for-byte equality shows that the number of workers changes neither the encoding nor
        // which name each input gets.
        EXPECT_EQ(one.readAll(), four.readAll()) << i;
    }
}

// A picture big enough to be encoded in bands, alone and after a small one: the file is the same
// whatever the number of workers that encoded its bands.
TEST_F(Cli, ABigPictureIsTheSameFileWithAnyNumberOfWorkers) {
    // At 2100 x 2000 the pixel data alone is 6300 bytes per row times 2000 rows, 12,600,000 bytes.
    WriteBmp(path("in/big.bmp"), 2100, 2000);
    QByteArray first;
    for (const char* jobs : {"1", "2", "4"}) {
        const QString out = path(QStringLiteral("out%1").arg(jobs));
        ASSERT_TRUE(QDir().mkpath(out));
        // a.bmp comes first, so big.bmp is never the first job of a run.
        const Outcome run = RunCli({"-j", jobs, "-o", out, path("in/a.bmp"), path("in/big.bmp")});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(IsJpegOfSize(out + QStringLiteral("/big.jpg"), 2100, 2000)) << jobs;
        QFile big(out + QStringLiteral("/big.jpg"));
        ASSERT_TRUE(big.open(QIODevice::ReadOnly));
        const QByteArray bytes = big.readAll();
        // The one-worker run sets the reference that the two- and four-worker runs must match.
        if (first.isEmpty()) first = bytes;
        EXPECT_TRUE(bytes == first) << jobs;
    }
}

}  // namespace
