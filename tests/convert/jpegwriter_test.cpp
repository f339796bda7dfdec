// The JPEG writer: what it puts in the file, and that a target is replaced completely or not
// at all, whatever happens during the write.
#include "convert/jpegwriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "convert/conversion.h"
#include "convert/jpegencoder.h"
#include "platform/stopsignals.h"
#include "support/convertfixtures.h"

namespace fw {
namespace {

using test::FolderEntries;
using test::MemoryPicture;
using test::ReadFileBytes;

// The explicit "JPEG" format decodes the file as JPEG whatever its name; on failure the image is
// null, which then fails the size check.
QImage DecodeJpeg(const QString& path) {
    QImage image;
    image.load(path, "JPEG");
    return image;
}

// Each case saves a picture in one format, converts it at quality 95 and compares the decoded JPEG
// with the expected picture within a small mean and maximum channel difference.
TEST(JpegWriter, convertedPictures_decodeToTheirSource) {
    QTemporaryDir dir;
    // 67 by 45 leaves partial blocks at the right and bottom edges.
    QImage opaque = test::GradientImage(67, 45);  // sizes not a multiple of the 16-pixel blocks
    // Fading out from left to right: laid over white, the picture fades to white.
    QImage withAlpha(opaque.size(), QImage::Format_ARGB32);
    QImage overWhite(opaque.size(), QImage::Format_RGB32);
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < opaque.width(); ++x) {
            const QRgb c = opaque.pixel(x, y);
            // Alpha runs from 255 at the left edge to 0 at the right; at x = 33 it is 255 - 8415 /
            // 66 = 255 - 127 = 128.
            const int a = 255 - 255 * x / (opaque.width() - 1);
            withAlpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
            // Blends over white: a = 255 keeps v, and a = 0 gives 255; with v = 0 and a = 128, it
            // gives 32385 / 255 = 127.
            const auto over = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
            overWhite.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
        }
    }
    // A BMP whose alpha bytes are all zero has no alpha: its colours stand as they are.
    QImage zeroAlpha = opaque.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < zeroAlpha.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(zeroAlpha.scanLine(y));
        // Clears the top byte of each QRgb, which holds alpha, leaving the colours as they are.
        for (int x = 0; x < zeroAlpha.width(); ++x) line[x] &= 0x00ffffffu;
    }
    // A palette picture, smooth so that JPEG's losses stay small.
    QImage indexed(opaque.size(), QImage::Format_Indexed8);
    // Palette entry i is (i, 255 - i, 64 + i / 2), so neighbouring indexes are close colours.
    for (int i = 0; i < 256; ++i) indexed.setColor(i, qRgb(i, 255 - i, 64 + i / 2));
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            // The index grows along the diagonal, from 0 at the top left to 255 * 110 / 112 = 250
            // at the bottom right.
            indexed.setPixel(x, y, 255 * (x + y) / (indexed.width() + indexed.height()));
        }
    }
    const QImage gray = opaque.convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* name;
        const char* format;
        QImage image;
        QImage expected;
    };
    const Case cases[] = {
        {"picture.bmp", "BMP", opaque, opaque},
        {"picture.png", "PNG", opaque, opaque},
        {"transparent.png", "PNG", withAlpha, overWhite},
        {"zero-alpha.bmp", "BMP", zeroAlpha, opaque},
        {"indexed.png", "PNG", indexed, indexed},
        {"gray.png", "PNG", gray, gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.image.save(input, c.format));
        const QString output = input + QStringLiteral(".jpg");
        const ConversionResult result = ConvertPicture(input, output, 95);
        ASSERT_EQ(result.stage, ConversionResult::Stage::Converted) << result.reason.toStdString();
        const QImage decoded = DecodeJpeg(output);
        ASSERT_EQ(decoded.size(), c.expected.size());
        EXPECT_LT(test::MeanChannelDifference(decoded, c.expected), 2.0);
        EXPECT_LE(test::MaxChannelDifference(decoded, c.expected), 24);
    }
}

