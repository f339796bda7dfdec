#include "convert/bmpreader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

#include "tests/convert/bmpfixtures.h"

namespace fw::test {
namespace {

constexpr int kW = 7;  // odd, so that every bit depth has row padding
constexpr int kH = 5;

// Pixels top row first, as 0xRRGGBB.
using Rgb = std::vector<std::uint32_t>;

std::vector<std::uint32_t> Generate(std::function<std::uint32_t(int x, int y)> value) {
    std::vector<std::uint32_t> v;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) v.push_back(value(x, y));
    }
    return v;
}

const std::vector<std::uint32_t> kColours = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x808080,
    0x010203, 0xA0B0C0, 0x7F007F, 0x00C0FF, 0x405060, 0xFF8000, 0x0F0F0F, 0xE0E0E0};

// Indices that differ from row to row even with two colours, so that rows out of order show.
std::vector<std::uint32_t> Indices(int colours) {
    return Generate(
        [=](int x, int y) { return static_cast<std::uint32_t>((x + y * (y + 1) / 2) % colours); });
}

Rgb ThroughPalette(const std::vector<std::uint32_t>& indices,
                   const std::vector<std::uint32_t>& palette) {
    Rgb out;
    for (std::uint32_t i : indices) out.push_back(i < palette.size() ? palette[i] : 0);
    return out;
}

std::vector<std::uint32_t> Palette(int n) { return {kColours.begin(), kColours.begin() + n}; }

std::uint32_t TrueColour(int x, int y) {
    return static_cast<std::uint32_t>(((x * 37 + y * 11) & 0xFF) << 16 |
                                      ((x * 5 + y * 61 + 9) & 0xFF) << 8 |
                                      ((255 - x * y * 7) & 0xFF));
}

std::uint32_t Widen(std::uint32_t v, int bits) {
    return static_cast<std::uint32_t>(std::lround(v * 255.0 / ((1u << bits) - 1)));
}

std::uint32_t OverWhite(std::uint32_t rgb, std::uint32_t a) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double c = (rgb >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround((c * a + 255.0 * (255 - a)) / 255.0))
               << shift;
    }
    return out;
}

struct GoodCase {
    const char* name;
    BmpFixture fixture;
    Rgb expected;
};

BmpFixture Fixture(int headerBytes, int bpp, std::uint32_t compression = kBmpRgb) {
    BmpFixture f;
    f.headerBytes = headerBytes;
    f.width = kW;
    f.height = kH;
    f.bitsPerPixel = bpp;
    f.compression = compression;
    return f;
}

GoodCase Indexed(const char* name, int headerBytes, int bpp, int colours, bool topDown = false) {
    BmpFixture f = Fixture(headerBytes, bpp);
    f.topDown = topDown;
    f.palette = Palette(colours);
    f.pixels = Indices(colours);
    return {name, f, ThroughPalette(f.pixels, f.palette)};
}

GoodCase TrueColour24(const char* name, int headerBytes, bool topDown = false) {
    BmpFixture f = Fixture(headerBytes, 24);
    f.topDown = topDown;
    f.pixels = Generate(TrueColour);
    return {name, f, f.pixels};
}

// 16 bits through masks of the given channel widths, red highest.
GoodCase Sixteen(const char* name, int headerBytes, std::uint32_t compression, int greenBits,
                 bool topDown = false) {
    BmpFixture f = Fixture(headerBytes, 16, compression);
    f.topDown = topDown;
    if (compression != kBmpRgb) {
        f.masks = {0x1Fu << (5 + greenBits), ((1u << greenBits) - 1) << 5, 0x1F, 0};
    }
    Rgb expected;
    f.pixels = Generate([&](int x, int y) {
        const std::uint32_t r = (x * 5 + y * 3) % 32;
        const std::uint32_t g = (x * 9 + y * 7) % (1u << greenBits);
        const std::uint32_t b = (31 - x - y) % 32;
        expected.push_back(Widen(r, 5) << 16 | Widen(g, greenBits) << 8 | Widen(b, 5));
        return r << (5 + greenBits) | g << 5 | b;
    });
    return {name, f, expected};
}

// 32 bits with red in the low byte and blue in the third, alpha (if any) in the top byte.
GoodCase ThirtyTwo(const char* name, int headerBytes, std::uint32_t compression,
                   std::uint32_t alphaMask, std::function<std::uint32_t(int, int)> alpha) {
    BmpFixture f = Fixture(headerBytes, 32, compression);
    const bool swapped = compression != kBmpRgb;
    f.masks = swapped ? std::array<std::uint32_t, 4>{0xFF, 0xFF00, 0xFF0000, alphaMask}
                      : std::array<std::uint32_t, 4>{0, 0, 0, alphaMask};
    bool realAlpha = false;
    if (alphaMask != 0)
        Generate([&](int x, int y) { return realAlpha = realAlpha || alpha(x, y); });
    Rgb expected;
    f.pixels = Generate([&](int x, int y) {
        const std::uint32_t rgb = TrueColour(x, y);
        const std::uint32_t a = alpha(x, y);
        expected.push_back(realAlpha ? OverWhite(rgb, a) : rgb);
        const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return (swapped ? b << 16 | g << 8 | r : rgb) | a << 24;
    });
    return {name, f, expected};
}

GoodCase Rle(const char* name, int bpp) {
    BmpFixture f = Fixture(40, bpp, bpp == 8 ? kBmpRle8 : kBmpRle4);
    f.palette = Palette(16);
    // Runs (rows of one colour and repeats) mixed with literal stretches.
    f.pixels = Generate([](int x, int y) {
        if (y == 0) return 3u;
        if (y == 1) return x < 4 ? 5u : 9u;
        return static_cast<std::uint32_t>((x * 3 + y) % 16);
    });
    return {name, f, ThroughPalette(f.pixels, f.palette)};
}

