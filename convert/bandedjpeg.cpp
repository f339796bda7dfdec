#include "convert/bandedjpeg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "convert/bandhelpers.h"
#include "convert/jpegencoding.h"
#include "platform/stopsignals.h"
// After jpegencoding.h, which includes jpeglib.h as it must be.
#include <jerror.h>

namespace fw {

namespace {

// The height of a row of blocks (an MCU row) at 4:2:0.
constexpr int kBlockRowHeight = 16;

// One band's encoder: everything libjpeg touches, in one block of plain C data, so that a
// longjmp out of libjpeg may cross it safely. The band's JPEG stream grows in `data`, a
// malloc'd buffer that the destination below enlarges with realloc; its owner frees it.
struct BandEncoder {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    struct Destination {
        jpeg_destination_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to us
        JOCTET* data;
        std::size_t capacity;
        std::size_t size;  // the length of the finished stream
    } destination;

    // The arguments of the steps below.
    JDIMENSION width;
    JDIMENSION height;  // the band's
    int quality;
    JfifDensity density;
    PixelFormat format;
    bool fileHeaders;  // the first band carries the JFIF header and the ICC profile
    const JOCTET* icc;
    unsigned int iccSize;
    JSAMPROW rows[kJpegRowsPerBlock];
    JDIMENSION rowCount;
};

BandEncoder::Destination& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<BandEncoder::Destination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
    BandEncoder::Destination& dest = DestinationOf(cinfo);
    if (!dest.data) {
        dest.data = static_cast<JOCTET*>(std::malloc(dest.capacity));
        if (!dest.data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest.pub.next_output_byte = dest.data;
    dest.pub.free_in_buffer = dest.capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    BandEncoder::Destination& dest = DestinationOf(cinfo);
    const std::size_t used = dest.capacity;
    const std::size_t capacity = used * 2;
    auto* data = static_cast<JOCTET*>(std::realloc(dest.data, capacity));
    if (!data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    dest.data = data;
    dest.capacity = capacity;
    dest.pub.next_output_byte = data + used;
    dest.pub.free_in_buffer = capacity - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    BandEncoder::Destination& dest = DestinationOf(cinfo);
    dest.size = dest.capacity - dest.pub.free_in_buffer;
}

// The steps of a band's encoding, each one run by RunStep.
void StepCreate(BandEncoder& e) {
    jpeg_create_compress(&e.cinfo);
    e.cinfo.dest = &e.destination.pub;
}

void StepStart(BandEncoder& e) {
    SetJpegParameters(e.cinfo, e.width, e.height, e.quality, e.density, e.format);
    e.cinfo.restart_in_rows = 1;
    e.cinfo.write_JFIF_header = e.fileHeaders;
    jpeg_start_compress(&e.cinfo, TRUE);
    if (e.fileHeaders && e.iccSize > 0) jpeg_write_icc_profile(&e.cinfo, e.icc, e.iccSize);
}

void StepWriteRows(BandEncoder& e) {
    JDIMENSION done = 0;
    while (done < e.rowCount) {
        done += jpeg_write_scanlines(&e.cinfo, e.rows + done, e.rowCount - done);
    }
}

void StepFinish(BandEncoder& e) { jpeg_finish_compress(&e.cinfo); }

void StepDestroy(BandEncoder& e) { jpeg_destroy_compress(&e.cinfo); }

// The one place that catches libjpeg's errors, as in the plain encoder: every local here is
// trivially destructible and no C++ object lives in the frames a longjmp leaves.
bool RunStep(BandEncoder& e, void (*step)(BandEncoder&)) {
    if (setjmp(e.error.jump) != 0) return false;
    step(e);
    return true;
}

struct FreeBytes {
    void operator()(JOCTET* data) const { std::free(data); }
};
using Bytes = std::unique_ptr<JOCTET, FreeBytes>;

// A buffer for a band's stream, `capacity` bytes.
struct OutputBuffer {
    Bytes data;
    std::size_t capacity = 0;
};

// The part of one band's stream that goes into the file, bytes begin to end of `buffer`.
struct BandBytes {
    OutputBuffer buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the parts of a band's stream lie: its headers from SOI up to and including SOS, the
// entropy-coded data, and the EOI marker in its last two bytes.
struct BandLayout {
    std::size_t sofHeight = 0;     // the offset of the picture height in the SOF segment
    std::size_t entropyBegin = 0;  // the first byte after the SOS segment
};

// Walks the marker segments that libjpeg wrote before the entropy-coded data. False when the
// stream is not laid out as expected (it always is; this guards the offsets used below).
bool FindBandLayout(const JOCTET* data, std::size_t size, BandLayout& layout) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;  // SOI
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const int marker = data[at + 1];
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return false;
        if (marker == 0xC0) {  // SOF0: length, precision, height, width, components
            if (length < 8) return false;
            layout.sofHeight = at + 5;
        }
        at += 2 + length;
        if (marker == 0xDA) {  // SOS: the entropy-coded data follows
            layout.entropyBegin = at;
            return layout.sofHeight != 0 && size - at >= 2 && data[size - 2] == 0xFF &&
                   data[size - 1] == 0xD9;
        }
    }
    return false;
}

// Adds `offset` to the number of every restart marker (RST0 to RST7, modulo 8) in the
// entropy-coded data from `data` to `end`. In that data a byte 0xFF is always followed by a
// stuffed 0x00 or by a marker, so every 0xFF starts a pair.
void RenumberRestarts(JOCTET* data, JOCTET* end, int offset) {
    if (offset % 8 == 0) return;
    while (data + 1 < end) {
        data = static_cast<JOCTET*>(std::memchr(data, 0xFF, static_cast<std::size_t>(end - data)));
        if (!data || data + 1 >= end) return;
        const int code = data[1];
        if (code >= 0xD0 && code <= 0xD7) {
            data[1] = static_cast<JOCTET>(0xD0 + ((code - 0xD0 + offset) & 7));
        }
        data += 2;
    }
}

// The release of a band encoder's libjpeg state and buffer, whatever happens.
struct BandEncoderOwner {
    std::unique_ptr<BandEncoder> encoder;
    bool created = false;
    ~BandEncoderOwner() {
        if (!encoder) return;
        if (created) RunStep(*encoder, StepDestroy);
        std::free(encoder->destination.data);
    }
};

// Keeps a buffer for later use; without memory for that, lets it go.
template <typename T>
void KeepSpare(std::vector<T>& spares, T&& buffer) noexcept {
    try {
        spares.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
    }
}

class BandedEncoding final : public BandWork {
  public:
    BandedEncoding(PictureSource& source, int fd, int quality, BandHelpers* helpers, int bandRows)
        : source_(source),
          info_(source.info()),
          fd_(fd),
          quality_(ClampQuality(quality)),
          density_(DensityFromPixelsPerMetre(info_.xPixelsPerMetre, info_.yPixelsPerMetre)),
          helpers_(helpers),
          bandRows_(bandRows),
          bandCount_((info_.height + bandRows - 1) / bandRows),
          // Bands encoded or waiting to be written at once: enough that no thread waits for
          // another's band to be written, few enough that memory stays small.
          window_(2 * (helpers ? helpers->threads() : 1)),
          done_(static_cast<std::size_t>(bandCount_)) {}

    bool hasFreeBand() override {
        std::lock_guard lock(mutex_);
        return hasFreeBandLocked();
    }

    void encodeFreeBand() override { encodeOneBand(); }

    // Encodes bands on the calling thread, with the helpers alongside, until every band is
    // written or one failed.
    JpegWriteResult run() {
        // The helpers must be gone from this object before it ends, whatever happens.
        struct Offered {
            BandedEncoding* encoding;
            explicit Offered(BandedEncoding* e) : encoding(e) {
                if (encoding->helpers_) encoding->helpers_->offer(*encoding);
            }
            ~Offered() {
                if (encoding->helpers_) encoding->helpers_->withdraw(*encoding);
            }
        };
        {
            Offered offered(this);
            for (;;) {
                if (encodeOneBand()) continue;
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return finished() || hasFreeBandLocked(); });
                if (finished()) break;
            }
        }
        std::lock_guard lock(mutex_);
        JpegWriteResult result = failed_ ? failure_ : JpegWriteResult{};
        result.rowsRead = true;
        return result;
    }

