#include "convert/qtpicturesource.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cstring>

#include "convert/bmpinput.h"
#include "convert/pixelrows.h"
#include "platform/filenames.h"

namespace fw {

namespace {

constexpr int kMaxJpegSide = 65500;

// What a failed QImageReader means for us.
PictureError FromReaderError(QImageReader::ImageReaderError error) {
    switch (error) {
        case QImageReader::FileNotFoundError:
        case QImageReader::DeviceError:
            return PictureError::ReadFailed;
        case QImageReader::InvalidDataError:
            return PictureError::Corrupt;
        case QImageReader::UnsupportedFormatError:
        case QImageReader::UnknownError:
            break;
    }
    return PictureError::Unsupported;
}

// Qt gives every picture a resolution, its default when the file has none; a resolution equal
// to that default is taken as "not given".
bool IsDefaultResolution(const QImage& image) {
    static const QImage probe(1, 1, QImage::Format_RGB32);
    return image.dotsPerMeterX() == probe.dotsPerMeterX() &&
           image.dotsPerMeterY() == probe.dotsPerMeterY();
}

// True when the picture has an alpha channel with something other than 0 in it.
bool HasRealAlpha(const QImage& image) {
    if (!image.hasAlphaChannel()) return false;
    for (int y = 0; y < image.height(); ++y) {
        const QImage row =
            image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_ARGB32);
        const auto* pixels = reinterpret_cast<const QRgb*>(row.constScanLine(0));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(pixels[x]) != 0) return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<PictureSource> QtPictureSource::Open(const QString& path, PictureError& error,
                                                     ZeroAlpha zeroAlpha) {
    // The file is opened by the bytes of its name and handed to the reader open: Qt would
    // encode the name its own way, and a name that is not UTF-8 would not lead back to the
    // file. The reader then knows the format by the file's content alone.
    QFile file;
    if (const int openError = OpenFileForReading(file, path)) {
        error = PictureErrorFromOpen(openError);
        return nullptr;
    }
    QImageReader reader(&file);
    const QSize size = reader.size();
    // A JPEG file holds at most 65500 pixels a side: a larger picture is refused before it is
    // decoded.
    if (size.isValid() && (size.width() > kMaxJpegSide || size.height() > kMaxJpegSide)) {
        error = PictureError::TooLarge;
        return nullptr;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        error = FromReaderError(reader.error());
        // Qt refuses a picture beyond its allocation limit without saying so; a picture whose
        // size, at four bytes a pixel, passes that limit is taken to be the reason.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit) {
            error = PictureError::TooLarge;
        }
        return nullptr;
    }

    PictureInfo info;
    info.width = image.width();
    info.height = image.height();
    info.pixelFormat = PixelFormat::Bgrx;
    if (!IsDefaultResolution(image)) {
        info.xPixelsPerMetre = image.dotsPerMeterX();
        info.yPixelsPerMetre = image.dotsPerMeterY();
    }
    if (image.colorSpace().isValid()) info.iccProfile = image.colorSpace().iccProfile();

    auto source =
        std::unique_ptr<QtPictureSource>(new QtPictureSource(std::move(image), std::move(info)));
    source->alpha_ = zeroAlpha == ZeroAlpha::NoAlpha ? HasRealAlpha(source->image_)
                                                     : source->image_.hasAlphaChannel();
    error = PictureError::None;
    return source;
}

QtPictureSource::QtPictureSource(QImage image, PictureInfo info)
    : image_(std::move(image)), info_(std::move(info)) {}

bool QtPictureSource::readRows(std::uint8_t* rows, int count, std::size_t stride) {
    if (error() != PictureError::None) return false;
    if (count < 0 || count > info_.height - nextRow_ || (count > 0 && stride < info_.rowBytes())) {
        return fail(PictureError::Corrupt);  // asked for rows the picture does not have
    }
    if (const PictureError e = convertRows(nextRow_, rows, count, stride);
        e != PictureError::None) {
        return fail(e);
    }
    nextRow_ += count;
    return true;
}

bool QtPictureSource::readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) {
    if (error() != PictureError::None) return false;  // the picture failed already
    if (firstRow < 0 || count < 0 || count > info_.height - firstRow ||
        (count > 0 && stride < info_.rowBytes())) {
        return fail(PictureError::Corrupt);
    }
    const PictureError e = convertRows(firstRow, rows, count, stride);
    return e == PictureError::None || fail(e);
}

bool QtPictureSource::fail(PictureError error) {
    PictureError none = PictureError::None;
    error_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
    return false;
}

PictureError QtPictureSource::convertRows(int firstRow, std::uint8_t* rows, int count,
                                          std::size_t stride) const {
    // 32-bit pictures are read in place; others are converted one block of rows at a time, so
    // that memory stays the decoded picture plus a few rows. Only const access to the decoded
    // picture, so that several threads may do this at once.
    const QImage::Format format = alpha_ ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const bool inPlace =
        image_.format() == format || (!alpha_ && (image_.format() == QImage::Format_ARGB32 ||
                                                  image_.format() == QImage::Format_RGB32));
    QImage block;
    int fromRow = firstRow;
    if (!inPlace && count > 0) {
        block = image_.copy(0, firstRow, info_.width, count).convertToFormat(format);
        if (block.isNull()) return PictureError::OutOfMemory;
        fromRow = 0;
    }
    const QImage& from = inPlace ? image_ : block;
    for (int r = 0; r < count; ++r) {
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(fromRow + r));
        std::uint8_t* out = rows + stride * static_cast<std::size_t>(r);
        for (int x = 0; x < info_.width; ++x) {
            const QRgb pixel = in[x];
            const Bgrx bgra = {
                static_cast<std::uint8_t>(qBlue(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qAlpha(pixel))};
            std::memcpy(out + 4 * x, bgra.data(), 4);
        }
        if (alpha_) CompositeOverWhite(out, static_cast<std::size_t>(info_.width));
    }
    return PictureError::None;
}

}  // namespace fw