std::vector<GoodCase> GoodCases() {
    std::vector<GoodCase> cases = {
        Indexed("core_1bpp", 12, 1, 2),
        Indexed("core_4bpp", 12, 4, 16),
        Indexed("core_8bpp_shortPalette", 12, 8, 11),
        TrueColour24("core_24bpp", 12),
        Indexed("info_1bpp", 40, 1, 2),
        Indexed("info_4bpp_shortPalette", 40, 4, 9),
        Indexed("info_8bpp_shortPalette", 40, 8, 16),
        Indexed("info_8bpp_topDown", 40, 8, 16, true),
        Indexed("info_1bpp_topDown", 40, 1, 2, true),
        TrueColour24("info_24bpp", 40),
        TrueColour24("info_24bpp_topDown", 40, true),
        TrueColour24("v4_24bpp", 108),
        TrueColour24("v5_24bpp_topDown", 124, true),
        Indexed("os2_8bpp", 64, 8, 16),
        TrueColour24("os2Short_24bpp", 16),
        Sixteen("info_16bpp_default555", 40, kBmpRgb, 5),
        Sixteen("info_16bpp_bitfields565", 40, kBmpBitfields, 6),
        Sixteen("v2_16bpp_bitfields565_topDown", 52, kBmpBitfields, 6, true),
        Sixteen("v5_16bpp_bitfields555", 124, kBmpBitfields, 5),
        ThirtyTwo("info_32bpp_default_unusedTopByte", 40, kBmpRgb, 0,
                  [](int x, int) { return static_cast<std::uint32_t>(x * 30); }),
        ThirtyTwo("info_32bpp_bitfieldsSwapped", 40, kBmpBitfields, 0, [](int, int) { return 0u; }),
        ThirtyTwo("info_32bpp_alphaBitfields_overWhite", 40, kBmpAlphaBitfields, 0xFF000000,
                  [](int x, int y) { return static_cast<std::uint32_t>(255 - x * 30 - y * 9); }),
        ThirtyTwo("v3_32bpp_alphaAllZero_isOpaque", 56, kBmpRgb, 0xFF000000,
                  [](int, int) { return 0u; }),
        ThirtyTwo("v3_32bpp_alpha_overWhite", 56, kBmpRgb, 0xFF000000,
                  [](int x, int y) { return static_cast<std::uint32_t>(200 - x * 20 - y * 10); }),
        ThirtyTwo("v5_32bpp_bitfieldsAlpha_overWhite", 124, kBmpBitfields, 0xFF000000,
                  [](int x, int) { return x == 3 ? 0u : 128u; }),
        Rle("info_rle8", 8),
        Rle("info_rle4", 4),
    };

    // An index past the end of a short palette is black.
    GoodCase beyond = Indexed("info_8bpp_indexBeyondPalette_isBlack", 40, 8, 4);
    beyond.fixture.pixels = Indices(7);
    beyond.expected = ThroughPalette(beyond.fixture.pixels, beyond.fixture.palette);
    cases.push_back(beyond);

    // A 32-bit top-down file with alpha: the scan for alpha runs over rows in file order.
    GoodCase topAlpha = ThirtyTwo("v4_32bpp_alpha_topDown", 108, kBmpBitfields, 0xFF000000,
                                  [](int x, int y) { return x + y == 0 ? 0u : 77u; });
    topAlpha.fixture.topDown = true;
    cases.push_back(topAlpha);

    // RLE8 by hand: a delta skips pixels and rows, an end of line leaves the rest of a row;
    // skipped pixels take palette index 0.
    {
        BmpFixture f = Fixture(40, 8, kBmpRle8);
        f.palette = {0x102030, 0xFF0000, 0x00FF00};
        f.rleStream = QByteArray::fromHex(
            "0301"        // bottom row: 3 x index 1, then the rest is left
            "0000"        // end of line
            "0002"        // delta ...
            "0202"        // ... 2 right, 2 up: to x 2 of the fourth row from the top
            "0003010201"  // absolute: 1 2 1 ...
            "00"          // ... padded to a word
            "0000"        // end of line: the top row
            "0702"        // seven of index 2
            "0001");      // end of bitmap
        std::vector<std::uint32_t> idx(kW * kH, 0);
        for (int x = 0; x < 3; ++x) idx[4 * kW + x] = 1;
        idx[1 * kW + 2] = 1;
        idx[1 * kW + 3] = 2;
        idx[1 * kW + 4] = 1;
        for (int x = 0; x < kW; ++x) idx[x] = 2;
        cases.push_back(
            {"rle8_deltaAndEndOfLine_leaveIndexZero", f, ThroughPalette(idx, f.palette)});
    }

    // Palettes as writers leave them: longer than the bit depth needs (the first entries are
    // used), in a file that needs none, after bit masks, or with the count left 0.
    {
        GoodCase c = Indexed("info_8bpp_paletteOf300", 40, 8, 16);
        for (std::uint32_t i = 16; i < 300; ++i) c.fixture.palette.push_back(i * 0x010101);
        cases.push_back(c);
        c = Indexed("info_1bpp_paletteOf3", 40, 1, 3);
        c.fixture.pixels = Indices(2);
        c.expected = ThroughPalette(c.fixture.pixels, c.fixture.palette);
        cases.push_back(c);
        c = Indexed("info_4bpp_colorsUsedZero", 40, 4, 16);
        c.fixture.colorsUsed = 0;
        cases.push_back(c);
        c = TrueColour24("info_24bpp_withPalette", 40);
        c.fixture.palette = Palette(16);
        cases.push_back(c);
        c = Sixteen("info_16bpp_bitfields565_withPalette", 40, kBmpBitfields, 6);
        c.fixture.palette = Palette(16);
        cases.push_back(c);
    }
    cases.push_back(Indexed("os2Short_8bpp", 16, 8, 16));
    cases.push_back(Sixteen("v4_16bpp_bitfields565", 108, kBmpBitfields, 6));
    {
        GoodCase c = TrueColour24("info_24bpp_imageSizeZero", 40);
        c.fixture.imageBytes = 0;
        cases.push_back(c);
    }

    // RLE streams as writers leave them. Indices are set by (x, row from the bottom).
    const auto rleCase = [](const char* name, int bpp, const char* hex,
                            const std::function<void(std::vector<std::uint32_t>&)>& set) {
        BmpFixture f = Fixture(40, bpp, bpp == 8 ? kBmpRle8 : kBmpRle4);
        f.palette = Palette(16);
        f.rleStream = QByteArray::fromHex(hex);
        std::vector<std::uint32_t> idx(kW * kH, 0);
        set(idx);
        return GoodCase{name, f, ThroughPalette(idx, f.palette)};
    };
    const auto at = [](std::vector<std::uint32_t>& idx, int x, int fromBottom) -> std::uint32_t& {
        return idx[(kH - 1 - fromBottom) * kW + x];
    };
    // A run past the right edge is cut and leaves the position at the edge, where a delta
    // straight up is still inside the picture.
    cases.push_back(rleCase("rle8_runPastRightEdge_thenDelta", 8,
                            "0901"      // nine of index 1 on a row of seven
                            "00020001"  // delta: one row up, from the edge
                            "0000"      // end of line: to the third row from the bottom
                            "0702"      // seven of index 2
                            "0001",
                            [&](auto& idx) {
                                for (int x = 0; x < kW; ++x) at(idx, x, 0) = 1, at(idx, x, 2) = 2;
                            }));
    // The same for literal pixels, nine nibbles on a row of seven.
    cases.push_back(rleCase("rle4_literalsPastRightEdge_thenDelta", 4,
                            "0009123456789000"  // absolute: nibbles 1 to 9, padded
                            "00020002"          // delta: two rows up, from the edge
                            "0000"              // end of line
                            "0733"              // seven of index 3
                            "0001",
                            [&](auto& idx) {
                                for (int x = 0; x < kW; ++x) at(idx, x, 0) = x + 1;
                                for (int x = 0; x < kW; ++x) at(idx, x, 3) = 3;
                            }));
    // A delta along the row right after a short run: the pixels it skips keep index 0.
    for (const int bpp : {8, 4}) {
        cases.push_back(
            rleCase(bpp == 8 ? "rle8_runThenDeltaAlongTheRow" : "rle4_runThenDeltaAlongTheRow", bpp,
                    bpp == 8 ? "0102"
                               "00020300"
                               "0101"
                               "0001"  // 2, skip 3, 1
                             : "0123"
                               "00020300"
                               "0115"
                               "0001",  // the same in nibbles
                    [&](auto& idx) {
                        at(idx, 0, 0) = 2;
                        at(idx, 4, 0) = 1;
                    }));
    }
    // Every row written, then the stream ends: after an end of line, after zeros that pad it,
    // or right after the last pixel of the top row.
    for (const auto& [name, ending] :
         {std::pair{"rle8_everyRowWritten_endOfLineInsteadOfEndOfBitmap", QByteArray(2, '\0')},
          std::pair{"rle8_everyRowWritten_thenZeroPadding", QByteArray(6, '\0')},
          std::pair{"rle8_everyRowWritten_noEndCode", QByteArray()}}) {
        GoodCase c = Rle(name, 8);
        QByteArray stream = EncodeRle(8, kW, kH, c.fixture.pixels);
        stream.chop(2);  // the end of bitmap
        c.fixture.rleStream = stream + ending;
        cases.push_back(c);
    }
    // The image size says less than the stream holds: the stream is read to the end of the file.
    {
        GoodCase c = Rle("rle8_imageSizeTooSmall", 8);
        c.fixture.imageBytes = 2;
        cases.push_back(c);
    }
    return cases;
}

