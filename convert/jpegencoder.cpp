#include "convert/jpegencoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <new>
#include <system_error>

// After jpegencoder.h, which includes jpeglib.h as it must be.
#include <jerror.h>

#include "platform/stopsignals.h"

namespace fw {

namespace {

// The buffer between the encoder and a file.
constexpr std::size_t kFileBufferBytes = 64 * 1024;

// libjpeg's error manager, turning its fatal errors into a longjmp to `jump` with the message
// kept.
struct ErrorManager {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to us
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Where the bytes go: a buffer from malloc that is written to `fd` whenever it is full (a file,
// fd >= 0), or that is enlarged to hold the whole stream (memory, fd < 0).
struct Destination {
    jpeg_destination_mgr pub;  // first, as above
    int fd;
    JOCTET* data;
    std::size_t capacity;
    std::size_t size;  // in memory: the length of the finished stream
    int writeError;    // the operating system's error number when a write failed
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings and traces go nowhere: the program writes no log.
void OutputMessage(j_common_ptr) {}

Destination& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<Destination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
    Destination& d = DestinationOf(cinfo);
    d.pub.next_output_byte = d.data;
    d.pub.free_in_buffer = d.capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Destination& d = DestinationOf(cinfo);
    if (d.fd >= 0) {
        if (!WriteAll(d.fd, d.data, d.capacity)) {
            d.writeError = errno;
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
        d.pub.next_output_byte = d.data;
        d.pub.free_in_buffer = d.capacity;
        return TRUE;
    }
    const std::size_t used = d.capacity;
    auto* data = static_cast<JOCTET*>(std::realloc(d.data, used * 2));
    if (!data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    d.data = data;
    d.capacity = used * 2;
    d.pub.next_output_byte = data + used;
    d.pub.free_in_buffer = d.capacity - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Destination& d = DestinationOf(cinfo);
    const std::size_t used = d.capacity - d.pub.free_in_buffer;
    if (d.fd < 0) {
        d.size = used;
    } else if (!WriteAll(d.fd, d.data, used)) {
        d.writeError = errno;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Fills in `result` for pixels the picture could not hand over.
void SetPictureReadFailure(JpegWriteResult& result, PictureError error) {
    result.pictureError = error == PictureError::None ? PictureError::ReadFailed : error;
    result.failure = result.pictureError == PictureError::OutOfMemory
                         ? SaveFailure::OutOfMemory
                         : SaveFailure::PictureReadFailed;
    result.detail = Describe(result.pictureError);
}

// Reads rows of `stream` from `firstRow` on into `rows`; on failure fills in `result`.
bool ReadRows(PictureSource& source, const JpegStream& stream, int firstRow, std::uint8_t* rows,
              int count, std::size_t stride, JpegWriteResult& result) {
    bool read = false;
    PictureError error = PictureError::None;
    try {
        read = stream.inOrder ? source.readRows(rows, count, stride)
                              : source.readRowsAt(firstRow, rows, count, stride);
        if (!read) error = source.error();
    } catch (const std::bad_alloc&) {
        error = PictureError::OutOfMemory;
    } catch (...) {
        error = PictureError::ReadFailed;
    }
    if (!read) SetPictureReadFailure(result, error);
    return read;
}

}  // namespace

// Everything libjpeg touches, in one block of plain C data: nothing in it has a destructor, so
// a longjmp out of libjpeg may cross it safely.
struct JpegEncoderState {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    Destination destination;
    bool created;

    // The arguments of the steps below.
    JDIMENSION width;
    JDIMENSION height;
    int quality;
    JfifDensity density;
    PixelFormat format;
    bool fileHeaders;
    bool restartEveryRow;
    const JOCTET* icc;
    unsigned int iccSize;
    JSAMPROW rows[kJpegRowsPerBlock];
    JDIMENSION rowCount;
};

namespace {

using State = JpegEncoderState;

// The steps of an encoding, each one run by RunStep.
void StepCreate(State& e) {
    jpeg_create_compress(&e.cinfo);
    e.cinfo.dest = &e.destination.pub;
}

void StepStart(State& e) {
    SetJpegParameters(e.cinfo, e.width, e.height, e.quality, e.density, e.format);
    if (e.restartEveryRow) e.cinfo.restart_in_rows = 1;
    e.cinfo.write_JFIF_header = e.fileHeaders;
    jpeg_start_compress(&e.cinfo, TRUE);
    if (e.fileHeaders && e.iccSize > 0) jpeg_write_icc_profile(&e.cinfo, e.icc, e.iccSize);
}

void StepWriteRows(State& e) {
    JDIMENSION done = 0;
    while (done < e.rowCount) {
        done += jpeg_write_scanlines(&e.cinfo, e.rows + done, e.rowCount - done);
    }
}

void StepFinish(State& e) { jpeg_finish_compress(&e.cinfo); }

void StepDestroy(State& e) { jpeg_destroy_compress(&e.cinfo); }

// The one place that catches libjpeg's errors. Every local here is trivially destructible and
// no C++ object lives in the frames a longjmp leaves, so jumping back here is well defined.
bool RunStep(State& e, void (*step)(State&)) {
    if (setjmp(e.error.jump) != 0) return false;
    step(e);
    return true;
}

// What a failed libjpeg step means.
void ClassifyEncoderFailure(const State& e, JpegWriteResult& result) {
    if (e.destination.writeError != 0) {
        SetWriteFailure(result, e.destination.writeError);
        return;
    }
    result.failure = e.error.pub.msg_code == JERR_OUT_OF_MEMORY ? SaveFailure::OutOfMemory
                                                                : SaveFailure::EncoderFailed;
    result.detail = QString::fromLocal8Bit(e.error.message);
}

// An ICC profile travels in at most 255 APP2 markers of 65519 bytes each.
constexpr qsizetype kMaxIccProfile = 255 * 65519;

}  // namespace

JpegStreamEncoder::JpegStreamEncoder(int fd) : state_(new JpegEncoderState{}) {
    Destination& d = state_->destination;
    d.data = static_cast<JOCTET*>(std::malloc(kFileBufferBytes));
    if (!d.data) throw std::bad_alloc();
    d.capacity = kFileBufferBytes;
    d.fd = fd;
}

JpegStreamEncoder::JpegStreamEncoder(StreamBuffer buffer, std::size_t capacity)
    : state_(new JpegEncoderState{}) {
    Destination& d = state_->destination;
    if (!buffer.data) {
        buffer.data.reset(static_cast<JOCTET*>(std::malloc(capacity)));
        if (!buffer.data) throw std::bad_alloc();
        buffer.capacity = capacity;
    }
    d.capacity = buffer.capacity;
    d.data = buffer.data.release();
    d.fd = -1;
}

JpegStreamEncoder::~JpegStreamEncoder() {
    if (state_->created) RunStep(*state_, StepDestroy);
    std::free(state_->destination.data);
}

JpegWriteResult JpegStreamEncoder::encode(PictureSource& source, const JpegStream& stream,
                                          int quality, std::uint8_t* rows,
                                          const std::atomic<bool>* givenUp) {
    State& e = *state_;
    const PictureInfo& info = source.info();
    e.cinfo.err = jpeg_std_error(&e.error.pub);
    e.error.pub.error_exit = ErrorExit;
    e.error.pub.output_message = OutputMessage;
    e.destination.pub.init_destination = InitDestination;
    e.destination.pub.empty_output_buffer = EmptyOutputBuffer;
    e.destination.pub.term_destination = TermDestination;
    e.width = static_cast<JDIMENSION>(info.width);
    e.height = static_cast<JDIMENSION>(stream.rows);
    e.quality = ClampQuality(quality);
    e.density = DensityFromPixelsPerMetre(info.xPixelsPerMetre, info.yPixelsPerMetre);
    e.format = info.pixelFormat;
    e.fileHeaders = stream.fileHeaders;
    e.restartEveryRow = stream.restartEveryRow;
    if (!info.iccProfile.isEmpty() && info.iccProfile.size() <= kMaxIccProfile) {
        e.icc = reinterpret_cast<const JOCTET*>(info.iccProfile.constData());
        e.iccSize = static_cast<unsigned int>(info.iccProfile.size());
    }

    JpegWriteResult result;
    e.created = RunStep(e, StepCreate);
    bool encoded = e.created && RunStep(e, StepStart);
    const std::size_t stride = info.rowBytes();
    for (int y = 0; encoded && y < stream.rows; y += kJpegRowsPerBlock) {
        if (StopRequested() || (givenUp && givenUp->load(std::memory_order_relaxed))) {
            result.failure = SaveFailure::Stopped;
            return result;
        }
        const int count = std::min(kJpegRowsPerBlock, stream.rows - y);
        result.rowsRead = true;
        if (!ReadRows(source, stream, stream.firstRow + y, rows, count, stride, result)) {
            return result;
        }
        for (int row = 0; row < count; ++row) e.rows[row] = rows + stride * row;
        e.rowCount = static_cast<JDIMENSION>(count);
        encoded = RunStep(e, StepWriteRows);
    }
    if (encoded) encoded = RunStep(e, StepFinish);
    if (!encoded) ClassifyEncoderFailure(e, result);
    return result;
}

StreamBuffer JpegStreamEncoder::takeBuffer() {
    Destination& d = state_->destination;
    StreamBuffer buffer;
    buffer.data.reset(d.data);
    buffer.capacity = d.capacity;
    d.data = nullptr;
    return buffer;
}

std::size_t JpegStreamEncoder::size() const { return state_->destination.size; }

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

void SetJpegParameters(jpeg_compress_struct& c, JDIMENSION width, JDIMENSION height, int quality,
                       const JfifDensity& density, PixelFormat format) {
    c.image_width = width;
    c.image_height = height;
    // Both give the same file for the same colours: the fourth byte of BGRX is not read.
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

}  // namespace fw
