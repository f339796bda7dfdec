// ConvertPicture: one file in, one JPEG out, or a failure that says which side failed and why.
#include "convert/conversion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "convert/convertopened.h"
#include "convert/gdiplusstatus.h"
#include "support/convertfixtures.h"

namespace fw {
namespace {

using Stage = ConversionResult::Stage;
using test::FolderEntries;
using test::ReadFileBytes;

TEST(ConvertPicture, inputsThatDoNotLoad_failToLoadWithAReasonAndWriteNothing) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.bmp"));
    test::WriteFileBytes(text, "not a picture at all");
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    test::WriteFileBytes(empty, "");
    const QString folder = dir.filePath(QStringLiteral("folder.bmp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString input;
        QString reason;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.bmp")), Describe(PictureError::NotFound)},
        {text, Describe(PictureError::Unsupported)},
        {empty, Describe(PictureError::Unsupported)},
        {folder, Describe(PictureError::Unsupported)},
    };
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ConversionResult result = ConvertPicture(c.input, output, 85);
        EXPECT_EQ(result.stage, Stage::LoadFailed);
        EXPECT_FALSE(result.tooBig);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(QFile::exists(output));
    }
}

TEST(ConvertPicture, pictureBeyondTheAllocationLimit_isTooBig) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.png"));
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(big, "PNG"));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    const ConversionResult result = ConvertPicture(big, big + QStringLiteral(".jpg"), 85);
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(result.stage, Stage::LoadFailed);
    EXPECT_TRUE(result.tooBig);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("big.png")});
}

TEST(ConvertPicture, missingOutputFolder_failsToSaveWithItsStatus) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.png"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(input, "PNG"));
    const QString output = dir.filePath(QStringLiteral("no/such/out.jpg"));
    const ConversionResult result = ConvertPicture(input, output, 85);
    EXPECT_EQ(result.stage, Stage::SaveFailed);
    EXPECT_EQ(result.saveStatus, 10);
    EXPECT_EQ(result.describe(),
              "the output " + output + " cannot be made: its folder does not exist");
}

// Whatever spelling leads the output back to the input file, the input is not written over.
TEST(ConvertPicture, outputThatIsTheInputUnderAnySpelling_isRefused) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("photo.bmp"));
    ASSERT_TRUE(test::GradientImage(12, 10).save(input, "BMP"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("sub/up"))));
    ASSERT_TRUE(QFile::link(input, dir.filePath(QStringLiteral("alias.jpg"))));
    ASSERT_EQ(::link(QFile::encodeName(input).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("hard.jpg"))).constData()),
              0);
    const QByteArray before = ReadFileBytes(input);
    const QStringList entries = FolderEntries(dir.path());
    const QString outputs[] = {
        input,
        dir.path() + QStringLiteral("/./photo.bmp"),
        dir.path() + QStringLiteral("/sub/../photo.bmp"),
        dir.path() + QStringLiteral("//photo.bmp"),
        dir.filePath(QStringLiteral("sub/up/photo.bmp")),
        dir.filePath(QStringLiteral("alias.jpg")),
        dir.filePath(QStringLiteral("hard.jpg")),
        QDir(QDir::currentPath()).relativeFilePath(input),
    };
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        const ConversionResult result = ConvertPicture(input, output, 85);
        EXPECT_EQ(result.stage, Stage::SaveFailed);
        EXPECT_EQ(result.saveStatus, 12);
        EXPECT_EQ(result.describe(), "the output " + output + " is the input itself");
    }
    EXPECT_EQ(ReadFileBytes(input), before);
    EXPECT_EQ(FolderEntries(dir.path()), entries);
}

TEST(ConvertPicture, unreadableInput_failsToLoadAsAccessDenied) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(input, "PNG"));
    ASSERT_EQ(::chmod(QFile::encodeName(input).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString output = dir.filePath(QStringLiteral("secret.jpg"));
    const int stage = test::RunInChild(
        [&] {
            const ConversionResult result = ConvertPicture(input, output, 85);
            return result.reason == Describe(PictureError::AccessDenied)
                       ? static_cast<int>(result.stage)
                       : 100;
        },
        true);
    EXPECT_EQ(stage, static_cast<int>(Stage::LoadFailed));
    EXPECT_FALSE(QFile::exists(output));
}

// Pixels that stop coming while the JPEG is written (a file cut short under us): the picture
// did not load, the output is not written, and the previous output stays.
TEST(ConvertPicture, pixelsFailingWhileEncoding_areAFailedLoadThatWritesNothing) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    test::WriteFileBytes(output, "previous");
    struct Case {
        PictureError error;
        bool tooBig;
    };
    const Case cases[] = {
        {PictureError::Truncated, false},
        {PictureError::ReadFailed, false},
        {PictureError::OutOfMemory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.error).toStdString());
        test::MemoryPicture picture(test::NoiseImage(200, 300));
        picture.failAtRow = 200;
        picture.failError = c.error;
        const ConversionResult result = ConvertOpenedPicture(picture, {}, output, 90);
        EXPECT_EQ(result.stage, Stage::LoadFailed);
        EXPECT_EQ(result.tooBig, c.tooBig);
        EXPECT_EQ(result.reason, Describe(c.error));
        EXPECT_EQ(ReadFileBytes(output), "previous");
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
    }
}

TEST(ConvertPicture, manyThreadsAtOnce_eachConvertsItsOwnFile) {
    QTemporaryDir dir;
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(
            test::GradientImage(40 + i, 30)
                .save(dir.filePath(QStringLiteral("in%1.%2").arg(i).arg(i % 2 ? "png" : "bmp"))));
    }
    std::vector<ConversionResult> results(kFiles);
    std::vector<std::thread> threads;
    for (int i = 0; i < kFiles; ++i) {
        threads.emplace_back([&, i] {
            const QString input =
                dir.filePath(QStringLiteral("in%1.%2").arg(i).arg(i % 2 ? "png" : "bmp"));
            results[i] =
                ConvertPicture(input, dir.filePath(QStringLiteral("out%1.jpg").arg(i)), 80);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(results[i].stage, Stage::Converted) << results[i].reason.toStdString();
        const test::JpegHeader header =
            test::ReadJpegHeader(ReadFileBytes(dir.filePath(QStringLiteral("out%1.jpg").arg(i))));
        EXPECT_EQ(header.width, 40 + i);
    }
}

}  // namespace
}  // namespace fw
