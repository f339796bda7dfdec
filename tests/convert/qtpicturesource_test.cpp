/*
 * Tests that QtPictureSource::Open refuses a picture with a side over 65500 and reports TooLarge,
 * while a side of exactly 65500 still opens. It also checks that rows read in bands through
 * ReadRowsInBands match the rows ReadRowsInOrder returns, for four Qt pixel formats, and that a
 * read reaching past the last row fails and sets the source's error.
 */
#include "convert/qtpicturesource.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "tests/convert/bmpfixtures.h"

namespace fw::test {
namespace {

TEST(QtPictureSource, sideBeyondAJpeg_refusedAtOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 65501 width, a 65501 height, and a 65500 width that sits exactly on the largest side the
    // check at the branch below accepts.
    for (const QSize size : {QSize(65501, 1), QSize(1, 65501), QSize(65500, 1)}) {
        SCOPED_TRACE(size.width());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString path = dir.filePath(QStringLiteral("side.png"));
        ASSERT_TRUE(image.save(path));
        PictureError error = PictureError::None;
        auto source = QtPictureSource::Open(path, error);
        // The outcome follows from the size: for 65500x1 both sides are at most 65500, so a source
        // comes back with None. For 65501x1 or 1x65501 Open gives a null source and TooLarge.
        if (size.width() <= 65500 && size.height() <= 65500) {
            EXPECT_TRUE(source);
            EXPECT_EQ(error, PictureError::None);
        } else {
            EXPECT_FALSE(source);
            EXPECT_EQ(error, PictureError::TooLarge);
        }
    }
}

TEST(QtPictureSource, rowsReadInBandsOnThreads_areTheRowsReadInOrder) {
    // Pictures that Qt decodes to a 32-bit format (read in place) and to others (converted a
    // block at a time), with and without alpha.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int width = 301, height = 203;
    QImage argb(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Every channel, alpha included, depends on x and y, so a row or pixel out of place
            // shows up; for example pixel (300, 202) is red 44, green 202, blue 184, alpha 192.
            argb.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, (x * y) & 0xFF, (x + 2 * y) & 0xFF));
        }
    }
    struct Case {
        const char* name;
        QImage image;
    };
    for (const Case& c :
         {Case{"argb", argb}, Case{"rgb", argb.convertToFormat(QImage::Format_RGB32)},
          Case{"indexed", argb.convertToFormat(QImage::Format_Indexed8)},
          Case{"grey", argb.convertToFormat(QImage::Format_Grayscale8)}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".png");
        ASSERT_TRUE(c.image.save(path));
        PictureError error = PictureError::None;
        auto inOrder = QtPictureSource::Open(path, error);
        // Two separate sources on the same file, so the banded read starts from nothing the
        // in-order read left behind.
        auto inBands = QtPictureSource::Open(path, error);
        ASSERT_TRUE(inOrder && inBands);
        ASSERT_TRUE(inBands->canReadRowsAt());
        // One byte more than a row, so both helpers must step by the stride given rather than
        // assume packed rows.
        const std::size_t stride = inOrder->info().rowBytes() + 1;
        const std::vector<std::uint8_t> expected = ReadRowsInOrder(*inOrder, 16, stride);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(ReadRowsInBands(*inBands, 37, 16, stride, 3) == expected);
        EXPECT_EQ(inBands->error(), PictureError::None);

        std::vector<std::uint8_t> rows(stride * 2);
        // Two rows starting at the last row would run one row past the height, so the read must
        // fail and leave an error set.
        EXPECT_FALSE(inBands->readRowsAt(height - 1, rows.data(), 2, stride));
        EXPECT_NE(inBands->error(), PictureError::None);
    }
}

}  // namespace
}  // namespace fw::test