// Reads every row `rowsPerCall` at a time into rows `extra` bytes farther apart than their
// pixels need, in whichever pixel format the source hands out.
Rgb ReadAll(PictureSource& source, int rowsPerCall, std::size_t extra) {
    const int w = source.info().width;
    const int h = source.info().height;
    const int pixelBytes = BytesPerPixel(source.info().pixelFormat);
    const std::size_t stride = source.info().rowBytes() + extra;
    std::vector<std::uint8_t> rows(stride * rowsPerCall, 0xEE);
    Rgb out;
    for (int y = 0; y < h; y += rowsPerCall) {
        const int n = std::min(rowsPerCall, h - y);
        EXPECT_TRUE(source.readRows(rows.data(), n, stride)) << "row " << y;
        for (int k = 0; k < n; ++k) {
            const std::uint8_t* p = rows.data() + k * stride;
            for (int x = 0; x < w; ++x, p += pixelBytes) {
                out.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
            }
        }
    }
    return out;
}

TEST(BmpReader, goodVariants_decodeToTheirPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = BuildBmp(c.fixture);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".bmp");
        ASSERT_TRUE(WriteFile(path, bytes));

        // From the file a row at a time into loose rows, and from memory all at once into rows
        // packed as the encoder has them.
        PictureError error = PictureError::None;
        auto source = OpenBmp(path, error);
        EXPECT_TRUE(source) << static_cast<int>(error);
        if (!source) continue;  // the other cases still run
        EXPECT_EQ(source->info().width, kW);
        EXPECT_EQ(source->info().height, kH);
        EXPECT_EQ(ReadAll(*source, 1, 5), c.expected);
        EXPECT_EQ(source->error(), PictureError::None);

        auto memory = OpenBmp(MakeBmpMemoryInput(bytes), error);
        ASSERT_TRUE(memory) << static_cast<int>(error);
        EXPECT_EQ(ReadAll(*memory, kH, 0), c.expected);

        // Asking for a row past the last one fails.
        std::vector<std::uint8_t> row(memory->info().rowBytes());
        EXPECT_FALSE(memory->readRows(row.data(), 1, row.size()));
    }
}

