#include "convert/jpegwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "convert/bandedjpeg.h"
#include "convert/jpegencoding.h"
// After jpegencoding.h, which includes jpeglib.h as it must be.
#include <jerror.h>

#include "platform/stopsignals.h"

namespace fw {

namespace {

constexpr std::size_t kOutputBufferSize = 64 * 1024;

// Everything libjpeg touches, in one block of plain C data: nothing in it has a destructor,
// so a longjmp out of libjpeg may cross it safely.
struct Encoder {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    struct Destination {
        jpeg_destination_mgr pub;  // first, as above
        int fd;
        int writeError;
        JOCTET buffer[kOutputBufferSize];
    } destination;

    // The arguments of the steps below.
    JDIMENSION width;
    JDIMENSION height;
    int quality;
    JfifDensity density;
    PixelFormat format;
    const JOCTET* icc;
    unsigned int iccSize;
    JSAMPROW rows[kJpegRowsPerBlock];
    JDIMENSION rowCount;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings and traces go nowhere: the program writes no log.
void OutputMessage(j_common_ptr) {}

Encoder::Destination& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<Encoder::Destination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
    Encoder::Destination& dest = DestinationOf(cinfo);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kOutputBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Encoder::Destination& dest = DestinationOf(cinfo);
    if (!WriteAll(dest.fd, dest.buffer, kOutputBufferSize)) {
        dest.writeError = errno;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kOutputBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Encoder::Destination& dest = DestinationOf(cinfo);
    if (!WriteAll(dest.fd, dest.buffer, kOutputBufferSize - dest.pub.free_in_buffer)) {
        dest.writeError = errno;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// The steps of an encoding, each one run by RunStep.
void StepCreate(Encoder& e) {
    jpeg_create_compress(&e.cinfo);
    e.cinfo.dest = &e.destination.pub;
}

void StepStart(Encoder& e) {
    SetJpegParameters(e.cinfo, e.width, e.height, e.quality, e.density, e.format);
    jpeg_start_compress(&e.cinfo, TRUE);
    if (e.iccSize > 0) jpeg_write_icc_profile(&e.cinfo, e.icc, e.iccSize);
}

void StepWriteRows(Encoder& e) {
    JDIMENSION done = 0;
    while (done < e.rowCount) {
        done += jpeg_write_scanlines(&e.cinfo, e.rows + done, e.rowCount - done);
    }
}

void StepFinish(Encoder& e) { jpeg_finish_compress(&e.cinfo); }

void StepDestroy(Encoder& e) { jpeg_destroy_compress(&e.cinfo); }

// The one place that catches libjpeg's errors. Every local here is trivially destructible and
// no C++ object lives in the frames a longjmp leaves, so jumping back here is well defined.
bool RunStep(Encoder& e, void (*step)(Encoder&)) {
    if (setjmp(e.error.jump) != 0) return false;
    step(e);
    return true;
}

// What a failed libjpeg step means.
void ClassifyEncoderFailure(const Encoder& e, JpegWriteResult& result) {
    if (e.destination.writeError != 0) {
        SetWriteFailure(result, e.destination.writeError);
        return;
    }
    result.failure = e.error.pub.msg_code == JERR_OUT_OF_MEMORY ? SaveFailure::OutOfMemory
                                                                : SaveFailure::EncoderFailed;
    result.detail = QString::fromLocal8Bit(e.error.message);
}

SaveFailure FromAtomicFileError(AtomicFileError error) {
    switch (error) {
        case AtomicFileError::None:
            return SaveFailure::None;
        case AtomicFileError::FolderMissing:
            return SaveFailure::FolderMissing;
        case AtomicFileError::AccessDenied:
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
    if (info.width > JPEG_MAX_DIMENSION || info.height > JPEG_MAX_DIMENSION) {
        result.failure = SaveFailure::BadParameter;
        result.detail = QStringLiteral("a JPEG file holds at most %1 pixels a side")
                            .arg(static_cast<long>(JPEG_MAX_DIMENSION));
        return false;
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const JOCTET* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void UseErrorManager(jpeg_compress_struct& cinfo, JpegErrorManager& error) {
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = OutputMessage;
}

void SetJpegParameters(jpeg_compress_struct& c, JDIMENSION width, JDIMENSION height, int quality,
                       const JfifDensity& density, PixelFormat format) {
    c.image_width = width;
    c.image_height = height;
    // Both give the same file for the same colours: the extra byte of BGRX is not read.
    c.input_components = BytesPerPixel(format);
    c.in_color_space = format == PixelFormat::Bgr ? JCS_EXT_BGR : JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);  // TRUE: baseline quantisation tables
    // 4:2:0: luma at full size, both chroma planes halved in each direction.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    c.write_JFIF_header = TRUE;
    c.density_unit = static_cast<UINT8>(density.unit);
    c.X_density = static_cast<UINT16>(density.x);
    c.Y_density = static_cast<UINT16>(density.y);
}

void SetWriteFailure(JpegWriteResult& result, int osError) {
    result.osError = osError;
    result.detail = QString::fromStdString(std::generic_category().message(osError));
    switch (AtomicFile::FromOsError(osError)) {
        case AtomicFileError::DiskFull:
            result.failure = SaveFailure::DiskFull;
            break;
        case AtomicFileError::AccessDenied:
            result.failure = SaveFailure::AccessDenied;
            break;
        default:
            result.failure = SaveFailure::WriteFailed;
            break;
    }
}

void SetPictureReadFailure(JpegWriteResult& result, PictureError error) {
    result.pictureError = error == PictureError::None ? PictureError::ReadFailed : error;
    result.failure = result.pictureError == PictureError::OutOfMemory
                         ? SaveFailure::OutOfMemory
                         : SaveFailure::PictureReadFailed;
    result.detail = Describe(result.pictureError);
}

QString JpegWriteResult::reason() const {
    if (detail.isEmpty()) return Describe(failure);
    return Describe(failure) + QStringLiteral(" (") + detail + u')';
}

JfifDensity DensityFromPixelsPerMetre(int xPixelsPerMetre, int yPixelsPerMetre) {
    if (xPixelsPerMetre <= 0 || yPixelsPerMetre <= 0) return {};
    const auto whole = [](double value) {
        return static_cast<int>(std::clamp(std::lround(value), 1L, 65535L));
    };
    const double x = xPixelsPerMetre;
    const double y = yPixelsPerMetre;
    const JfifDensity perInch{1, whole(x * 0.0254), whole(y * 0.0254)};
    const JfifDensity perCm{2, whole(x / 100.0), whole(y / 100.0)};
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
        return EncodeJpegInBands(source, fd, quality, helpers, JpegBandRows(info.width));
    }

    const std::size_t stride = info.rowBytes();
    std::unique_ptr<Encoder> encoder;
    std::vector<std::uint8_t> block;
    try {
        encoder = std::make_unique<Encoder>();
        block.resize(stride * kJpegRowsPerBlock);
    } catch (const std::bad_alloc&) {
        result.failure = SaveFailure::OutOfMemory;
        return result;
    }

    Encoder& e = *encoder;
    UseErrorManager(e.cinfo, e.error);
    e.destination.pub.init_destination = InitDestination;
    e.destination.pub.empty_output_buffer = EmptyOutputBuffer;
    e.destination.pub.term_destination = TermDestination;
    e.destination.fd = fd;
    e.width = static_cast<JDIMENSION>(info.width);
    e.height = static_cast<JDIMENSION>(info.height);
    e.quality = ClampQuality(quality);
    e.density = DensityFromPixelsPerMetre(info.xPixelsPerMetre, info.yPixelsPerMetre);
    e.format = info.pixelFormat;
    if (!info.iccProfile.isEmpty() && info.iccProfile.size() <= kMaxIccProfile) {
        e.icc = reinterpret_cast<const JOCTET*>(info.iccProfile.constData());
        e.iccSize = static_cast<unsigned int>(info.iccProfile.size());
    }

    bool encoded = RunStep(e, StepCreate) && RunStep(e, StepStart);
    for (int y = 0; encoded && y < info.height; y += kJpegRowsPerBlock) {
        // Asked to stop: the file is given up between two blocks of rows.
        if (StopRequested()) {
            result.failure = SaveFailure::Stopped;
            break;
        }
        const int count = std::min(kJpegRowsPerBlock, info.height - y);
        // The picture is read here, outside libjpeg, so that nothing it throws crosses C code.
        result.rowsRead = true;
        bool read = false;
        try {
            read = source.readRows(block.data(), count, stride);
            if (!read) result.pictureError = source.error();
        } catch (const std::bad_alloc&) {
            result.pictureError = PictureError::OutOfMemory;
        } catch (...) {
            result.pictureError = PictureError::ReadFailed;
        }
        if (!read) {
            SetPictureReadFailure(result, result.pictureError);
            break;
        }
        for (int row = 0; row < count; ++row) e.rows[row] = block.data() + stride * row;
        e.rowCount = static_cast<JDIMENSION>(count);
        encoded = RunStep(e, StepWriteRows);
    }
    if (encoded && result.ok()) encoded = RunStep(e, StepFinish);
    if (!encoded) ClassifyEncoderFailure(e, result);
    if (encoded && result.ok() && StopRequested()) result.failure = SaveFailure::Stopped;
    RunStep(e, StepDestroy);
    return result;
}

JpegWriteResult WriteJpegFile(PictureSource& source, const QString& path, int quality,
                              const FileIdentity& keep, AtomicFile::Temporary temporary,
                              BandHelpers* helpers) {
    JpegWriteResult result;
    if (!CheckPictureSize(source.info(), result)) return result;
    if (StopRequested()) {
        result.failure = SaveFailure::Stopped;
        return result;
    }

    const auto fileFailed = [&](const AtomicFile& file) {
        result.failure = FromAtomicFileError(file.error());
        result.osError = file.osError();
        if (result.failure == SaveFailure::WriteFailed) {
            result.detail = QString::fromStdString(std::generic_category().message(result.osError));
        }
    };
    AtomicFile file(path);
    if (!file.open(keep, temporary)) {
        fileFailed(file);
        return result;
    }
    result = EncodeJpeg(source, file.fd(), quality, helpers);
    if (!result.ok()) return result;  // the temporary goes with `file`
    if (!file.commit()) fileFailed(file);
    return result;
}

}  // namespace fw