  private:
    bool finished() const { return failed_ || nextToWrite_ == bandCount_; }

    bool hasFreeBandLocked() const {
        return !failed_ && nextToClaim_ < bandCount_ && nextToClaim_ - nextToWrite_ < window_;
    }

    // Takes the next free band, encodes it and writes what can be written. False when no band
    // was free.
    bool encodeOneBand() {
        int band = 0;
        {
            std::lock_guard lock(mutex_);
            if (!hasFreeBandLocked()) return false;
            band = nextToClaim_++;
        }
        BandBytes bytes;
        JpegWriteResult failure;
        encodeBand(band, bytes, failure);

        std::unique_lock lock(mutex_);
        if (!failure.ok()) {
            fail(failure);
        } else if (!failed_ && bytes.buffer.data) {
            done_[static_cast<std::size_t>(band)] = std::move(bytes);
        }
        bool advanced = false;
        // One thread writes at a time, the bands in order; a band done while another thread
        // writes is written by that thread when it comes back for more.
        while (!writing_ && !failed_ && nextToWrite_ < bandCount_ &&
               done_[static_cast<std::size_t>(nextToWrite_)]) {
            BandBytes next = std::move(*done_[static_cast<std::size_t>(nextToWrite_)]);
            done_[static_cast<std::size_t>(nextToWrite_)].reset();
            writing_ = true;
            lock.unlock();
            const bool written =
                WriteAll(fd_, next.buffer.data.get() + next.begin, next.end - next.begin);
            const int writeError = errno;
            lock.lock();
            writing_ = false;
            KeepSpare(spareOutputs_, std::move(next.buffer));
            if (!written) {
                JpegWriteResult writeFailure;
                SetWriteFailure(writeFailure, writeError);
                fail(writeFailure);
                break;
            }
            ++nextToWrite_;
            advanced = true;
        }
        lock.unlock();
        changed_.notify_all();
        if (advanced && helpers_) helpers_->bandsFreed();
        return true;
    }