TEST(JpegWriter, qualityZeroAndHundred_bothWriteAndDiffer) {
    QTemporaryDir dir;
    const QImage source = test::GradientImage(64, 48);
    const QString input = dir.filePath(QStringLiteral("in.png"));
    ASSERT_TRUE(source.save(input, "PNG"));
    const QString low = dir.filePath(QStringLiteral("q0.jpg"));
    const QString high = dir.filePath(QStringLiteral("q100.jpg"));
    ASSERT_EQ(ConvertPicture(input, low, 0).stage, ConversionResult::Stage::Converted);
    ASSERT_EQ(ConvertPicture(input, high, 100).stage, ConversionResult::Stage::Converted);
    // Quality 100 must give a larger file that decodes closer to the source than quality 0.
    EXPECT_GT(ReadFileBytes(high).size(), ReadFileBytes(low).size());
    EXPECT_LT(test::MeanChannelDifference(DecodeJpeg(high), source),
              test::MeanChannelDifference(DecodeJpeg(low), source));
}

TEST(JpegWriter, qualityOutsideZeroToHundred_isBroughtToTheNearestEnd) {
    // Values below 0 become 0 and values above 100 become 100; values in between stay as they are.
    EXPECT_EQ(ClampQuality(-5), 0);
    EXPECT_EQ(ClampQuality(0), 0);
    EXPECT_EQ(ClampQuality(57), 57);
    EXPECT_EQ(ClampQuality(100), 100);
    EXPECT_EQ(ClampQuality(255), 100);
}

