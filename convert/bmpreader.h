#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "convert/bmpinput.h"
#include "convert/picture.h"

namespace fw {

// What the BMP reader accepts before it reports TooLarge. Checked in 64 bits, before any
// allocation or pass over the pixels, right after the header is parsed.
struct BmpLimits {
    // A JPEG file holds at most 65500 pixels a side (the format's own bound is 0x7FFFFFFF).
    std::int64_t maxWidth = 65500;
    std::int64_t maxHeight = 65500;
    std::uint64_t maxPixels = std::uint64_t{1} << 32;
    // Bounds both a row as stored in the file and a row handed out (width * 4 at most).
    std::uint64_t maxRowBytes = std::uint64_t{64} << 20;
    // A few bytes of an RLE stream can stand for a picture of any size (the end of the bitmap
    // leaves every pixel after it at index 0), so RLE pictures have a bound of their own.
    std::uint64_t maxRlePixels = std::uint64_t{128} << 20;
    // A larger embedded colour profile is dropped; the picture is still read.
    std::uint64_t maxIccBytes = std::uint64_t{4} << 20;
};

// True when the first bytes of a file are a BMP signature ("BM").
bool IsBmpSignature(const char* bytes, std::size_t size);

// Opens a BMP file for streaming. Null on failure, with `error` set: Unsupported for a variant
// this reader does not decode (another reader may still try), Corrupt / Truncated / TooLarge
// for a broken file.
//
// What the reader decodes: BITMAPCOREHEADER, BITMAPINFOHEADER and its V2-V5 successors, and the
// 16- and 64-byte OS/2 2.x headers (uncompressed and RLE only); 1, 4 and 8 bpp with palettes
// (a palette may be shorter than the bit depth allows, a pixel whose index lies beyond it is
// black; a longer one is allowed where it fits, its first entries are used; one whose declared
// entries do not fit between the headers and the pixels is Corrupt); 16 and 32 bpp with the
// default 5-5-5 / 8-8-8 layouts or bit fields; 24 bpp; RLE4 and RLE8 (pixels the stream never
// sets take palette index 0; runs past the right edge are cut; a stream that writes every row
// needs no end-of-bitmap code); top-down files. An embedded ICC profile (V5) comes with the
// picture unless it is larger than the limit, when it is left out. An alpha mask whose
// channel is not zero for every pixel is composited over white; to know that while streaming,
// the open scans the alpha of the pixel data once, in blocks, stopping at the first pixel with
// a non-zero alpha. BI_JPEG, BI_PNG and CMYK files are Unsupported.
//
// Rows come by readRows, or by readRowsAt from several threads at once. Either way the reader
// asks the kernel for the pixel rows a bounded window ahead of each reader (bottom-up files are
// read from the end of the file back, which the kernel's own readahead does not follow).
std::unique_ptr<PictureSource> OpenBmp(const QString& path, PictureError& error);
std::unique_ptr<PictureSource> OpenBmp(const QString& path, PictureError& error,
                                       const BmpLimits& limits);
// The same over any input (bytes in memory for tests and fuzzing).
std::unique_ptr<PictureSource> OpenBmp(std::unique_ptr<BmpInput> input, PictureError& error,
                                       const BmpLimits& limits = {});

}  // namespace fw
