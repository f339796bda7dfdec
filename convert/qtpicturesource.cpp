#include "convert/qtpicturesource.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>

namespace fw {

namespace {

// What a failed QImageReader means for us.
PictureError FromReaderError(QImageReader::ImageReaderError error, const QString& path) {
    switch (error) {
        case QImageReader::FileNotFoundError:
            return QFileInfo::exists(path) ? PictureError::AccessDenied : PictureError::NotFound;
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

}  // namespace

std::unique_ptr<PictureSource> QtPictureSource::Open(const QString& path, PictureError& error) {
    QImageReader reader(path);
    // Qt's allocation limit stays in force: a picture beyond it is refused before decoding.
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        const int limitMb = QImageReader::allocationLimit();
        if (limitMb > 0 && bytes > qint64(limitMb) * 1024 * 1024) {
            error = PictureError::TooLarge;
            return nullptr;
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        error = FromReaderError(reader.error(), path);
        // A readable size with no picture after decoding: the pixels did not fit in memory.
        if (error == PictureError::Unsupported && size.isValid() && reader.canRead()) {
            error = PictureError::OutOfMemory;
        }
        return nullptr;
    }

    PictureInfo info;
    info.width = image.width();
    info.height = image.height();
    if (!IsDefaultResolution(image)) {
        info.xPixelsPerMetre = image.dotsPerMeterX();
        info.yPixelsPerMetre = image.dotsPerMeterY();
    }
    if (image.colorSpace().isValid()) info.iccProfile = image.colorSpace().iccProfile();

    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        error = PictureError::OutOfMemory;
        return nullptr;
    }
    error = PictureError::None;
    return std::unique_ptr<PictureSource>(new QtPictureSource(std::move(image), std::move(info)));
}

QtPictureSource::QtPictureSource(QImage image, PictureInfo info)
    : image_(std::move(image)), info_(std::move(info)) {}

bool QtPictureSource::readRows(std::uint8_t* rows, int count, std::size_t stride) {
    if (error_ != PictureError::None) return false;
    if (count < 0 || count > info_.height - nextRow_) {
        error_ = PictureError::Corrupt;  // asked for rows the picture does not have
        return false;
    }
    const bool alpha = image_.format() == QImage::Format_ARGB32;
    for (int r = 0; r < count; ++r) {
        const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(nextRow_ + r));
        std::uint8_t* out = rows + stride * static_cast<std::size_t>(r);
        for (int x = 0; x < info_.width; ++x) {
            const QRgb pixel = in[x];
            int red = qRed(pixel);
            int green = qGreen(pixel);
            int blue = qBlue(pixel);
            if (alpha) {
                // Over white: c * a + 255 * (1 - a), rounded.
                const int a = qAlpha(pixel);
                const int white = 255 * (255 - a);
                red = (red * a + white + 127) / 255;
                green = (green * a + white + 127) / 255;
                blue = (blue * a + white + 127) / 255;
            }
            out[3 * x] = static_cast<std::uint8_t>(blue);
            out[3 * x + 1] = static_cast<std::uint8_t>(green);
            out[3 * x + 2] = static_cast<std::uint8_t>(red);
        }
    }
    nextRow_ += count;
    return true;
}

}  // namespace fw