// Pictures of several read blocks. The 32-bit one has its only non-zero alpha in the top row,
// which a bottom-up file stores last; the wide one has rows long enough to be read one by one.
// The RLE ones mix runs and literal stretches of several lengths in streams of many read chunks,
// so that codes straddle the chunks' ends; the codes of a few rows of the wide RLE8 one take
// more than a chunk, and the RLE4 one has rows of odd width.
std::vector<GoodCase> TallCases() {
    struct Tall {
        const char* name;
        int width, height, bpp;
        bool topDown;
    };
    std::vector<GoodCase> cases;
    for (const Tall& t :
         {Tall{"8bpp_bottomUp", 1000, 2500, 8, false}, Tall{"8bpp_topDown", 1000, 2500, 8, true},
          Tall{"24bpp_bottomUp", 600, 1500, 24, false}, Tall{"24bpp_topDown", 600, 1500, 24, true},
          Tall{"24bpp_wideRows", 11001, 90, 24, false},
          Tall{"32bpp_alphaInTopRowOnly", 700, 1200, 32, false}}) {
        BmpFixture f;
        f.headerBytes = t.bpp == 32 ? 56 : 40;
        f.width = t.width;
        f.height = t.height;
        f.bitsPerPixel = t.bpp;
        f.topDown = t.topDown;
        if (t.bpp == 8) f.palette = Palette(16);
        if (t.bpp == 32) f.masks = {0, 0, 0, 0xFF000000};
        Rgb expected;
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                const std::uint32_t rgb = TrueColour(x, y);
                if (t.bpp == 8) {
                    f.pixels.push_back((x + y) % 16);
                    expected.push_back(kColours[(x + y) % 16]);
                } else if (t.bpp == 24) {
                    f.pixels.push_back(rgb);
                    expected.push_back(rgb);
                } else {
                    const std::uint32_t a = y == 0 ? 0x80 : 0xFF;
                    f.pixels.push_back(rgb | a << 24);
                    expected.push_back(OverWhite(rgb, a));
                }
            }
        }
        cases.push_back({t.name, f, expected});
    }
    for (const Tall& t :
         {Tall{"rle8_wideRows", 40001, 40, 8, false}, Tall{"rle4_bottomUp", 1001, 900, 4, false}}) {
        BmpFixture f = Fixture(40, t.bpp, t.bpp == 8 ? kBmpRle8 : kBmpRle4);
        f.width = t.width;
        f.height = t.height;
        f.palette = Palette(16);
        f.pixels.clear();
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                const bool literal = (x / (3 + y % 5) + y) % 3 == 0;  // stretches of 3 to 7
                f.pixels.push_back(literal ? (x * 5 + y) % 16 : (x / (2 + y % 9) + y) % 16);
            }
        }
        cases.push_back({t.name, f, ThroughPalette(f.pixels, f.palette)});
    }
    return cases;
}

TEST(BmpReader, tallPictures_readAcrossBlocks) {
    // Read a few rows at a time so that calls straddle the blocks.
    const int rowsPerCall = 7;
    for (const GoodCase& c : TallCases()) {
        SCOPED_TRACE(c.name);
        PictureError error = PictureError::None;
        auto source = OpenBmp(MakeBmpMemoryInput(BuildBmp(c.fixture)), error);
        ASSERT_TRUE(source) << static_cast<int>(error);
        EXPECT_TRUE(ReadAll(*source, rowsPerCall, 0) == c.expected);
    }
}

TEST(BmpReader, rowsReadInBandsOnThreads_areTheRowsReadInOrder) {
    // Every variant, read whole with readRows and in bands with readRowsAt from three threads,
    // into rows packed as the encoder has them and into rows farther apart. Bands and calls of
    // odd sizes, so that they straddle the read blocks.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<GoodCase> cases = GoodCases();
    for (GoodCase& c : TallCases()) cases.push_back(std::move(c));
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bands.bmp"));
        ASSERT_TRUE(WriteFile(path, BuildBmp(c.fixture)));
        PictureError opened = PictureError::None;
        const auto picture = OpenBmp(path, opened);
        ASSERT_TRUE(picture) << static_cast<int>(opened);
        const std::size_t rowBytes = picture->info().rowBytes();
        const int bandRows = c.fixture.height < 20 ? 2 : c.fixture.height / 5 + 3;
        const int rowsPerCall = c.fixture.height < 20 ? 1 : 16;
        for (const std::size_t stride : {rowBytes, (rowBytes + 3) / 4 * 4, rowBytes + 5}) {
            SCOPED_TRACE(stride);
            PictureError error = PictureError::None;
            auto inOrder = OpenBmp(path, error);
            auto inBands = OpenBmp(path, error);
            ASSERT_TRUE(inOrder && inBands) << static_cast<int>(error);
            ASSERT_TRUE(inBands->canReadRowsAt());
            const std::vector<std::uint8_t> expected = ReadRowsInOrder(*inOrder, 16, stride);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(ReadRowsInBands(*inBands, bandRows, rowsPerCall, stride, 3) == expected);
            EXPECT_EQ(inBands->error(), PictureError::None);
        }
    }
}

