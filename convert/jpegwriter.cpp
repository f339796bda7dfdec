/*
 * Turns a picture source into a JPEG file. WriteJpegFile checks the picture's size and any stop
 * request, opens an AtomicFile, hands its descriptor to EncodeJpeg, and commits the file only when
 * encoding succeeded. EncodeJpeg encodes in bands when the source can read rows at random and the
 * size calls for it; otherwise a single JpegStreamEncoder streams every row through a buffer of
 * kJpegRowsPerBlock rows. Atomic-file errors become SaveFailure values, and a write the system
 * refused also gets the file's own reason.
 */
#include "convert/jpegwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>
#include <vector>

#include "convert/bandedjpeg.h"
#include "convert/jpegencoder.h"
#include "platform/stopsignals.h"

namespace fw {

namespace {

// Permission problems and any property of the old file that could not be kept are all reported as
// AccessDenied. IoError, and any value the switch does not list, falls through to WriteFailed.
SaveFailure FromAtomicFileError(AtomicFileError error) {
    switch (error) {
        case AtomicFileError::None:
            return SaveFailure::None;
        case AtomicFileError::FolderMissing:
            return SaveFailure::FolderMissing;
        case AtomicFileError::AccessDenied:
        case AtomicFileError::ReadOnlyFile:
        case AtomicFileError::UnsafeLink:
        case AtomicFileError::OtherHardLinks:
        case AtomicFileError::OwnerNotKept:
        case AtomicFileError::AttributeNotKept:
            return SaveFailure::AccessDenied;
        case AtomicFileError::DiskFull:
            return SaveFailure::DiskFull;
        case AtomicFileError::InvalidName:
            return SaveFailure::BadParameter;
        case AtomicFileError::OutOfMemory:
            return SaveFailure::OutOfMemory;
        case AtomicFileError::SameFile:
            return SaveFailure::SameFileAsInput;
        case AtomicFileError::DanglingLink:
            return SaveFailure::DanglingLink;
        case AtomicFileError::IoError:
            break;
    }
    return SaveFailure::WriteFailed;
}

// A picture the encoder cannot take: no pixels, or more than a JPEG file can describe.
bool CheckPictureSize(const PictureInfo& info, JpegWriteResult& result) {
    if (info.width <= 0 || info.height <= 0) {
        result.failure = SaveFailure::BadParameter;
        result.detail = QStringLiteral("the picture has no pixels");
        return false;
    }
    // JPEG_MAX_DIMENSION comes from libjpeg. This test runs before any row is read, so a picture
    // that is too large costs nothing.
    if (info.width > JPEG_MAX_DIMENSION || info.height > JPEG_MAX_DIMENSION) {
        result.failure = SaveFailure::BadParameter;
        result.detail = QStringLiteral("a JPEG file holds at most %1 pixels a side")
                            .arg(static_cast<long>(JPEG_MAX_DIMENSION));
        return false;
    }
    return true;
}

}  // namespace

QString JpegWriteResult::reason() const {
    // The output file's own reason takes precedence. Otherwise, for example, DiskFull with detail
    // "x" gives Describe(DiskFull) followed by " (x)".
    if (!fileReason.text.isEmpty()) return fileReason.text;
    if (detail.isEmpty()) return Describe(failure);
    return Describe(failure) + QStringLiteral(" (") + detail + u')';
}

JfifDensity DensityFromPixelsPerMetre(int xPixelsPerMetre, int yPixelsPerMetre) {
    // An unknown resolution gives the default density, unit 0 at 1:1.
    if (xPixelsPerMetre <= 0 || yPixelsPerMetre <= 0) return {};
    // Rounds and then clamps to 1..65535, the range of a JFIF density field.
    const auto whole = [](double value) {
        return static_cast<int>(std::clamp(std::lround(value), 1L, 65535L));
    };
    const double x = xPixelsPerMetre;
    const double y = yPixelsPerMetre;
    const JfifDensity perInch{1, whole(x * 0.0254), whole(y * 0.0254)};
    const JfifDensity perCm{2, whole(x / 100.0), whole(y / 100.0)};
    // Each unit is converted back to pixels per metre, and the unit that lands nearer wins. For
    // 2835: 72 dpi comes back as 2834.6, an error of about 0.8 over both axes, while 28 dots/cm
    // comes back as 2800, an error of 70, so dpi wins. For 4000: 102 dpi is off by about 31, while
    // 40 dots/cm is exact. On a tie, dots per cm is chosen.
    const double inchError = std::abs(perInch.x / 0.0254 - x) + std::abs(perInch.y / 0.0254 - y);
    const double cmError = std::abs(perCm.x * 100.0 - x) + std::abs(perCm.y * 100.0 - y);
    return inchError < cmError ? perInch : perCm;
}

int ClampQuality(int quality) { return std::clamp(quality, 0, 100); }

JpegWriteResult EncodeJpeg(PictureSource& source, int fd, int quality, BandHelpers* helpers) {
    JpegWriteResult result;
    const PictureInfo& info = source.info();
    if (!CheckPictureSize(info, result)) return result;
    if (source.canReadRowsAt() && EncodesInBands(info.width, info.height)) {
        result = EncodeJpegInBands(source, fd, quality, helpers, JpegBandRows(info.width));
    } else {
        try {
            JpegStreamEncoder encoder(fd);
            // The vector and the encoder may throw std::bad_alloc. It is caught below, and
            // `result` then still holds its default state apart from the failure.
            std::vector<std::uint8_t> rows(info.rowBytes() * kJpegRowsPerBlock);
            // The stream takes the default options for the whole picture: rows in order, the file
            // headers, and no restart markers.
            result = encoder.encode(source, JpegStream{0, info.height}, quality, rows.data());
        } catch (const std::bad_alloc&) {
            result.failure = SaveFailure::OutOfMemory;
        }
    }
    // Asked to stop while the last rows were encoded: the file is given up all the same.
    if (result.ok() && StopRequested()) result.failure = SaveFailure::Stopped;
    return result;
}

JpegWriteResult WriteJpegFile(PictureSource& source, const QString& path, int quality,
                              const FileIdentity& keep, AtomicFile::Temporary temporary,
                              BandHelpers* helpers) {
    JpegWriteResult result;
    // The size and the stop request are checked before the file is opened, so neither leaves a
    // temporary file behind or reads a row.
    if (!CheckPictureSize(source.info(), result)) return result;
    if (StopRequested()) {
        result.failure = SaveFailure::Stopped;
        return result;
    }

    // Copies the atomic file's error, OS error number and reason into the result.
    const auto fileFailed = [&](const AtomicFile& file) {
        result.failure = FromAtomicFileError(file.error());
        result.osError = file.osError();
        result.fileReason = file.reason();
    };
    AtomicFile file(path);
    // If the output cannot be opened, no row has been asked of the picture yet, so rowsRead stays
    // false.
    if (!file.open(keep, temporary)) {
        fileFailed(file);
        return result;
    }
    result = EncodeJpeg(source, file.fd(), quality, helpers);
    if (!result.ok()) {
        // A write the system refused is the output's failure, named as such.
        if (result.osError != 0) {
            result.fileReason =
                AtomicFile::Describe(path, AtomicFile::FromOsError(result.osError), result.osError);
        }
        return result;  // the temporary goes with `file`
    }
    // A failed commit replaces only the failure and its reasons; what EncodeJpeg reported
    // otherwise stays.
    if (!file.commit()) fileFailed(file);
    result.written = file.written();
    return result;
}

}  // namespace fw
