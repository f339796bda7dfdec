// Pictures other than BMP, read through Qt's image-format plugins: a scanner's TIFF (of several
// pages: the first is converted) and a WebP.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include "clifixtures.h"

namespace fw::clitest {
namespace {

const QColor kRed(200, 40, 40);
const QColor kGreen(40, 180, 60);
const QColor kBlue(40, 60, 200);

// The TIFF and WebP plugins come with the project's packages. Without them the test cannot
// run: skipped on a developer's machine, a failure in CI, where the set-up installs them.
bool HavePlugins() {
    // Both directions are needed: SavePicture writes the inputs through Qt's writers, and the
    // program reads them.
    const auto readable = QImageReader::supportedImageFormats();
    const auto writable = QImageWriter::supportedImageFormats();
    for (const char* format : {"tiff", "webp"}) {
        if (!readable.contains(format) || !writable.contains(format)) return false;
    }
    return true;
}

// This is a macro because FAIL and GTEST_SKIP return from the function they expand in. Inside a
// helper function they would end only the helper, not the test.
#define REQUIRE_PLUGINS()                                                                    \
    do {                                                                                     \
        if (!HavePlugins()) {                                                                \
            if (qgetenv("CI") == "true") FAIL() << "Qt's TIFF and WebP plugins are missing"; \
            GTEST_SKIP() << "Qt's TIFF and WebP plugins are missing "                        \
                            "(Debian: qt6-image-formats-plugins)";                           \
        }                                                                                    \
    } while (false)

// An uncompressed little-endian RGB TIFF with one page of one colour per entry.
QByteArray MultiPageTiff(const QList<std::pair<QSize, QColor>>& pages) {
    // The header is II for little-endian, then 42, then a four-byte slot at offset 4. That slot is
    // filled with the first directory's offset once the directory is placed.
    QByteArray file("II*\0\0\0\0\0", 8);
    auto put16 = [&](quint16 v) { file.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](quint32 v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    qsizetype nextIfdLink = 4;  // where the offset of the next page's directory goes
    for (const auto& [size, colour] : pages) {
        // Pixel data comes first, three bytes per pixel, and its start offset is kept for the
        // strip-offsets field.
        const quint32 pixels = quint32(file.size());
        for (int i = 0; i < size.width() * size.height(); ++i) {
            file.append(char(colour.red()))
                .append(char(colour.green()))
                .append(char(colour.blue()));
        }
        // Three bits-per-sample values do not fit a field's four-byte slot, so they are stored
        // here and the field points to them.
        const quint32 bitsPerSample = quint32(file.size());
        put16(8), put16(8), put16(8);
        // Pads to an even offset, because TIFF directories must start on a word boundary.
        if (file.size() % 2) file.append('\0');
        // Patches the previous link (first the header's slot, then the last page's next-directory
        // slot) to point at this directory, chaining the pages.
        qToLittleEndian(quint32(file.size()), file.data() + nextIfdLink);
        struct Field {
            quint16 tag, type;
            quint32 count, value;
        };
        // The tags are in ascending order, as TIFF requires. One strip holds the whole page, with
        // rows per strip equal to the height and 12×9×3 = 324 bytes for the first page.
        const Field fields[] = {
            {256, 4, 1, quint32(size.width())},
            {257, 4, 1, quint32(size.height())},
            {258, 3, 3, bitsPerSample},
            {259, 3, 1, 1},  // no compression
            {262, 3, 1, 2},  // RGB
            {273, 4, 1, pixels},
            {277, 3, 1, 3},
            {278, 4, 1, quint32(size.height())},
            {279, 4, 1, quint32(size.width() * size.height() * 3)},
        };
        put16(quint16(std::size(fields)));
        for (const Field& f : fields) {
            put16(f.tag), put16(f.type), put32(f.count);
            // A single SHORT value belongs in the low two bytes of the slot, which little-endian
            // order puts first.
            put32(f.type == 3 && f.count == 1 ? f.value & 0xffff : f.value);
        }
        // Remembers where this directory's next-directory offset lies. It stays 0 after the last
        // page, which ends the chain.
        nextIfdLink = file.size();
        put32(0);
    }
    return file;
}

class OtherFormats : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }
    QTemporaryDir dir_;
};

TEST_F(OtherFormats, TiffAndWebpConvertEndToEnd) {
    REQUIRE_PLUGINS();
    ASSERT_TRUE(SavePicture(path("scan.tif"), 31, 17, kRed));
    ASSERT_TRUE(SavePicture(path("photo.webp"), 22, 14, kGreen));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
    const CliOutcome outcome =
        RunCliWithInput({"-o", path("out"), path("scan.tif"), path("photo.webp")}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(IsJpegOf(path("out/scan.jpg"), 31, 17, kRed));
    EXPECT_TRUE(IsJpegOf(path("out/photo.jpg"), 22, 14, kGreen));
}

TEST_F(OtherFormats, OfAMultiPageTiffTheFirstPageIsConverted) {
    REQUIRE_PLUGINS();
    QFile tiff(path("pages.tif"));
    ASSERT_TRUE(tiff.open(QIODevice::WriteOnly));
    tiff.write(MultiPageTiff({{QSize(12, 9), kBlue}, {QSize(30, 20), kRed}}));
    tiff.close();
    QImageReader reader(path("pages.tif"));
    // The fixture is checked first, so a malformed TIFF is not mistaken for a fault in the
    // program.
    ASSERT_EQ(reader.imageCount(), 2) << "the fixture is not a TIFF of two pages";
    const CliOutcome outcome = RunCliWithInput({path("pages.tif")}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    // Without -o the JPEG is written beside the input. It must have the first page's size and
    // colour, not the 30×20 red of the second page.
    EXPECT_TRUE(IsJpegOf(path("pages.jpg"), 12, 9, kBlue));
}

}  // namespace
}  // namespace fw::clitest