TEST(BmpReader, readRowsAt_rowsThatAreNotThere_fail) {
    struct Ask {
        int first, count;
        std::size_t stride;
    };
    const QByteArray bytes = BuildBmp(TrueColour24("good", 40).fixture);
    std::vector<std::uint8_t> rows(kW * 3 * 2);
    for (const Ask& ask :
         {Ask{-1, 1, kW * 3}, Ask{kH - 1, 2, kW * 3}, Ask{0, -1, kW * 3}, Ask{0, 2, kW * 3 - 1}}) {
        PictureError error = PictureError::None;
        auto source = OpenBmp(MakeBmpMemoryInput(bytes), error);
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->readRowsAt(ask.first, rows.data(), ask.count, ask.stride));
        EXPECT_NE(source->error(), PictureError::None);
    }
}

TEST(BmpReader, fileCutShortUnderBands_failsReadRowsAtWithTruncated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shrinks.bmp");
    BmpFixture f = Fixture(40, 24);
    f.width = 300;
    f.height = 2000;
    f.pixels.assign(static_cast<std::size_t>(f.width) * f.height, 0x336699);
    ASSERT_TRUE(WriteFile(path, BuildBmp(f)));

    PictureError error = PictureError::None;
    auto source = OpenBmp(path, error);
    ASSERT_TRUE(source);
    const std::size_t stride = f.width * 3;
    std::vector<std::uint8_t> rows(stride * 16);
    ASSERT_TRUE(source->readRowsAt(f.height - 16, rows.data(), 16, stride));  // first in the file
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100000), 0);
    EXPECT_TRUE(ReadRowsInBands(*source, 250, 16, stride, 3).empty());
    EXPECT_EQ(source->error(), PictureError::Truncated);
    // Failed once, failed for good, and the first reason stays.
    EXPECT_FALSE(source->readRowsAt(f.height - 16, rows.data(), 16, stride));
    EXPECT_FALSE(source->readRowsAt(-1, rows.data(), 16, stride));
    EXPECT_EQ(source->error(), PictureError::Truncated);
}

TEST(BmpReader, resolutionAndEmbeddedProfile_reachTheInfo) {
    BmpFixture f = TrueColour24("v5", 124).fixture;
    f.xPixelsPerMetre = 3780;
    f.yPixelsPerMetre = 2835;
    f.iccProfile = QByteArray("a colour profile, not parsed by the reader");
    PictureError error = PictureError::None;
    auto source = OpenBmp(MakeBmpMemoryInput(BuildBmp(f)), error);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->info().xPixelsPerMetre, 3780);
    EXPECT_EQ(source->info().yPixelsPerMetre, 2835);
    EXPECT_EQ(source->info().iccProfile, f.iccProfile);
    EXPECT_EQ(ReadAll(*source, 2, 0), Generate(TrueColour));

    f.headerBytes = 40;  // no profile, negative resolution means none
    f.xPixelsPerMetre = -5;
    source = OpenBmp(MakeBmpMemoryInput(BuildBmp(f)), error);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->info().xPixelsPerMetre, 0);
    EXPECT_TRUE(source->info().iccProfile.isEmpty());

    // A profile beyond the limit is left out; the picture still reads.
    f.headerBytes = 124;
    f.xPixelsPerMetre = 3780;
    BmpLimits limits;
    limits.maxIccBytes = f.iccProfile.size() - 1;
    source = OpenBmp(MakeBmpMemoryInput(BuildBmp(f)), error, limits);
    ASSERT_TRUE(source) << static_cast<int>(error);
    EXPECT_TRUE(source->info().iccProfile.isEmpty());
    EXPECT_EQ(source->info().xPixelsPerMetre, 3780);
    EXPECT_EQ(ReadAll(*source, 2, 0), Generate(TrueColour));
}

struct BadCase {
    const char* name;
    QByteArray bytes;
    PictureError expected;
    BmpLimits limits = {};
};

QByteArray Good24() { return BuildBmp(TrueColour24("good", 40).fixture); }

QByteArray With(QByteArray bytes, const std::function<void(QByteArray&)>& change) {
    change(bytes);
    return bytes;
}

QByteArray RleFile(const QByteArray& stream, bool topDown = false) {
    BmpFixture f = Fixture(40, 8, kBmpRle8);
    f.palette = Palette(4);
    f.rleStream = stream;
    f.topDown = topDown;
    return BuildBmp(f);
}