    // Under the lock. The first failure is the picture's.
    void fail(const JpegWriteResult& failure) {
        if (failed_) return;
        failure_ = failure;
        failed_ = true;
        // Bands done but not written are dropped; the file is discarded by the caller.
        for (auto& band : done_) band.reset();
    }

    // Encodes band `band` into `bytes`, ready to be written; on failure sets `failure`. Leaves
    // both empty when another band failed meanwhile.
    void encodeBand(int band, BandBytes& bytes, JpegWriteResult& failure) noexcept {
        try {
            encodeBandOrThrow(band, bytes, failure);
        } catch (const std::bad_alloc&) {
            failure.failure = SaveFailure::OutOfMemory;
        } catch (...) {
            failure.failure = SaveFailure::EncoderFailed;
        }
        if (!failure.ok()) bytes = {};
    }

    void encodeBandOrThrow(int band, BandBytes& bytes, JpegWriteResult& failure) {
        const int firstRow = band * bandRows_;
        const int rows = std::min(bandRows_, info_.height - firstRow);
        const std::size_t stride = info_.rowBytes();

        BandEncoderOwner owner;
        owner.encoder = std::make_unique<BandEncoder>();
        Scratch scratch(*this);
        if (!scratch.rows) scratch.rows.reset(new std::uint8_t[stride * kJpegRowsPerBlock]);
        std::uint8_t* const block = scratch.rows.get();

        BandEncoder& e = *owner.encoder;
        UseErrorManager(e.cinfo, e.error);
        e.destination.pub.init_destination = InitDestination;
        e.destination.pub.empty_output_buffer = EmptyOutputBuffer;
        e.destination.pub.term_destination = TermDestination;
        // A buffer of an earlier band, or room for a band of a smooth picture at once (a grainy
        // one takes a few reallocations). Pages never written cost no memory.
        e.destination.data = scratch.output.data.release();
        e.destination.capacity = e.destination.data
                                     ? scratch.output.capacity
                                     : static_cast<std::size_t>(info_.width) * rows / 2 + 65536;
        e.width = static_cast<JDIMENSION>(info_.width);
        e.height = static_cast<JDIMENSION>(rows);
        e.quality = quality_;
        e.density = density_;
        e.format = info_.pixelFormat;
        e.fileHeaders = band == 0;
        if (!info_.iccProfile.isEmpty() && info_.iccProfile.size() <= kMaxIccProfile) {
            e.icc = reinterpret_cast<const JOCTET*>(info_.iccProfile.constData());
            e.iccSize = static_cast<unsigned int>(info_.iccProfile.size());
        }

        owner.created = RunStep(e, StepCreate);
        bool encoded = owner.created && RunStep(e, StepStart);
        for (int y = 0; encoded && y < rows; y += kJpegRowsPerBlock) {
            if (failed_.load(std::memory_order_relaxed)) return;  // the picture failed already
            // Asked to stop: the picture is given up between two blocks of rows.
            if (StopRequested()) {
                failure.failure = SaveFailure::Stopped;
                return;
            }
            const int count = std::min(kJpegRowsPerBlock, rows - y);
            // The picture is read here, outside libjpeg, so that nothing it throws crosses C
            // code.
            bool read = false;
            PictureError readError = PictureError::None;
            try {
                read = source_.readRowsAt(firstRow + y, block, count, stride);
                if (!read) readError = source_.error();
            } catch (const std::bad_alloc&) {
                readError = PictureError::OutOfMemory;
            } catch (...) {
                readError = PictureError::ReadFailed;
            }
            if (!read) {
                SetPictureReadFailure(failure, readError);
                return;
            }
            for (int row = 0; row < count; ++row) e.rows[row] = block + stride * row;
            e.rowCount = static_cast<JDIMENSION>(count);
            encoded = RunStep(e, StepWriteRows);
        }
        if (encoded) encoded = RunStep(e, StepFinish);
        if (!encoded) {
            failure.failure = e.error.pub.msg_code == JERR_OUT_OF_MEMORY
                                  ? SaveFailure::OutOfMemory
                                  : SaveFailure::EncoderFailed;
            failure.detail = QString::fromLocal8Bit(e.error.message);
            return;
        }

        JOCTET* data = e.destination.data;
        const std::size_t size = e.destination.size;
        BandLayout layout;
        if (!FindBandLayout(data, size, layout)) {
            failure.failure = SaveFailure::EncoderFailed;
            failure.detail = QStringLiteral("unexpected layout of a band's stream");
            return;
        }
        // libjpeg numbered the band's restart markers from RST0; in the file they go on from
        // the bands before.
        const int firstBlockRow = firstRow / kBlockRowHeight;
        RenumberRestarts(data + layout.entropyBegin, data + size - 2, firstBlockRow);
        if (band == 0) {
            // The first band's headers are the file's, with the picture's real height.
            data[layout.sofHeight] = static_cast<JOCTET>(info_.height >> 8);
            data[layout.sofHeight + 1] = static_cast<JOCTET>(info_.height & 0xFF);
            bytes.begin = 0;
        } else {
            bytes.begin = layout.entropyBegin;
        }
        // The band's EOI becomes the restart marker that ends its last row of blocks; the last
        // band keeps its EOI as the file's.
        if (band + 1 < bandCount_) {
            const int lastBlockRow = (firstRow + rows) / kBlockRowHeight - 1;
            data[size - 1] = static_cast<JOCTET>(JPEG_RST0 + (lastBlockRow & 7));
        }
        bytes.end = size;
        bytes.buffer.data.reset(data);
        bytes.buffer.capacity = e.destination.capacity;
        e.destination.data = nullptr;  // now owned by `bytes`
    }

