#include "convert/bandedjpeg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "convert/bandhelpers.h"
#include "convert/jpegencoder.h"

namespace fw {

namespace {

// The height of a row of blocks (an MCU row) at 4:2:0.
constexpr int kBlockRowHeight = 16;

// The part of one band's stream that goes into the file, bytes begin to end of `buffer`.
struct BandBytes {
    StreamBuffer buffer;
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
          quality_(quality),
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

    // Encodes band `band` into `bytes`, ready to be written; on failure sets `failure` and
    // leaves `bytes` empty. Once another band failed it gives up (Stopped, which the picture's
    // first failure outranks).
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

        Scratch scratch(*this);
        if (!scratch.rows)
            scratch.rows.reset(new std::uint8_t[info_.rowBytes() * kJpegRowsPerBlock]);
        // A buffer of an earlier band, or room for a band of a smooth picture at once (a grainy
        // one takes a few reallocations). Pages never written cost no memory.
        JpegStreamEncoder encoder(std::move(scratch.output),
                                  static_cast<std::size_t>(info_.width) * rows / 2 + 65536);
        // Every band but the first leaves the file's headers out; the picture is given up
        // between two blocks of rows once another band failed.
        const JpegStream stream{firstRow, rows, false, band == 0, true};
        failure = encoder.encode(source_, stream, quality_, scratch.rows.get(), &failed_);
        if (!failure.ok()) return;

        StreamBuffer buffer = encoder.takeBuffer();
        JOCTET* data = buffer.data.get();
        const std::size_t size = encoder.size();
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
        bytes.buffer = std::move(buffer);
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
        StreamBuffer output;

      private:
        BandedEncoding& encoding_;
    };

    PictureSource& source_;
    const PictureInfo& info_;
    const int fd_;
    const int quality_;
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
    std::vector<StreamBuffer> spareOutputs_;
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