std::vector<BadCase> BadCases() {
    const QByteArray good = Good24();
    BmpFixture indexed = Indexed("indexed", 40, 8, 16).fixture;
    const QByteArray good8 = BuildBmp(indexed);
    BmpFixture v5 = TrueColour24("v5", 124).fixture;
    v5.iccProfile = QByteArray(100, 'p');
    const QByteArray withProfile = BuildBmp(v5);

    BmpLimits small;
    small.maxPixels = kW * kH - 1;
    BmpLimits smallRle;
    smallRle.maxRlePixels = kW * kH - 1;

    return {
        {"emptyFile", QByteArray(), PictureError::Unsupported},
        {"textFile", QByteArray("This is a text file, not a picture.\n"),
         PictureError::Unsupported},
        {"signatureOnly", QByteArray("BM"), PictureError::Truncated},
        {"truncatedFileHeader", good.left(12), PictureError::Truncated},
        {"truncatedInfoHeader", good.left(30), PictureError::Truncated},
        {"truncatedPixels", good.left(good.size() - 1), PictureError::Truncated},
        {"truncatedPalette", good8.left(14 + 40 + 20), PictureError::Truncated},
        {"width2pow31", With(good, [](auto& b) { PutU32(b, kBmpWidthField, 0x80000000u); }),
         PictureError::Corrupt},
        {"widthZero", With(good, [](auto& b) { PutU32(b, kBmpWidthField, 0); }),
         PictureError::Corrupt},
        {"heightZero", With(good, [](auto& b) { PutU32(b, kBmpHeightField, 0); }),
         PictureError::Corrupt},
        {"heightMinimum", With(good, [](auto& b) { PutU32(b, kBmpHeightField, 0x80000000u); }),
         PictureError::Corrupt},
        {"widthMaximum", With(good, [](auto& b) { PutU32(b, kBmpWidthField, 0x7FFFFFFF); }),
         PictureError::TooLarge},
        {"widthAndHeightMaximum",
         With(good,
              [](auto& b) {
                  PutU32(b, kBmpWidthField, 0x7FFFFFFF);
                  PutU32(b, kBmpHeightField, 0x7FFFFFFF);
              }),
         PictureError::TooLarge},
        {"tallerThanTheFile", With(good, [](auto& b) { PutU32(b, kBmpHeightField, 60000); }),
         PictureError::Truncated},
        {"bpp0", With(good, [](auto& b) { PutU16(b, kBmpBitsPerPixelField, 0); }),
         PictureError::Corrupt},
        {"bpp7", With(good, [](auto& b) { PutU16(b, kBmpBitsPerPixelField, 7); }),
         PictureError::Corrupt},
        {"bpp2_unsupported", With(good, [](auto& b) { PutU16(b, kBmpBitsPerPixelField, 2); }),
         PictureError::Unsupported},
        {"pixelOffsetBeyondEnd",
         With(good, [](auto& b) { PutU32(b, kBmpPixelOffsetField, b.size() + 1); }),
         PictureError::Truncated},
        {"pixelOffsetInsideHeader",
         With(good, [](auto& b) { PutU32(b, kBmpPixelOffsetField, 20); }), PictureError::Corrupt},
        {"pixelOffsetPastPixels", With(good, [](auto& b) { PutU32(b, kBmpPixelOffsetField, 60); }),
         PictureError::Truncated},
        // A palette that cannot be where the header says, whatever the bit depth.
        {"paletteRunsPastTheEnd",
         With(good8.left(14 + 40 + 64), [](auto& b) { PutU32(b, kBmpColorsUsedField, 256); }),
         PictureError::Corrupt},
        {"paletteOverlapsThePixels",
         With(good8, [](auto& b) { PutU32(b, kBmpColorsUsedField, 17); }), PictureError::Corrupt},
        {"paletteOfAGigabyte",
         With(good8, [](auto& b) { PutU32(b, kBmpColorsUsedField, 0x10000000); }),
         PictureError::Corrupt},
        {"paletteIn24bppOverlapsThePixels",
         With(good, [](auto& b) { PutU32(b, kBmpColorsUsedField, 1); }), PictureError::Corrupt},
        {"planesZero", With(good, [](auto& b) { PutU16(b, kBmpPlanesField, 0); }),
         PictureError::Corrupt},
        {"planesThree", With(good, [](auto& b) { PutU16(b, kBmpPlanesField, 3); }),
         PictureError::Corrupt},
        {"headerSizeTooSmall", With(good, [](auto& b) { PutU32(b, 14, 8); }),
         PictureError::Corrupt},
        {"headerSizeUnknown", With(good, [](auto& b) { PutU32(b, 14, 44); }),
         PictureError::Unsupported},
        {"jpegCompressed", With(good, [](auto& b) { PutU32(b, kBmpCompressionField, kBmpJpeg); }),
         PictureError::Unsupported},
        {"pngCompressed", With(good, [](auto& b) { PutU32(b, kBmpCompressionField, kBmpPng); }),
         PictureError::Unsupported},
        {"rle8With24bpp", With(good, [](auto& b) { PutU32(b, kBmpCompressionField, kBmpRle8); }),
         PictureError::Corrupt},
        {"bitfieldsWith24bpp",
         With(good, [](auto& b) { PutU32(b, kBmpCompressionField, kBmpBitfields); }),
         PictureError::Corrupt},
        {"bitfieldsOverlap",
         [] {
             BmpFixture f = Fixture(40, 16, kBmpBitfields);
             f.masks = {0xF800, 0x0FE0, 0x001F, 0};
             f.pixels.assign(kW * kH, 0);
             return BuildBmp(f);
         }(),
         PictureError::Corrupt},
        {"bitfieldsBeyond16Bits",
         [] {
             BmpFixture f = Fixture(52, 16, kBmpBitfields);
             f.masks = {0x1F0000, 0x07E0, 0x001F, 0};
             f.pixels.assign(kW * kH, 0);
             return BuildBmp(f);
         }(),
         PictureError::Corrupt},
        {"bitfieldsNotContiguous",
         [] {
             BmpFixture f = Fixture(40, 32, kBmpBitfields);
             f.masks = {0xFF0F00, 0x00F000, 0x0000FF, 0};
             f.pixels.assign(kW * kH, 0);
             return BuildBmp(f);
         }(),
         PictureError::Corrupt},
        {"rleRunPastTheTop", RleFile(QByteArray::fromHex("0000000000000000000000000101")),
         PictureError::Corrupt},
        {"rleDeltaPastTheTop", RleFile(QByteArray::fromHex("000200060001")), PictureError::Corrupt},
        {"rleDeltaPastTheRightEdge", RleFile(QByteArray::fromHex("000208000001")),
         PictureError::Corrupt},
        {"rleWithoutEndOfBitmap", RleFile(QByteArray::fromHex("07010000")),
         PictureError::Truncated},
        {"rleTopRowUnfinished", RleFile(QByteArray::fromHex("00000000000000000302")),
         PictureError::Truncated},
        {"rleCutInsideLiterals", RleFile(QByteArray::fromHex("00050102")), PictureError::Truncated},
        {"rleTopDown", RleFile(QByteArray::fromHex("0001"), true), PictureError::Corrupt},
        {"profileBeyondEnd", withProfile.left(withProfile.size() - 1), PictureError::Truncated},
        {"profileOffsetHuge", With(withProfile, [](auto& b) { PutU32(b, 14 + 112, 0xFFFFFFF0); }),
         PictureError::Truncated},
        {"overPixelLimit", good, PictureError::TooLarge, small},
        {"overRlePixelLimit", RleFile(QByteArray::fromHex("0001")), PictureError::TooLarge,
         smallRle},
        // Beyond what a JPEG file holds, found before the RLE stream is walked or the alpha
        // scanned (files that are otherwise fine).
        {"rle8WiderThanAJpeg",
         [] {
             BmpFixture f = Fixture(40, 8, kBmpRle8);
             f.width = 65501;
             f.height = 2;
             f.palette = Palette(4);
             f.rleStream = QByteArray::fromHex("ff01ff0100000001");
             return BuildBmp(f);
         }(),
         PictureError::TooLarge},
        {"alpha32bppWiderThanAJpeg",
         [] {
             BmpFixture f = Fixture(56, 32);
             f.width = 65501;
             f.height = 1;
             f.masks = {0, 0, 0, 0xFF000000};
             f.pixels.assign(f.width, 0x80123456);
             return BuildBmp(f);
         }(),
         PictureError::TooLarge},
        {"taller24bppThanAJpeg",
         [] {
             BmpFixture f = Fixture(40, 24);
             f.width = 1;
             f.height = 65501;
             f.pixels.assign(f.height, 0x123456);
             return BuildBmp(f);
         }(),
         PictureError::TooLarge},
    };
}

