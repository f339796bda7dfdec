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

#include "support/convertfixtures.h"
#include "tests/convert/bmpfixtures.h"

namespace fw {
namespace {

using Stage = ConversionResult::Stage;
using test::FolderEntries;
using test::ReadFileBytes;

// Each input here exists or is named like a picture but cannot be decoded or found. The same
// output path is checked after every case, so a conversion that wrote anything before failing
// would be caught at once.
TEST(ConvertPicture, inputsThatDoNotLoad_failToLoadWithAReasonAndWriteNothing) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.bmp"));
    test::WriteFileBytes(text, "not a picture at all");
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    test::WriteFileBytes(empty, "");
    const QString folder = dir.filePath(QStringLiteral("folder.bmp"));
    // A folder with a picture's name exists on disk, so it must come back as Unsupported rather
    // than NotFound.
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString input;
        PictureError error;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.bmp")), PictureError::NotFound},
        {text, PictureError::Unsupported},
        {empty, PictureError::Unsupported},
        {folder, PictureError::Unsupported},
    };
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // The expected reason is exactly the text Describe gives for the error, so the load
        // failure passes the picture error's wording through unchanged.
        const ConversionResult result = ConvertPicture(c.input, output, 85);
        EXPECT_EQ(result.stage, Stage::LoadFailed);
        EXPECT_EQ(result.pictureError, c.error);
        EXPECT_EQ(result.reason, Describe(c.error));
        EXPECT_FALSE(QFile::exists(output));
    }
}

TEST(ConvertPicture, pictureBeyondTheAllocationLimit_isTooBig) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.png"));
    // 1200 x 1000 pixels at 4 bytes each is 4,800,000 bytes, well above the 1 MB limit set below.
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(big, "PNG"));
    // The allocation limit is process-wide and counted in megabytes. The old value is kept so it
    // can be put back for the tests that follow.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    const ConversionResult result = ConvertPicture(big, big + QStringLiteral(".jpg"), 85);
    // The limit is restored before any check, so a failing expectation cannot leave the 1 MB limit
    // in place for later tests.
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(result.stage, Stage::LoadFailed);
    EXPECT_EQ(result.pictureError, PictureError::TooLarge);
    // Only the source remains: no JPEG and no temporary file beside it.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("big.png")});
}

// Saves that fail say why, read nothing of the picture, and leave the previous file as it was
// with nothing else in the folder.
TEST(ConvertPicture, failedSaves_sayWhyAndKeepThePreviousFile) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.png"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(input, "PNG"));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString readOnly = out + QStringLiteral("/readonly.jpg");
    test::WriteFileBytes(readOnly, "previous");
    // Mode 0444 leaves the existing file readable but not writable, so replacing it must be
    // refused and its "previous" bytes must survive.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString folderInTheWay = out + QStringLiteral("/folder.jpg");
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    struct Case {
        const char* name;
        QString output;
        SaveFailure failure;
        QString reason;  // the output and why, in words
    };
    // The "nowhere" folder is never created, so the output's parent folder does not exist.
    const QString nowhere = out + QStringLiteral("/nowhere/out.jpg");
    const Case cases[] = {
        {"missing folder", nowhere, SaveFailure::FolderMissing,
         "the output " + nowhere + " cannot be made: its folder does not exist"},
        {"read-only file", readOnly, SaveFailure::AccessDenied,
         "the output " + readOnly + " is a file that may not be written: not replaced"},
        {"folder in the way", folderInTheWay, SaveFailure::BadParameter,
         "the output " + folderInTheWay + " is a folder"},
        {"empty path", QString(), SaveFailure::BadParameter, "no output file is named"},
    };
    // The snapshot is taken after setup, so any partial output or temporary file left by a failed
    // save shows as a difference.
    const QStringList before = FolderEntries(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult result = ConvertPicture(input, c.output, 85);
        EXPECT_EQ(result.stage, Stage::SaveFailed);
        EXPECT_EQ(result.saveFailure, c.failure);
        // describe() puts the output path and the reason together in one sentence, as spelled out
        // in each case's reason.
        EXPECT_EQ(result.describe(), c.reason);
    }
    EXPECT_EQ(ReadFileBytes(readOnly), "previous");
    EXPECT_EQ(FolderEntries(out), before);
    EXPECT_EQ(FolderEntries(dir.path()),
              (QStringList{QStringLiteral("in.png"), QStringLiteral("out")}));
}