TEST(JpegWriter, headers_baseline420WithDensityAndIccProfile) {
    QTemporaryDir dir;
    // A real profile, and a large one that needs several APP2 markers.
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    ASSERT_FALSE(srgb.isEmpty());
    // 150000 bytes is more than one APP2 segment can hold, since a JPEG segment length is a 16-bit
    // field, so the profile must be split across several markers.
    QByteArray large(150000, '\0');
    for (int i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    struct Case {
        int xPpm, yPpm;
        QByteArray icc;
        test::JpegHeader expected;
    };
    const auto density = [](int unit, int x, int y) {
        test::JpegHeader h;
        h.densityUnit = unit;
        h.xDensity = x;
        h.yDensity = y;
        return h;
    };
    // 2835 ppm is 72 dpi, and 11811 and 3780 ppm round to 300 and 96 dpi. 10000 and 5000 ppm are
    // stored as 100 and 50 dots per centimetre. Zero density gives unit 0 with a 1:1 ratio.
    const Case cases[] = {
        {2835, 2835, srgb, density(1, 72, 72)},
        {11811, 3780, large, density(1, 300, 96)},
        {10000, 5000, {}, density(2, 100, 50)},
        {0, 0, {}, density(0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xPpm);
        MemoryPicture picture(test::GradientImage(40, 30));
        picture.info_.xPixelsPerMetre = c.xPpm;
        picture.info_.yPixelsPerMetre = c.yPpm;
        picture.info_.iccProfile = c.icc;
        const QString output = dir.filePath(QStringLiteral("out.jpg"));
        ASSERT_TRUE(WriteJpegFile(picture, output, 85).ok());
        const test::JpegHeader header = test::ReadJpegHeader(ReadFileBytes(output));
        ASSERT_TRUE(header.valid);
        EXPECT_EQ(header.width, 40);
        EXPECT_EQ(header.height, 30);
        EXPECT_FALSE(header.progressive);
        EXPECT_TRUE(header.jfif);
        ASSERT_EQ(header.components, 3);
        // Luma sampled 2 by 2 and chroma 1 by 1 is 4:2:0 subsampling.
        EXPECT_EQ(header.sampling[0][0], 2);
        EXPECT_EQ(header.sampling[0][1], 2);
        EXPECT_EQ(header.sampling[1][0], 1);
        EXPECT_EQ(header.sampling[2][1], 1);
        EXPECT_EQ(header.densityUnit, c.expected.densityUnit);
        EXPECT_EQ(header.xDensity, c.expected.xDensity);
        EXPECT_EQ(header.yDensity, c.expected.yDensity);
        // The profile read back must match byte for byte, including the large one rejoined from
        // its markers.
        EXPECT_EQ(header.iccProfile, c.icc);
    }
}

TEST(JpegWriter, densityFromPixelsPerMetre_choosesTheExactUnit) {
    struct Case {
        int x, y;
        JfifDensity expected;
    };
    // In these cases, values that divide by 100 are expected in dots per centimetre and the rest
    // in dots per inch. A value of zero or below on either axis gives unit 0 with 1:1, and values
    // too large for the 16-bit field become 65535.
    const Case cases[] = {
        {2835, 2835, {1, 72, 72}},                    // 72 dpi as BMP writers store it
        {3779, 3779, {1, 96, 96}},                    // 96 dpi rounded down
        {23622, 23622, {1, 600, 600}},                // 600 dpi
        {3000, 3000, {2, 30, 30}},                    // 30 dots per cm exactly, 76.2 dpi
        {5000, 0, {0, 1, 1}},                         // half known is unknown
        {-1, 2835, {0, 1, 1}},                        // negative from a damaged header
        {2000000000, 2000000000, {2, 65535, 65535}},  // beyond the field: its largest value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(DensityFromPixelsPerMetre(c.x, c.y), c.expected);
    }
}

TEST(JpegWriter, rowsAreReadInSmallBlocks_neverTheWholePicture) {
    QTemporaryDir dir;
    MemoryPicture picture(test::GradientImage(50, 200));
    ASSERT_TRUE(WriteJpegFile(picture, dir.filePath(QStringLiteral("out.jpg")), 85).ok());
    // Every one of the 200 rows is asked for once, and never more than kJpegRowsPerBlock at a
    // time.
    EXPECT_EQ(picture.rowsHanded, 200);
    EXPECT_LE(picture.largestBlock, kJpegRowsPerBlock);
}

TEST(JpegWriter, picturesTheEncoderCannotTake_failAsBadParameterWithoutAFile) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    MemoryPicture empty{QImage()};
    MemoryPicture tooWide(test::GradientImage(4, 4));
    // Only the reported width is changed; the picture is refused before any row is read.
    tooWide.info_.width = 70000;  // beyond JPEG's 65500 pixels a side
    for (MemoryPicture* picture : {&empty, &tooWide}) {
        const JpegWriteResult result = WriteJpegFile(*picture, output, 85);
        EXPECT_EQ(result.failure, SaveFailure::BadParameter);
        EXPECT_FALSE(result.rowsRead);
    }
    // Neither refusal leaves a file or a temporary in the folder.
    EXPECT_TRUE(FolderEntries(dir.path()).isEmpty());
}

// A failure while the file is being written, for both kinds of temporary file: the previous
// file stays as it was and nothing else is left in the folder.
class WriteFailure : public ::testing::TestWithParam<AtomicFile::Temporary> {};

TEST_P(WriteFailure, pixelsThatStopComing_leaveThePreviousFileAndNoStray) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    test::WriteFileBytes(output, "previous");
    MemoryPicture picture(test::NoiseImage(300, 400));
    // Noise at quality 100 compresses poorly, so the 250 rows before the failure have already sent
    // data to disk.
    picture.failAtRow = 250;  // past the first 64 KB written to the disk
    const JpegWriteResult result = WriteJpegFile(picture, output, 100, {}, GetParam());
    EXPECT_EQ(result.failure, SaveFailure::PictureReadFailed);
    EXPECT_EQ(result.pictureError, PictureError::Truncated);
    EXPECT_TRUE(result.rowsRead);
    EXPECT_EQ(ReadFileBytes(output), "previous");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
}