TEST(BmpReader, malformedFiles_failToOpenWithTheirReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        PictureError error = PictureError::None;
        EXPECT_FALSE(OpenBmp(MakeBmpMemoryInput(c.bytes), error, c.limits));
        EXPECT_EQ(error, c.expected);

        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".bmp");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        error = PictureError::None;
        EXPECT_FALSE(OpenBmp(path, error, c.limits));
        EXPECT_EQ(error, c.expected);
    }
}

TEST(BmpReader, missingFileOrFolder_failToOpen) {
    QTemporaryDir dir;
    PictureError error = PictureError::None;
    EXPECT_FALSE(OpenBmp(dir.filePath("absent.bmp"), error));
    EXPECT_EQ(error, PictureError::NotFound);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bmp"));
    EXPECT_FALSE(OpenBmp(dir.filePath("folder.bmp"), error));
    EXPECT_EQ(error, PictureError::Unsupported);
}

TEST(BmpReader, fileCutShortWhileReading_failsTheRead) {
    // Tall enough that the reader takes more than one block. An RLE stream, walked whole by the
    // open, is read again for the rows.
    BmpFixture bgr = Fixture(40, 24);
    bgr.width = 300;
    bgr.height = 2000;
    bgr.pixels.assign(static_cast<std::size_t>(bgr.width) * bgr.height, 0x336699);
    BmpFixture rle = Fixture(40, 8, kBmpRle8);
    rle.width = bgr.width;
    rle.height = bgr.height;
    rle.palette = Palette(16);
    rle.pixels.clear();
    for (int y = 0; y < rle.height; ++y) {
        for (int x = 0; x < rle.width; ++x) rle.pixels.push_back((x * 5 + y) % 16);
    }
    for (const auto& [name, f] : {std::pair{"24bpp", bgr}, std::pair{"rle8", rle}}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath("shrinks.bmp");
        ASSERT_TRUE(WriteFile(path, BuildBmp(f)));

        PictureError error = PictureError::None;
        auto source = OpenBmp(path, error);
        ASSERT_TRUE(source);
        std::vector<std::uint8_t> row(source->info().rowBytes());
        ASSERT_TRUE(source->readRows(row.data(), 1, row.size()));
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 1000), 0);
        bool ok = true;
        for (int y = 1; y < f.height && ok; ++y) ok = source->readRows(row.data(), 1, row.size());
        EXPECT_FALSE(ok);
        EXPECT_EQ(source->error(), PictureError::Truncated);
        EXPECT_FALSE(source->readRows(row.data(), 1, row.size()));  // stays failed
    }
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(BmpReader, largePicture_isReadWithBoundedMemory) {
    // A sparse 20000 x 15000 24-bit file (900 MB of zero pixels on disk as a hole) with its
    // bottom-left pixel set; the reader must hand out all of it through a few rows.
    QTemporaryDir dir;
    const QString path = dir.filePath("large.bmp");
    BmpFixture f = Fixture(40, 24);
    f.width = 1;
    f.height = 1;
    f.pixels = {0};
    QByteArray header = BuildBmp(f).left(54);
    const int width = 20000, height = 15000;
    const std::uint64_t stride = width * 3;
    PutU32(header, kBmpWidthField, width);
    PutU32(header, kBmpHeightField, height);
    ASSERT_TRUE(WriteFile(path, header + QByteArray("\x01\x02\x03")));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 54 + stride * height), 0);

    const long before = PeakResidentKb();
    PictureError error = PictureError::None;
    auto source = OpenBmp(path, error);
    ASSERT_TRUE(source) << static_cast<int>(error);
    const int rowsPerCall = 16;
    std::vector<std::uint8_t> rows(stride * rowsPerCall);
    bool allZero = true;
    for (int y = 0; y < height; y += rowsPerCall) {
        const int n = std::min(rowsPerCall, height - y);
        ASSERT_TRUE(source->readRows(rows.data(), n, stride)) << y;
        if (y + n < height) {
            allZero = allZero && rows[0] == 0 && rows[(n - 1) * stride + stride - 1] == 0;
        }
    }
    const std::uint8_t* last = rows.data() + ((height - 1) % rowsPerCall) * stride;
    EXPECT_TRUE(allZero);
    EXPECT_EQ(last[0], 1);
    EXPECT_EQ(last[2], 3);
    // The pixels would take 900 MB; the reader's own buffers a few rows.
    EXPECT_LT(PeakResidentKb() - before, 64 * 1024);
}