    // The memory a band works in, taken from the buffers of earlier bands when there are any
    // and given back for later ones: fresh buffers of this size would cost the system's page
    // faults on every band, as much time as reading the rows.
    struct Scratch {
        explicit Scratch(BandedEncoding& encoding) : encoding_(encoding) {
            std::lock_guard lock(encoding_.mutex_);
            if (!encoding_.spareRows_.empty()) {
                rows = std::move(encoding_.spareRows_.back());
                encoding_.spareRows_.pop_back();
            }
            if (!encoding_.spareOutputs_.empty()) {
                output = std::move(encoding_.spareOutputs_.back());
                encoding_.spareOutputs_.pop_back();
            }
        }
        ~Scratch() {
            std::lock_guard lock(encoding_.mutex_);
            if (rows) KeepSpare(encoding_.spareRows_, std::move(rows));
        }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

        std::unique_ptr<std::uint8_t[]> rows;  // kJpegRowsPerBlock rows of the picture
        OutputBuffer output;

      private:
        BandedEncoding& encoding_;
    };

    PictureSource& source_;
    const PictureInfo& info_;
    const int fd_;
    const int quality_;
    const JfifDensity density_;
    BandHelpers* const helpers_;
    const int bandRows_;
    const int bandCount_;
    const int window_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int nextToClaim_ = 0;
    int nextToWrite_ = 0;
    bool writing_ = false;
    std::atomic<bool> failed_{false};  // written under the lock; read without it by bands
    JpegWriteResult failure_;
    std::vector<std::optional<BandBytes>> done_;  // bands encoded, not yet written
    std::vector<std::unique_ptr<std::uint8_t[]>> spareRows_;
    std::vector<OutputBuffer> spareOutputs_;
};

}  // namespace

int JpegBandRows(int width) {
    constexpr int kUnit = 8 * kBlockRowHeight;
    const std::int64_t rows = kJpegBandPixels / std::max(width, 1);
    return static_cast<int>(std::clamp<std::int64_t>((rows + kUnit / 2) / kUnit, 1, 1 << 16) *
                            kUnit);
}

bool EncodesInBands(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    return std::int64_t{width} * height >= kJpegBandedMinPixels && height > JpegBandRows(width);
}

JpegWriteResult EncodeJpegInBands(PictureSource& source, int fd, int quality, BandHelpers* helpers,
                                  int bandRows) {
    try {
        BandedEncoding encoding(source, fd, quality, helpers, bandRows);
        return encoding.run();
    } catch (const std::bad_alloc&) {
        JpegWriteResult result;
        result.failure = SaveFailure::OutOfMemory;
        return result;
    }
}

}  // namespace fw