TEST_P(WriteFailure, fileSizeLimitHitMidWrite_leavesThePreviousFileAndNoStray) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    test::WriteFileBytes(output, "previous");
    const AtomicFile::Temporary temporary = GetParam();
    // The limit is set in a child process so that it does not affect the test runner; the child's
    // return value becomes its exit status.
    const int status = test::RunInChild(
        [&] {
            // The operating system refuses the write beyond 100 KB, as it does on a full disk.
            const rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Ignoring SIGXFSZ makes the write fail with EFBIG instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            MemoryPicture picture(test::NoiseImage(400, 400));
            const JpegWriteResult result = WriteJpegFile(picture, output, 100, {}, temporary);
            // 100 marks a failure with another error; otherwise the exit status carries the
            // SaveFailure value.
            return result.osError == EFBIG ? static_cast<int>(result.failure) : 100;
        },
        false);
    EXPECT_EQ(status, static_cast<int>(SaveFailure::WriteFailed));
    EXPECT_EQ(ReadFileBytes(output), "previous");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
}

TEST_P(WriteFailure, stopRequestedMidWrite_leavesThePreviousFileAndNoStray) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    test::WriteFileBytes(output, "previous");
    MemoryPicture picture(test::NoiseImage(300, 400));
    picture.beforeBlock = [](int firstRow) {
        // Requests a stop once the block starting at row 250 or later is about to be read.
        if (firstRow >= 250) RequestStop();
    };
    const JpegWriteResult result = WriteJpegFile(picture, output, 100, {}, GetParam());
    // Read before ClearStopRequest, which resets the stop so that later tests are not stopped.
    const bool askedToStop = StopRequested();
    // Once stopped, no new file is begun either.
    MemoryPicture another(test::GradientImage(8, 8));
    const JpegWriteResult next =
        WriteJpegFile(another, dir.filePath(QStringLiteral("next.jpg")), 85, {}, GetParam());
    ClearStopRequest();
    EXPECT_TRUE(askedToStop);
    EXPECT_EQ(result.failure, SaveFailure::Stopped);
    EXPECT_EQ(next.failure, SaveFailure::Stopped);
    EXPECT_FALSE(next.rowsRead);
    EXPECT_EQ(ReadFileBytes(output), "previous");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
}

TEST_P(WriteFailure, successfulReplace_keepsTheFileModeAndLeavesNoStray) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    test::WriteFileBytes(output, "previous");
    // The mode 0640 must survive the replacement, even though a new file stands in for the old
    // one.
    ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), 0640), 0);
    MemoryPicture picture(test::GradientImage(32, 32));
    ASSERT_TRUE(WriteJpegFile(picture, output, 85, {}, GetParam()).ok());
    EXPECT_TRUE(test::ReadJpegHeader(ReadFileBytes(output)).valid);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, WriteFailure,
                         ::testing::Values(AtomicFile::Temporary::Unnamed,
                                           AtomicFile::Temporary::Named),
                         [](const auto& info) {
                             // Names the two instances "unnamed" and "named" after the kind of
                             // temporary file.
                             return info.param == AtomicFile::Temporary::Unnamed
                                        ? std::string("unnamed")
                                        : std::string("named");
                         });

TEST(JpegWriter, symbolicLinkAsTarget_isWrittenThrough) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.jpg"));
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    test::WriteFileBytes(real, "previous");
    ASSERT_TRUE(QFile::link(real, link));
    MemoryPicture picture(test::GradientImage(16, 16));
    ASSERT_TRUE(WriteJpegFile(picture, link, 85).ok());
    // The link stays a link, and the JPEG lands in the file it points to.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(test::ReadJpegHeader(ReadFileBytes(real)).valid);
}

