#include "convert/qtpicturesource.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

namespace fw::test {
namespace {

TEST(QtPictureSource, sideBeyondAJpeg_refusedAtOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QSize size : {QSize(65501, 1), QSize(1, 65501), QSize(65500, 1)}) {
        SCOPED_TRACE(size.width());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString path = dir.filePath(QStringLiteral("side.png"));
        ASSERT_TRUE(image.save(path));
        PictureError error = PictureError::None;
        auto source = QtPictureSource::Open(path, error);
        if (size.width() <= 65500 && size.height() <= 65500) {
            EXPECT_TRUE(source);
            EXPECT_EQ(error, PictureError::None);
        } else {
            EXPECT_FALSE(source);
            EXPECT_EQ(error, PictureError::TooLarge);
        }
    }
}

}  // namespace
}  // namespace fw::test
