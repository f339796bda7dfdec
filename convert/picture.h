#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fw {

// Why a picture could not be read.
enum class PictureError {
    None,
    NotFound,          // no such file
    AccessDenied,      // the file cannot be opened for reading
    Unsupported,       // not a picture format we read, or a variant we do not support
    Corrupt,           // the file contradicts itself (bad sizes, offsets, codes)
    Truncated,         // the file ends before its pixels do
    TooLarge,          // beyond the reader's limits
    OutOfMemory,       // memory ran out while reading
    ReadFailed,        // the operating system refused a read
    TooManyOpenFiles,  // the file cannot be opened: the process or the system is at its limit
};

// A short English reason for an error, for messages and the command line.
QString Describe(PictureError error);

// How the bytes of a pixel lie in the rows a picture hands out.
enum class PixelFormat {
    Bgr,   // blue, green, red: 3 bytes
    Bgrx,  // blue, green, red and a byte of no meaning: 4 bytes
};

constexpr int BytesPerPixel(PixelFormat format) { return format == PixelFormat::Bgr ? 3 : 4; }

struct PictureInfo {
    int width = 0;
    int height = 0;
    // The rows' pixels: whichever the picture hands over with the least work.
    PixelFormat pixelFormat = PixelFormat::Bgr;
    // Resolution from the file in pixels per metre; 0 when the file gives none.
    int xPixelsPerMetre = 0;
    int yPixelsPerMetre = 0;
    // An embedded ICC colour profile; empty when there is none.
    QByteArray iccProfile;

    // The bytes of one row's pixels.
    std::size_t rowBytes() const {
        return static_cast<std::size_t>(width) * BytesPerPixel(pixelFormat);
    }
};

// A picture opened for reading. Rows come top to bottom in the pixel format of its info, a few
// at a time, so that memory stays bounded whatever the picture's size.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    virtual const PictureInfo& info() const = 0;
    // Reads the next `count` rows into `rows`, each `info().rowBytes()` bytes, `stride` bytes
    // apart. False on failure; error() then says why and no further rows are read.
    virtual bool readRows(std::uint8_t* rows, int count, std::size_t stride) = 0;
    virtual PictureError error() const = 0;

    // Random access, for encoding one picture in bands on several threads. A source that can
    // read any run of rows independently of readRows says so here; readRowsAt may then be
    // called from several threads at once (never together with readRows). It reads rows
    // `firstRow` to `firstRow + count - 1` (from 0, top to bottom) into `rows`, laid out as for
    // readRows. False on failure; error() then says why (the first failure wins).
    virtual bool canReadRowsAt() const { return false; }
    virtual bool readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) {
        (void)firstRow, (void)rows, (void)count, (void)stride;
        return false;
    }
};

// Opens any picture: BMP files through our own streaming reader, other formats through Qt's
// image readers. Null on failure, with `error` set.
std::unique_ptr<PictureSource> OpenPicture(const QString& path, PictureError& error);

}  // namespace fw