TEST(JpegWriter, danglingSymbolicLinkAsTarget_isRefusedAndLeftAsItIs) {
    // A link to a missing file beside it, one into a missing folder, and one that is its own
    // target: none is replaced by a regular file, and nothing appears where they point.
    QTemporaryDir dir;
    const struct {
        const char* link;
        const char* pointsTo;
        SaveFailure failure;
    } cases[] = {
        {"missing.jpg", "gone.jpg", SaveFailure::DanglingLink},
        {"elsewhere.jpg", "nofolder/gone.jpg", SaveFailure::DanglingLink},
        {"loop.jpg", "loop.jpg", SaveFailure::BadParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = dir.filePath(QString::fromUtf8(c.link));
        // The relative targets resolve beside the link, which is why the check below compares them
        // with dir.filePath.
        ASSERT_EQ(::symlink(c.pointsTo, QFile::encodeName(link).constData()), 0);
        MemoryPicture picture(test::GradientImage(16, 16));
        const JpegWriteResult result = WriteJpegFile(picture, link, 85);
        // Missing targets are DanglingLink, while a link to itself is BadParameter.
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_FALSE(result.rowsRead);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), dir.filePath(QString::fromUtf8(c.pointsTo)));
    }
    EXPECT_TRUE(Describe(SaveFailure::DanglingLink).contains(QStringLiteral("dangling")));
    // Only the three links are left; no file appeared at the places they point to.
    EXPECT_EQ(FolderEntries(dir.path()),
              (QStringList{QStringLiteral("elsewhere.jpg"), QStringLiteral("loop.jpg"),
                           QStringLiteral("missing.jpg")}));
}

// The child writes a large picture slowly: it stops after half of it, says so, and waits to be
// killed.
void KillDuringSave(bool previousFile) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    if (previousFile) test::WriteFileBytes(output, "previous");
    // halfway tells the parent that the child reached row 300; never is never written, so the
    // child blocks on it until killed.
    int halfway[2];
    int never[2];
    ASSERT_EQ(::pipe(halfway), 0);
    ASSERT_EQ(::pipe(never), 0);
    MemoryPicture picture(test::NoiseImage(600, 600));
    picture.beforeBlock = [&](int firstRow) {
        if (firstRow < 300) return;
        const char byte = 1;
        (void)!::write(halfway[1], &byte, 1);
        char wait;
        (void)!::read(never[0], &wait, 1);  // blocks: nobody ever writes to it
    };
    // Flushes buffered output before the fork so that the child cannot write it a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriteJpegFile(picture, output, 100);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child is halfway through writing.
    ASSERT_EQ(::read(halfway[0], &byte, 1), 1);

    // The child holds a temporary file with data in it, without a name in the folder.
    bool sawPartialFile = false;
    // The child's descriptors appear as links in /proc; one that leads into the test folder and
    // has data is the partial temporary file.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(child));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QFileInfo info(fds.filePath(fd));
        if (info.symLinkTarget().startsWith(dir.path()) && QFileInfo(info.filePath()).size() > 0) {
            sawPartialFile = true;
        }
    }
    EXPECT_TRUE(sawPartialFile);
    // The folder listing shows only the earlier file, or nothing on a first save, while the child
    // still holds its data.
    EXPECT_EQ(FolderEntries(dir.path()).size(), previousFile ? 1 : 0);

    // SIGKILL gives the child no chance to clean up, so what is left afterwards shows what a crash
    // leaves.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (int fd : {halfway[0], halfway[1], never[0], never[1]}) ::close(fd);

    if (previousFile) {
        EXPECT_EQ(ReadFileBytes(output), "previous");
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});
    } else {
        EXPECT_TRUE(FolderEntries(dir.path()).isEmpty());
    }
}

TEST(JpegWriter, killDuringSave_leavesThePreviousFileAndNoStray) { KillDuringSave(true); }

TEST(JpegWriter, killDuringFirstSave_leavesNothing) { KillDuringSave(false); }

// A write the system refuses for lack of space or quota is a full disk, whatever the encoder
// was writing; other refusals keep their own reason.
TEST(JpegWriter, refusedWrites_fullDiskOrQuotaIsDiskFull) {
    for (const int osError : {ENOSPC, EDQUOT, EIO}) {
        JpegWriteResult result;
        // ENOSPC and EDQUOT become DiskFull, while EIO stays WriteFailed; in each case the system
        // error is kept in osError.
        SetWriteFailure(result, osError);
        EXPECT_EQ(result.failure,
                  osError == EIO ? SaveFailure::WriteFailed : SaveFailure::DiskFull);
        EXPECT_EQ(result.osError, osError);
    }
}

}  // namespace
}  // namespace fw