// A folder that may not be written must refuse both replacing an existing file and creating a new
// one, leaving the folder as it was.
TEST(ConvertPicture, readOnlyFolder_refusesTheSaveAndKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.png"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(input, "PNG"));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString previous = out + QStringLiteral("/picture.jpg");
    test::WriteFileBytes(previous, "previous");
    // The folder may be entered by everyone but written by nobody.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(input).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0555), 0);
    for (const QString& output : {previous, out + QStringLiteral("/new.jpg")}) {
        // The conversion runs in a child process, and only the save failure comes back, as an int.
        // The folder modes set above apply to that child.
        const int failure = test::RunInChild(
            [&] { return static_cast<int>(ConvertPicture(input, output, 85).saveFailure); }, true);
        EXPECT_EQ(failure, static_cast<int>(SaveFailure::AccessDenied)) << output.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(previous), "previous");
    EXPECT_EQ(FolderEntries(out), QStringList{QStringLiteral("picture.jpg")});
    ::chmod(QFile::encodeName(out).constData(), 0755);
}

// Whatever spelling leads the output back to the input file, the input is not written over.
TEST(ConvertPicture, outputThatIsTheInputUnderAnySpelling_isRefused) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("photo.bmp"));
    ASSERT_TRUE(test::GradientImage(12, 10).save(input, "BMP"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    // sub/up is a symlink to the test folder itself, so sub/up/photo.bmp reaches the input through
    // a linked folder.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("sub/up"))));
    ASSERT_TRUE(QFile::link(input, dir.filePath(QStringLiteral("alias.jpg"))));
    // A hard link shares the input's file, not its path. Comparing path text, even after resolving
    // links, cannot match it, yet it must still be refused.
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
        EXPECT_EQ(result.saveFailure, SaveFailure::SameFileAsInput);
        // The message quotes the output exactly as it was given, not in any resolved form.
        EXPECT_EQ(result.describe(), "the output " + output + " is the input itself");
    }
    EXPECT_EQ(ReadFileBytes(input), before);
    EXPECT_EQ(FolderEntries(dir.path()), entries);
}

