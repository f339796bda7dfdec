#pragma once

// Builds BMP files in memory for the tests: any header version, bit depth, compression and row
// order, so that each test makes the exact file it needs. Also reads picture sources whole, in
// order or in bands.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "convert/picture.h"

namespace fw::test {

enum BmpCompression : std::uint32_t {
    kBmpRgb = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitfields = 3,
    kBmpJpeg = 4,
    kBmpPng = 5,
    kBmpAlphaBitfields = 6,
};

struct BmpFixture {
    int headerBytes = 40;  // 12, 16, 40, 52, 56, 64, 108 or 124
    int width = 1;
    int height = 1;  // the picture's height; `topDown` makes the stored height negative
    bool topDown = false;
    int bitsPerPixel = 24;
    std::uint32_t compression = kBmpRgb;
    // 0xRRGGBB entries; written as they are (the palette may be shorter than the bit depth allows).
    std::vector<std::uint32_t> palette;
    // The colours-used field; -1 writes palette.size().
    std::int64_t colorsUsed = -1;
    // Red, green, blue, alpha: in the header from V2 on, after a 40-byte header with bit fields.
    std::array<std::uint32_t, 4> masks{};
    // One value per pixel, top row first: a palette index (1, 4, 8 bpp and RLE), the packed
    // value (16 and 32 bpp), or 0xRRGGBB (24 bpp).
    std::vector<std::uint32_t> pixels;
    // For RLE: the compressed stream to write instead of encoding `pixels`.
    QByteArray rleStream;
    // The image-size field (40-byte header and later); -1 writes the size of the pixel data.
    std::int64_t imageBytes = -1;
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
    QByteArray iccProfile;  // V5 only: written after the pixels as an embedded profile
};

// The file's bytes.
QByteArray BuildBmp(const BmpFixture& fixture);

// RLE4 / RLE8 encoding of palette indices (top row first): runs, absolute runs, end of line,
// end of bitmap.
QByteArray EncodeRle(int bitsPerPixel, int width, int height,
                     const std::vector<std::uint32_t>& indices);

// A 24-bit bottom-up BMP of the given 0xRRGGBB pixels, top row first.
QByteArray BuildRgbBmp(int width, int height, const std::vector<std::uint32_t>& rgb);

// Offsets of fields in every file BuildBmp makes, for tests that corrupt one of them.
constexpr int kBmpPixelOffsetField = 10;
constexpr int kBmpWidthField = 18;
constexpr int kBmpHeightField = 22;
constexpr int kBmpPlanesField = 26;        // not for the 12-byte header
constexpr int kBmpBitsPerPixelField = 28;  // not for the 12-byte header
constexpr int kBmpCompressionField = 30;   // 40-byte header and later
constexpr int kBmpColorsUsedField = 46;    // 40-byte header and later

void PutU16(QByteArray& bytes, int offset, std::uint16_t value);
void PutU32(QByteArray& bytes, int offset, std::uint32_t value);

bool WriteFile(const QString& path, const QByteArray& bytes);

// Every row of a picture source through readRows, `rowsPerCall` at a time into rows `stride`
// bytes apart, returned packed (info().rowBytes() a row). Empty when a read fails.
std::vector<std::uint8_t> ReadRowsInOrder(PictureSource& source, int rowsPerCall,
                                          std::size_t stride);

// The same through readRowsAt: the picture cut into bands of `bandRows` rows, which `threads`
// threads take one at a time, each band read `rowsPerCall` rows at a time.
std::vector<std::uint8_t> ReadRowsInBands(PictureSource& source, int bandRows, int rowsPerCall,
                                          std::size_t stride, int threads);

}  // namespace fw::test
