// Pictures whose names are not UTF-8 (stray bytes kept as U+DC80 + byte): read, written and
// kept apart by the bytes of their names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include "convert/conversion.h"
#include "convert/engine.h"
#include "convert/savefailure.h"
#include "support/convertfixtures.h"
#include "support/foldertree.h"

namespace fw {
namespace {

using Stage = ConversionResult::Stage;

QString Text(const char16_t* text) { return QStringView(text).toString(); }

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QSize JpegSize(const QByteArray& bytes) {
    const QImage image = QImage::fromData(bytes, "JPEG");
    return image.isNull() ? QSize() : image.size();
}

TEST(ConvertPicture, namesNotUtf8_readAndWrittenByTheirBytes) {
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = test::GradientImage(12, 10);
    struct Case {
        const char* format;  // BMP goes to our reader, PNG to Qt's
        const char16_t* input;
        const char16_t* output;
        // The name with its stray byte lost: a file there must not be read or written.
        const char16_t* decoy;
        const char16_t* decoyOutput;
    };
    for (const Case& c : {Case{"BMP", u"/lat\xdce9in.bmp", u"/lat\xdce9in.jpg", u"/lat\ufffdin.bmp",
                               u"/lat\ufffdin.jpg"},
                          Case{"PNG", u"/gr\xdcfc\xdcdf.png", u"/gr\xdcfc\xdcdf.jpg",
                               u"/gr\ufffd\ufffd.png", u"/gr\ufffd\ufffd.jpg"}}) {
        SCOPED_TRACE(c.format);
        const QString input = dir.path() + Text(c.input);
        ASSERT_TRUE(test::WriteTreeFile(input, Encoded(picture, c.format)));
        ASSERT_TRUE(test::WriteTreeFile(dir.path() + Text(c.decoy), "not a picture"));

        const ConversionResult result = ConvertPicture(input, OutputPathBesideInput(input), 85);
        EXPECT_EQ(result.stage, Stage::Converted) << result.reason.toStdString();
        EXPECT_EQ(JpegSize(test::ReadTreeFile(dir.path() + Text(c.output))), QSize(12, 10));
        EXPECT_FALSE(test::TreeHas(dir.path() + Text(c.decoyOutput)));
    }
}

TEST(ConvertPicture, namesNotUtf8_linksFollowedAndTheInputKept) {
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.path() + Text(u"/lat\xdce9in.bmp");
    ASSERT_TRUE(test::WriteTreeFile(input, Encoded(test::GradientImage(12, 10), "BMP")));
    const QByteArray before = test::ReadTreeFile(input);
    test::MakeTree(dir.path(), {{Text(u"sub\xdce9/")}});

    // An output that is the input under another spelling is refused.
    const QString spelling = dir.path() + Text(u"/sub\xdce9/../lat\xdce9in.bmp");
    const ConversionResult same = ConvertPicture(input, spelling, 85);
    EXPECT_EQ(same.stage, Stage::SaveFailed);
    EXPECT_EQ(same.describe(), "the output " + spelling + " is the input itself");
    EXPECT_EQ(test::ReadTreeFile(input), before);

    // A symbolic link as output is written through to the file it names.
    ASSERT_TRUE(test::WriteTreeFile(dir.path() + Text(u"/sub\xdce9/t\xdcfc.jpg"), "old"));
    ASSERT_EQ(::symlink(test::TreeBytes(Text(u"sub\xdce9/t\xdcfc.jpg")).constData(),
                        test::TreeBytes(dir.path() + Text(u"/l\xdcfc.jpg")).constData()),
              0);
    const ConversionResult linked = ConvertPicture(input, dir.path() + Text(u"/l\xdcfc.jpg"), 85);
    EXPECT_EQ(linked.stage, Stage::Converted) << linked.reason.toStdString();
    EXPECT_EQ(JpegSize(test::ReadTreeFile(dir.path() + Text(u"/sub\xdce9/t\xdcfc.jpg"))),
              QSize(12, 10));
    char target[256] = {};
    EXPECT_GT(::readlink(test::TreeBytes(dir.path() + Text(u"/l\xdcfc.jpg")).constData(), target,
                         sizeof target - 1),
              0);
}

}  // namespace
}  // namespace fw