TEST(ConvertPicture, unreadableInput_failsToLoadAsAccessDenied) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(input, "PNG"));
    // Mode 0 makes the input unreadable, while it still exists, so the error must be AccessDenied
    // and not NotFound.
    ASSERT_EQ(::chmod(QFile::encodeName(input).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString output = dir.filePath(QStringLiteral("secret.jpg"));
    const int stage = test::RunInChild(
        [&] {
            const ConversionResult result = ConvertPicture(input, output, 85);
            // A wrong reason turns into 100 instead of a stage, so it fails the stage check below
            // rather than passing silently.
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
    for (const PictureError error :
         {PictureError::Truncated, PictureError::ReadFailed, PictureError::OutOfMemory}) {
        SCOPED_TRACE(Describe(error).toStdString());
        // The picture has 300 rows and fails at row 200, partway through encoding, after part of
        // the JPEG has already been produced.
        test::MemoryPicture picture(test::NoiseImage(200, 300));
        picture.failAtRow = 200;
        picture.failError = error;
        const ConversionResult result = ConvertOpenedPicture(picture, {}, output, 90);
        EXPECT_EQ(result.stage, Stage::LoadFailed);
        EXPECT_EQ(result.pictureError, error);
        EXPECT_EQ(result.reason, Describe(error));
        EXPECT_EQ(ReadFileBytes(output), "previous");
        // The old output keeps its bytes and no temporary file is left beside it.
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
    }
}

// Every BMP layout of one picture writes the JPEG file of its pixels stored as 24 bits: the rows
// reach the encoder as the file holds them or as BGRX, and both encode the same.
TEST(ConvertPicture, everyBmpLayout_writesTheBytesOfItsPixelsStoredAs24Bit) {
    QTemporaryDir dir;
    constexpr int kWidth = 37;  // odd: rows of every depth end in padding
    constexpr int kHeight = 40;
    // Sixteen colours (0xRRGGBB) that 5-6-5 bit fields hold exactly, and their 5-6-5 values.
    const auto widen = [](unsigned v, unsigned top) { return (v * 255 + top / 2) / top; };
    std::vector<std::uint32_t> colours;
    std::vector<std::uint32_t> fields;
    for (unsigned i = 0; i < 16; ++i) {
        // Red and green wrap within 5 and 6 bits, and blue falls from 31 to 1 as i goes 0..15, so
        // all three stay in range. For i=0 this gives r=3, g=7, b=31.
        const unsigned r = (i * 5 + 3) % 32, g = (i * 23 + 7) % 64, b = 31 - i * 2;
        colours.push_back(widen(r, 31) << 16 | widen(g, 63) << 8 | widen(b, 31));
        // Packs as 5-6-5. For i=0 that is 3<<11 | 7<<5 | 31 = 6399.
        fields.push_back(r << 11 | g << 5 | b);
    }
    // The picture: indices into the first `count` colours, or what `table` holds for them.
    const auto pixels = [&](unsigned count, const std::vector<std::uint32_t>* table,
                            std::uint32_t extra = 0) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Three-pixel runs within a row, shifted by a triangular number each row, so
                // neighbouring rows differ. For example, x=4, y=2 gives index 1+3=4.
                const unsigned index = (x / 3 + y * (y + 1) / 2) % count;
                // Without a table the raw index is stored for palette layouts. With one, the index
                // is mapped to its colour, and extra is ORed in to set alpha.
                out.push_back(table ? (*table)[index] | extra : index);
            }
        }
        return out;
    };
    struct Case {
        const char* layout;
        test::BmpFixture fixture;
        unsigned colourCount = 16;
    };
    const auto fixture = [&](const char* layout, int headerBytes, int bits,
                             std::uint32_t compression, std::vector<std::uint32_t> stored,
                             unsigned count = 16) {
        Case c{layout, {}, count};
        c.fixture.headerBytes = headerBytes;
        c.fixture.width = kWidth;
        c.fixture.height = kHeight;
        c.fixture.bitsPerPixel = bits;
        c.fixture.compression = compression;
        c.fixture.pixels = std::move(stored);
        // Only layouts of 8 bits or fewer get a palette, holding exactly the first count colours.
        if (bits <= 8) c.fixture.palette.assign(colours.begin(), colours.begin() + count);
        return c;
    };
    // The all-zero-alpha case must encode like the 24-bit reference, so alpha that is zero
    // everywhere is not treated as transparency.
    std::vector<Case> cases = {
        fixture("24-bit top-down", 40, 24, test::kBmpRgb, pixels(16, &colours)),
        fixture("32-bit BGRX", 40, 32, test::kBmpRgb, pixels(16, &colours)),
        fixture("32-bit BGRA, opaque", 124, 32, test::kBmpBitfields,
                pixels(16, &colours, 0xFF000000)),
        fixture("32-bit, every alpha 0", 56, 32, test::kBmpRgb, pixels(16, &colours)),
        fixture("16-bit 5-6-5", 40, 16, test::kBmpBitfields, pixels(16, &fields)),
        fixture("8-bit palette", 40, 8, test::kBmpRgb, pixels(16, nullptr)),
        fixture("4-bit palette", 40, 4, test::kBmpRgb, pixels(16, nullptr)),
        fixture("RLE8", 40, 8, test::kBmpRle8, pixels(16, nullptr)),
        fixture("RLE4", 40, 4, test::kBmpRle4, pixels(16, nullptr)),
        fixture("1-bit palette", 40, 1, test::kBmpRgb, pixels(2, nullptr), 2),
    };
    // Only the first layout stores its rows top-down, which checks that row order is handled.
    cases[0].fixture.topDown = true;
    cases[2].fixture.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    cases[3].fixture.masks = {0, 0, 0, 0xFF000000};
    // Masks that match the 5-6-5 packing in fields, so these pixels decode to the same colours as
    // the reference.
    cases[4].fixture.masks = {0xF800, 0x07E0, 0x001F, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const QString layout = dir.filePath(QStringLiteral("layout.bmp"));
        const QString plain = dir.filePath(QStringLiteral("plain.bmp"));
        // Both files are rewritten for each case under the same names, so each comparison uses
        // only this case's output.
        ASSERT_TRUE(test::WriteFile(layout, test::BuildBmp(c.fixture)));
        // The reference is a plain 24-bit BMP with the same indices run through colours. For the
        // 1-bit case only the first two colours are used, matching its palette.
        ASSERT_TRUE(test::WriteFile(
            plain, test::BuildRgbBmp(kWidth, kHeight, pixels(c.colourCount, &colours))));
        ASSERT_EQ(ConvertPicture(layout, layout + QStringLiteral(".jpg"), 85).stage,
                  Stage::Converted);
        ASSERT_EQ(ConvertPicture(plain, plain + QStringLiteral(".jpg"), 85).stage,
                  Stage::Converted);
        const QByteArray written = ReadFileBytes(layout + QStringLiteral(".jpg"));
        EXPECT_TRUE(test::ReadJpegHeader(written).valid);
        // Byte-for-byte equality: every layout must produce exactly the JPEG that the 24-bit file
        // produces.
        EXPECT_TRUE(written == ReadFileBytes(plain + QStringLiteral(".jpg")));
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
        // i is captured by value, and each thread writes only its own results slot and its own
        // output file.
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
        // Widths 40..47 differ for each file, so a thread that wrote another thread's picture
        // would show up here.
        EXPECT_EQ(header.width, 40 + i);
    }
}

}  // namespace
}  // namespace fw