// A file of zero pixels behind a real header, which notes what is read and what is asked for
// ahead of the reads.
class RecordingInput final : public BmpInput {
  public:
    RecordingInput(QByteArray header, std::uint64_t size)
        : header_(std::move(header)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    PictureError readParts(std::uint64_t offset, std::span<const ReadPart> parts) override {
        std::uint64_t count = 0;
        for (const ReadPart& part : parts) count += part.bytes;
        if (offset > size_ || count > size_ - offset) return PictureError::Truncated;
        std::uint64_t at = offset;
        for (const ReadPart& part : parts) {
            auto* out = static_cast<char*>(part.buffer);
            std::memset(out, 0, part.bytes);
            if (at < static_cast<std::uint64_t>(header_.size())) {
                std::memcpy(out, header_.constData() + at,
                            std::min<std::uint64_t>(part.bytes, header_.size() - at));
            }
            at += part.bytes;
        }
        std::lock_guard lock(mutex_);
        if (offset >= static_cast<std::uint64_t>(header_.size())) {
            readBytes_ += count;
            auto asked = asked_.upper_bound(offset);
            const bool before =
                asked != asked_.begin() && std::prev(asked)->second >= offset + count;
            if (!before) ++readsNotAskedFor_;
        }
        return PictureError::None;
    }

    void willNeed(std::uint64_t offset, std::uint64_t count) override {
        std::lock_guard lock(mutex_);
        askedBytes_ += count;
        mostAhead_ = std::max(mostAhead_, askedBytes_ - std::min(askedBytes_, readBytes_));
        // Kept as disjoint ranges, joined where they touch.
        std::uint64_t begin = offset, end = offset + count;
        auto next = asked_.upper_bound(begin);
        if (next != asked_.begin() && std::prev(next)->second >= begin) --next;
        while (next != asked_.end() && next->first <= end) {
            begin = std::min(begin, next->first);
            end = std::max(end, next->second);
            next = asked_.erase(next);
        }
        asked_[begin] = end;
    }

    int readsNotAskedFor() const { return readsNotAskedFor_; }
    std::uint64_t askedBytes() const { return askedBytes_; }
    std::uint64_t mostAhead() const { return mostAhead_; }

  private:
    const QByteArray header_;
    const std::uint64_t size_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> asked_;  // begin -> end
    std::uint64_t readBytes_ = 0;
    std::uint64_t askedBytes_ = 0;
    std::uint64_t mostAhead_ = 0;  // asked for and not yet read, at most
    int readsNotAskedFor_ = 0;
};

TEST(BmpReader, pixelRows_areAskedForAheadOfTheReads) {
    // A 60 MB picture read in order (bottom-up: from the end of the file back; top-down) and in
    // bands on three threads. Every read finds its bytes asked for already; each byte is asked
    // for once; what is asked for stays within a few tens of MB of what was read.
    const int width = 4000, height = 5000;
    const std::uint64_t pixelBytes = std::uint64_t{width} * 3 * height;
    struct Way {
        const char* name;
        bool topDown;
        int threads;  // 0: readRows
    };
    for (const Way& way : {Way{"bottomUp_inOrder", false, 0}, Way{"topDown_inOrder", true, 0},
                           Way{"bottomUp_inBands", false, 3}}) {
        SCOPED_TRACE(way.name);
        BmpFixture f = Fixture(40, 24);
        f.width = f.height = 1;
        f.pixels = {0};
        QByteArray header = BuildBmp(f).left(54);
        PutU32(header, kBmpWidthField, width);
        PutU32(header, kBmpHeightField, way.topDown ? -height : height);
        auto input = std::make_unique<RecordingInput>(header, 54 + pixelBytes);
        RecordingInput& recorded = *input;

        PictureError error = PictureError::None;
        auto source = OpenBmp(std::move(input), error);
        ASSERT_TRUE(source) << static_cast<int>(error);
        const std::vector<std::uint8_t> rows =
            way.threads == 0 ? ReadRowsInOrder(*source, 16, width * 3)
                             : ReadRowsInBands(*source, 1000, 16, width * 3, way.threads);
        ASSERT_EQ(rows.size(), pixelBytes);
        EXPECT_EQ(recorded.readsNotAskedFor(), 0);
        EXPECT_LE(recorded.askedBytes(), pixelBytes);
        EXPECT_GT(recorded.mostAhead(), std::uint64_t{4} << 20);
        EXPECT_LE(recorded.mostAhead(), (std::uint64_t{24} << 20) * std::max(1, way.threads));
    }
}

}  // namespace
}  // namespace fw::test
