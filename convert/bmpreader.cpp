#include "convert/bmpreader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "convert/pixelrows.h"

namespace fw {

namespace {

// The layout of a BMP file: a 14-byte file header ("BM", file size, two reserved words, offset
// of the pixels), an info header whose first four bytes give its own size, bit masks (only
// after a 40-byte header with BI_BITFIELDS), the palette, then the pixel rows, each padded to
// four bytes, bottom-up unless the height is negative.
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;      // BITMAPCOREHEADER
constexpr std::uint32_t kInfoHeaderBytes = 40;      // BITMAPINFOHEADER
constexpr std::uint32_t kV2HeaderBytes = 52;        // + red, green and blue masks
constexpr std::uint32_t kV3HeaderBytes = 56;        // + alpha mask
constexpr std::uint32_t kV4HeaderBytes = 108;       // + colour space
constexpr std::uint32_t kV5HeaderBytes = 124;       // + rendering intent, ICC profile
constexpr std::uint32_t kOs2ShortHeaderBytes = 16;  // OS/2 2.x, fields past the bit depth left out
constexpr std::uint32_t kOs2HeaderBytes = 64;       // OS/2 2.x

enum Compression : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,  // Huffman 1D in OS/2 files
    kBiJpeg = 4,       // RLE24 in OS/2 files
    kBiPng = 5,
    kBiAlphaBitfields = 6,
    kBiCmyk = 11,
    kBiCmykRle8 = 12,
    kBiCmykRle4 = 13,
};

constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// The scan for alpha reads the pixel rows in blocks of about this many bytes.
constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 20;
// Pixel rows are read straight into the caller's rows, this many rows with one read at most.
constexpr int kRowsPerRead = 16;
// The RLE stream is read in chunks of this size.
constexpr std::size_t kStreamChunkBytes = std::size_t{64} << 10;
// Readahead: the pixel rows are asked for in chunks of this size ...
constexpr std::uint64_t kAheadChunkBytes = std::uint64_t{2} << 20;
// ... up to this many chunks ahead of each reader.
constexpr std::uint64_t kAheadChunks = 8;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

// One colour channel described by a bit mask: where it sits and how to widen it to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;                           // 0: the channel is absent
    std::array<std::uint8_t, 256> widen{};  // for bits <= 8: value -> 0..255

    // False when the mask's bits are not contiguous.
    bool set(std::uint32_t m) {
        mask = m;
        if (m == 0) return true;
        shift = std::countr_zero(m);
        const std::uint32_t field = m >> shift;
        if ((field & (field + 1)) != 0) return false;
        bits = std::popcount(field);
        if (bits <= 8) {
            const std::uint32_t top = field;
            for (std::uint32_t v = 0; v <= top; ++v) {
                widen[v] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
            }
        }
        return true;
    }

    std::uint8_t get(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits <= 8) return widen[v];
        return static_cast<std::uint8_t>(v >> (bits - 8));
    }
};

enum class Layout {
    Bgr24,     // rows as they are
    Bgrx32,    // 8-8-8 in the low three bytes, no alpha: rows as they are, as BGRX
    Bgra32,    // 8-8-8 in the low three bytes, alpha in the high one: laid over white in place
    Indexed,   // 1, 4 or 8 bits per pixel through the palette
    Masked16,  // 16 bits per pixel through bit masks
    Masked32,  // 32 bits per pixel through bit masks
    Rle,       // RLE4 / RLE8 decoded at open into one palette index per pixel
};

using Palette = std::array<Bgrx, 256>;  // unset entries black

// RLE files are decoded into a plane of one palette index a pixel, with spare bytes at the end
// of each row for the decoder (DecodeRle).
constexpr std::uint64_t kPlaneSpareBytes = 16;

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Plane = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Everything the header says, checked.
struct Format {
    std::uint32_t headerBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::uint64_t pixelOffset = 0;
    std::uint64_t stride = 0;  // bytes per row in the file (uncompressed)
    Layout layout = Layout::Bgr24;
    std::array<Channel, 4> channels;  // red, green, blue, alpha
    bool alpha = false;               // composite over white
    Palette palette{};

    bool rle() const { return compression == kBiRle8 || compression == kBiRle4; }
    bool bitfields() const {
        return compression == kBiBitfields || compression == kBiAlphaBitfields;
    }
};

// The bytes of a row of the RLE plane.
std::uint64_t PlaneStride(const Format& f) {
    return static_cast<std::uint64_t>(f.width) + kPlaneSpareBytes;
}

// Reads a byte stream from the input sequentially, a chunk at a time.
class StreamReader {
  public:
    StreamReader(BmpInput& input, std::uint64_t begin, std::uint64_t end)
        : input_(input), next_(begin), end_(end), chunk_(kStreamChunkBytes) {}

    // The next bytes of the stream; none at its end or after a failed read, which error()
    // tells apart.
    std::span<const std::uint8_t> next() {
        if (next_ >= end_) {
            error_ = PictureError::Truncated;
            return {};
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), end_ - next_));
        error_ = input_.readAt(next_, chunk_.data(), n);
        if (error_ != PictureError::None) return {};
        next_ += n;
        return {chunk_.data(), n};
    }

    PictureError error() const { return error_; }

  private:
    BmpInput& input_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::vector<std::uint8_t> chunk_;
    PictureError error_ = PictureError::None;
};

// Where an RLE stream ran out (`error`, at x of row y from the bottom): fine once the top row is
// written to its end (or left).
PictureError EndOfRleStream(PictureError error, std::int64_t x, std::int64_t y, std::int64_t width,
                            std::int64_t height) {
    if (error != PictureError::Truncated) return error;
    const bool complete = y >= height || (y == height - 1 && x >= width);
    return complete ? PictureError::None : PictureError::Truncated;
}

// Decodes an RLE4 / RLE8 stream into `plane` (rows of PlaneStride palette indices, the top row
// first, zero-filled beforehand). The stream's position only moves forward: right along a row
// and up the picture, so the work is bounded by the stream's length plus the picture's size.
//
// Runs are mostly a few pixels long, where a memset (or a loop the compiler turns into one)
// costs more than the run: they are written sixteen indices at a time, or more eight at a time,
// which may leave up to fifteen indices of no meaning past the position (in the spare bytes at
// the end of a row when the run ends it). Those are cleared before the position leaves them
// behind, so that pixels the stream skips keep index 0.
//
// What writers get wrong and the decoder forgives: a run or literal stretch that passes the
// right edge is cut there and the position stays at the edge, so that a delta or end of line
// after it still means what it says; a stream that has written every row may end without its
// end-of-bitmap code, or with zeros (end-of-line codes) after it; the image size in the header
// may be too small (or 0), so the stream is read up to the end of the file. What it does not
// forgive: moving or writing above the top row, or moving past the right edge, is Corrupt; a
// stream that ends before its last row is Truncated.
//
// Not inlined into the open, where its loop's state would not all fit in registers.
[[gnu::noinline]] PictureError DecodeRle(BmpInput& input, const Format& f, std::uint8_t* plane) {
    const bool rle4 = f.compression == kBiRle4;
    const std::int64_t width = f.width;
    const std::int64_t height = f.height;
    const std::uint64_t stride = PlaneStride(f);
    // Row y from the bottom, or null once past the top.
    const auto rowAt = [=](std::int64_t y) {
        return y < height ? plane + static_cast<std::uint64_t>(height - 1 - y) * stride : nullptr;
    };

    // The decoder's place in the stream lives in locals that no write of a pixel can alias:
    // the bytes read and not yet decoded, [at, end).
    StreamReader in(input, f.pixelOffset, input.size());
    const std::uint8_t* at = nullptr;
    const std::uint8_t* end = nullptr;
    const auto refill = [&] {
        const std::span<const std::uint8_t> more = in.next();
        at = more.data();
        end = at + more.size();
        return !more.empty();
    };
    // The next byte, or -1 at the end of the stream or after a failed read.
    const auto next = [&]() -> int { return at < end || refill() ? *at++ : -1; };
    // The next `count` bytes copied to `out`, or skipped when `out` is null.
    const auto copy = [&](std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at == end && !refill()) return false;
            const std::size_t n = std::min(count, static_cast<std::size_t>(end - at));
            if (out) {
                std::memcpy(out, at, n);
                out += n;
            }
            at += n;
            count -= n;
        }
        return true;
    };

    // A run of `n` pixels of `b` at x of `row`: of RLE4, the two indices of `b` in turn.
    // Eight indices of a run of each value `b` of its code: of RLE4, its two indices in turn.
    std::array<std::uint64_t, 256> runs;
    for (unsigned b = 0; b < runs.size(); ++b) {
        const unsigned first = rle4 ? b >> 4 : b;
        const unsigned second = rle4 ? b & 0x0F : b;
        const unsigned pair =
            std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second;
        runs[b] = pair * std::uint64_t{0x0001000100010001};
    }
    const auto run = [&runs](std::uint8_t* at, std::int64_t n, unsigned b) {
        const std::uint64_t eight = runs[b];
        std::memcpy(at, &eight, 8);
        std::memcpy(at + 8, &eight, 8);
        for (std::int64_t i = 16; i < n; i += 8) std::memcpy(at + i, &eight, 8);
    };
    const auto clearAhead = [](std::uint8_t* at) {
        constexpr std::uint64_t kZero = 0;
        std::memcpy(at, &kZero, 8);
        std::memcpy(at + 8, &kZero, 8);
    };

    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint8_t* row = rowAt(0);
    for (;;) {
        // Runs, by far the most common codes, in a loop of their own.
        if (row) {
            while (end - at >= 2 && at[0] > 0) {
                const std::int64_t n = std::min<std::int64_t>(at[0], width - x);
                run(row + x, n, at[1]);
                x += n;
                at += 2;
            }
        }
        int a = 0;
        int b = 0;
        if (end - at >= 2) {
            a = at[0];
            b = at[1];
            at += 2;
        } else if ((a = next()) < 0 || (b = next()) < 0) {
            return EndOfRleStream(in.error(), x, y, width, height);
        }
        if (a > 0) {  // a run that straddles two chunks of the stream
            if (!row) return PictureError::Corrupt;
            const std::int64_t n = std::min<std::int64_t>(a, width - x);
            run(row + x, n, b);
            x += n;
            continue;
        }
        if (b == 0) {  // end of line; past the top row only zero padding, which changes nothing
            if (row) clearAhead(row + x);
            x = 0;
            if (y < height) row = rowAt(++y);
        } else if (b == 1) {  // end of bitmap
            if (row) clearAhead(row + x);
            return PictureError::None;
        } else if (b == 2) {  // delta: move right and up
            const int dx = next();
            const int dy = dx < 0 ? -1 : next();
            if (dy < 0) return EndOfRleStream(in.error(), x, y, width, height);
            if (row) clearAhead(row + x);
            x += dx;
            y += dy;
            if (x > width || y > height) return PictureError::Corrupt;
            row = rowAt(y);
        } else {  // absolute mode: `b` literal pixels, padded to a 16-bit boundary
            if (!row) return PictureError::Corrupt;
            const int bytes = rle4 ? (b + 1) / 2 : b;
            bool read = true;
            if (!rle4) {  // as they are, up to the right edge
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(b, width - x));
                read = copy(row + x, n);
                if (read) x += static_cast<std::int64_t>(n);
                read = read && copy(nullptr, b - n + (bytes & 1));
            } else {
                for (int i = 0; read && i < bytes; ++i) {
                    const int v = next();
                    read = v >= 0;
                    if (read && x < width) row[x++] = static_cast<std::uint8_t>(v >> 4);
                    if (read && 2 * i + 1 < b && x < width) row[x++] = v & 0x0F;
                }
                read = read && ((bytes & 1) == 0 || next() >= 0);
            }
            if (!read) return EndOfRleStream(in.error(), x, y, width, height);
        }
    }
}

// Readahead for the pixel rows. The kernel reads ahead of a file read front to back, but not of
// one read back to front (a bottom-up file, handed out top row first) nor of bands read at once
// through one file, so each block would wait for the disk. Instead, each read first asks for
// the chunks it touches and the next kAheadChunks after them in reading order, nearest first;
// every chunk is asked for once, whichever reader gets there first. What is asked for lands in
// the kernel's page cache, not in our memory.
class Readahead {
  public:
    // The pixel rows lie in [begin, end) and are read from `end` down when `backwards`.
    Readahead(BmpInput& input, std::uint64_t begin, std::uint64_t end, bool backwards)
        : input_(input),
          begin_(begin),
          end_(end),
          backwards_(backwards),
          chunks_((end - begin + kAheadChunkBytes - 1) / kAheadChunkBytes),
          asked_(new std::atomic<bool>[chunks_]()) {}

    // A reader is about to read `count` bytes at `offset`. Safe on several threads at once.
    void reading(std::uint64_t offset, std::uint64_t count) {
        if (count == 0 || offset < begin_ || offset + count > end_) return;
        std::uint64_t first = chunkOf(offset);
        std::uint64_t last = chunkOf(offset + count - 1);
        if (first > last) std::swap(first, last);
        last = std::min(chunks_ - 1, last + kAheadChunks);
        for (std::uint64_t k = first; k <= last; ++k) {
            if (asked_[k].load(std::memory_order_relaxed) ||
                asked_[k].exchange(true, std::memory_order_relaxed)) {
                continue;
            }
            if (backwards_) {
                const std::uint64_t top = end_ - k * kAheadChunkBytes;
                const std::uint64_t bottom =
                    std::max(begin_, top - std::min(top, kAheadChunkBytes));
                input_.willNeed(bottom, top - bottom);
            } else {
                const std::uint64_t bottom = begin_ + k * kAheadChunkBytes;
                input_.willNeed(bottom, std::min(kAheadChunkBytes, end_ - bottom));
            }
        }
    }

  private:
    // The chunk of the byte at `offset`, counted in reading order.
    std::uint64_t chunkOf(std::uint64_t offset) const {
        return (backwards_ ? end_ - 1 - offset : offset - begin_) / kAheadChunkBytes;
    }

    BmpInput& input_;
    const std::uint64_t begin_;
    const std::uint64_t end_;
    const bool backwards_;
    const std::uint64_t chunks_;
    const std::unique_ptr<std::atomic<bool>[]> asked_;
};

// Every 16-bit value as the pixel it stands for, through the masks and over white when there is
// alpha.
std::vector<Bgrx> Table16(const Format& f) {
    std::vector<Bgrx> table(std::size_t{1} << 16);
    const auto& [r, g, b, a] = f.channels;
    for (std::uint32_t value = 0; value < table.size(); ++value) {
        Bgrx& pixel = table[value];
        pixel = {b.get(value), g.get(value), r.get(value), 0};
        if (!f.alpha) continue;
        const std::uint8_t alpha = a.get(value);
        for (int c = 0; c < 3; ++c) pixel[c] = OverWhite(pixel[c], alpha);
    }
    return table;
}

class BmpSource final : public PictureSource {
  public:
    BmpSource(std::unique_ptr<BmpInput> input, Format format, PictureInfo info, Plane plane)
        : input_(std::move(input)),
          f_(std::move(format)),
          info_(std::move(info)),
          plane_(std::move(plane)) {
        info_.pixelFormat = f_.layout == Layout::Bgr24 ? PixelFormat::Bgr : PixelFormat::Bgrx;
        rowBytes_ = info_.rowBytes();
        fileRowBytes_ = static_cast<std::size_t>(
            (static_cast<std::uint64_t>(f_.width) * f_.bitsPerPixel + 7) / 8);
    }

    // Allocates what reading needs; false when memory runs out.
    bool prepare() {
        if (f_.layout == Layout::Rle) return true;
        try {
            input_->readingOnce(f_.topDown);
            readahead_ = std::make_unique<Readahead>(
                *input_, f_.pixelOffset,
                f_.pixelOffset + f_.stride * static_cast<std::uint64_t>(f_.height), !f_.topDown);
            if (f_.layout == Layout::Masked16) table16_ = Table16(f_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    const PictureInfo& info() const override { return info_; }
    PictureError error() const override { return error_.load(std::memory_order_acquire); }

    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override {
        if (!readRowsAt(static_cast<int>(next_), rows, count, stride)) return false;
        next_ += count;
        return true;
    }

    // Safe on several threads at once: each call reads into the caller's rows, and the input
    // reads with positioned reads.
    bool canReadRowsAt() const override { return true; }
    bool readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) override {
        if (error() != PictureError::None) return false;  // the picture failed already
        if (firstRow < 0 || count < 0 || count > f_.height - firstRow ||
            (count > 0 && stride < rowBytes_)) {
            return fail(PictureError::ReadFailed);  // asked for rows that are not there
        }
        const PictureError e = read(firstRow, count, rows, stride);
        return e == PictureError::None || fail(e);
    }

  private:
    // Records the first failure; later ones are dropped. Returns false.
    bool fail(PictureError e) {
        PictureError none = PictureError::None;
        error_.compare_exchange_strong(none, e, std::memory_order_acq_rel);
        return false;
    }

    std::uint64_t fileRowOffset(std::uint64_t fileRow) const {
        return f_.pixelOffset + fileRow * f_.stride;
    }

    // Reads picture rows first .. first + n - 1 into `rows`. The rows of a file lie together,
    // in reverse order when bottom-up: a few at a time they are read with one read, each file
    // row straight into the end of the row it becomes (the padding that ends it into a scrap),
    // and turned into the encoder's pixels there.
    PictureError read(std::int64_t first, int n, std::uint8_t* rows, std::size_t stride) const {
        if (f_.layout == Layout::Rle) {
            for (int k = 0; k < n; ++k) {
                const std::uint8_t* indices =
                    plane_.get() + static_cast<std::uint64_t>(first + k) * PlaneStride(f_);
                ExpandIndices(indices, 8, static_cast<std::size_t>(f_.width), f_.palette.data(),
                              rows + static_cast<std::size_t>(k) * stride);
            }
            return PictureError::None;
        }
        const std::size_t place = rowBytes_ - fileRowBytes_;
        const std::size_t padding = static_cast<std::size_t>(f_.stride) - fileRowBytes_;
        std::uint8_t scrap[4];
        ReadPart parts[2 * kRowsPerRead];
        for (int done = 0; done < n; done += kRowsPerRead) {
            const int m = std::min(kRowsPerRead, n - done);
            std::uint8_t* const chunk = rows + static_cast<std::size_t>(done) * stride;
            std::size_t count = 0;
            for (int j = 0; j < m; ++j) {  // in the file's order
                const int k = f_.topDown ? j : m - 1 - j;
                parts[count++] = {chunk + static_cast<std::size_t>(k) * stride + place,
                                  fileRowBytes_};
                if (padding > 0 && j + 1 < m) parts[count++] = {scrap, padding};
            }
            const std::int64_t top = first + done;
            const std::uint64_t offset =
                fileRowOffset(static_cast<std::uint64_t>(f_.topDown ? top : f_.height - top - m));
            readahead_->reading(offset, (m - 1) * f_.stride + fileRowBytes_);
            const PictureError e = input_->readParts(offset, {parts, count});
            if (e != PictureError::None) return e;
            for (int k = 0; k < m; ++k) convertRow(chunk + static_cast<std::size_t>(k) * stride);
        }
        return PictureError::None;
    }

    // Turns a file row read into the end of `row` into the encoder's pixels.
    void convertRow(std::uint8_t* row) const {
        const std::uint8_t* stored = row + rowBytes_ - fileRowBytes_;
        const auto width = static_cast<std::size_t>(f_.width);
        switch (f_.layout) {
            case Layout::Bgr24:
            case Layout::Bgrx32:
            case Layout::Rle:
                break;
            case Layout::Bgra32:
                CompositeOverWhite(row, width);
                break;
            case Layout::Indexed:
                ExpandIndices(stored, f_.bitsPerPixel, width, f_.palette.data(), row);
                break;
            case Layout::Masked16:
                ExpandThroughTable(stored, width, table16_.data(), row);
                break;
            case Layout::Masked32: {
                // Any other masks: each pixel to blue, green, red and alpha where it lies.
                const auto& [r, g, b, a] = f_.channels;
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint32_t pixel = U32(row + 4 * x);
                    const Bgrx out = {b.get(pixel), g.get(pixel), r.get(pixel),
                                      f_.alpha ? a.get(pixel) : std::uint8_t{255}};
                    std::memcpy(row + 4 * x, out.data(), 4);
                }
                if (f_.alpha) CompositeOverWhite(row, width);
                break;
            }
        }
    }

    std::unique_ptr<BmpInput> input_;
    Format f_;
    PictureInfo info_;
    Plane plane_;                           // RLE files
    std::unique_ptr<Readahead> readahead_;  // uncompressed files
    std::vector<Bgrx> table16_;             // 16-bit files
    std::size_t rowBytes_ = 0;              // a row handed out
    std::size_t fileRowBytes_ = 0;          // a row in the file, without its padding
    std::int64_t next_ = 0;                 // the next picture row readRows hands out
    std::atomic<PictureError> error_{PictureError::None};
};

// Fills in the red, green, blue and alpha channels. Corrupt when masks overlap, are not
// contiguous or have bits beyond the pixel.
PictureError SetChannels(Format& f, const std::array<std::uint32_t, 4>& masks) {
    std::uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t m = masks[i];
        if ((std::uint64_t{m} >> f.bitsPerPixel) != 0) return PictureError::Corrupt;
        if ((seen & m) != 0) return PictureError::Corrupt;
        seen |= m;
        if (!f.channels[i].set(m)) return PictureError::Corrupt;
    }
    return PictureError::None;
}

// True when some pixel has a non-zero alpha. Reads the pixel rows once, in blocks, and stops at
// the first such pixel.
PictureError ScanForAlpha(BmpInput& input, const Format& f, std::uint64_t blockRows,
                          std::vector<std::uint8_t>& block, bool& found) {
    found = false;
    const std::uint32_t mask = f.channels[3].mask;
    const int step = f.bitsPerPixel / 8;
    for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(f.height); row += blockRows) {
        const std::uint64_t n = std::min<std::uint64_t>(blockRows, f.height - row);
        const PictureError e = input.readAt(f.pixelOffset + row * f.stride, block.data(),
                                            static_cast<std::size_t>(n * f.stride));
        if (e != PictureError::None) return e;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint8_t* p = block.data() + k * f.stride;
            for (std::int64_t x = 0; x < f.width; ++x, p += step) {
                const std::uint32_t pixel = step == 4 ? U32(p) : U16(p);
                if ((pixel & mask) != 0) {
                    found = true;
                    return PictureError::None;
                }
            }
        }
    }
    return PictureError::None;
}

// What the file header and the info header say, before it is checked. Fields a header leaves
// out stay zero.
struct Header {
    std::uint64_t pixelOffset = 0;
    std::uint32_t size = 0;  // of the info header
    bool core = false;       // BITMAPCOREHEADER: 16-bit sizes, 3-byte palette entries
    bool os2 = false;        // OS/2 2.x
    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::int32_t xPixelsPerMetre = 0;
    std::int32_t yPixelsPerMetre = 0;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint32_t colorSpace = 0;
    std::uint32_t profileOffset = 0;  // from the start of the info header
    std::uint32_t profileBytes = 0;
};

// The signature and the 14-byte file header: where the pixels are and how long the info header
// is. Unsupported for a header size this reader does not know.
PictureError ReadFileHeader(BmpInput& in, Header& h) {
    std::uint8_t head[kFileHeaderBytes + 4];
    if (in.size() < 2) return PictureError::Unsupported;
    if (PictureError e = in.readAt(0, head, 2); e != PictureError::None) return e;
    if (!IsBmpSignature(reinterpret_cast<const char*>(head), 2)) return PictureError::Unsupported;
    if (PictureError e = in.readAt(0, head, sizeof head); e != PictureError::None) return e;
    h.pixelOffset = U32(head + 10);
    h.size = U32(head + 14);
    const std::uint32_t hb = h.size;
    h.core = hb == kCoreHeaderBytes;
    h.os2 = hb == kOs2ShortHeaderBytes || hb == kOs2HeaderBytes;
    const bool info = hb == kInfoHeaderBytes || hb == kV2HeaderBytes || hb == kV3HeaderBytes ||
                      hb == kV4HeaderBytes || hb == kV5HeaderBytes;
    if (hb < kCoreHeaderBytes) return PictureError::Corrupt;
    if (!h.core && !h.os2 && !info) return PictureError::Unsupported;
    return PictureError::None;
}

// The info header, read whole, into `h`.
PictureError ReadInfoHeader(BmpInput& in, Header& h) {
    std::array<std::uint8_t, kV5HeaderBytes> b{};
    if (PictureError e = in.readAt(kFileHeaderBytes, b.data(), h.size); e != PictureError::None) {
        return e;
    }
    const std::uint8_t* p = b.data();
    if (h.core) {
        h.width = U16(p + 4);  // unsigned in this header
        h.height = U16(p + 6);
        h.planes = U16(p + 8);
        h.bitsPerPixel = U16(p + 10);
        return PictureError::None;
    }
    h.width = I32(p + 4);
    h.height = I32(p + 8);
    h.planes = U16(p + 12);
    h.bitsPerPixel = U16(p + 14);
    h.compression = U32(p + 16);
    // The image size at 20 is not used: writers leave it 0 or get it wrong.
    h.xPixelsPerMetre = I32(p + 24);
    h.yPixelsPerMetre = I32(p + 28);
    h.colorsUsed = U32(p + 32);
    if (h.os2) return PictureError::None;  // the rest of an OS/2 header means other things
    if (h.size >= kV2HeaderBytes) h.masks = {U32(p + 40), U32(p + 44), U32(p + 48), 0};
    if (h.size >= kV3HeaderBytes) h.masks[3] = U32(p + 52);
    if (h.size >= kV4HeaderBytes) h.colorSpace = U32(p + 56);
    if (h.size >= kV5HeaderBytes) {
        h.profileOffset = U32(p + 112);
        h.profileBytes = U32(p + 116);
    }
    return PictureError::None;
}

// Compression: what we decode, what we leave to other readers, what cannot be.
PictureError CheckCompression(const Header& h) {
    switch (h.compression) {
        case kBiRgb:
        case kBiRle8:
        case kBiRle4:
            return PictureError::None;
        case kBiBitfields:  // Huffman 1D in OS/2 files
            return h.os2 ? PictureError::Unsupported : PictureError::None;
        case kBiAlphaBitfields:
            return h.os2 ? PictureError::Corrupt : PictureError::None;
        case kBiJpeg:  // RLE24 in OS/2 files
        case kBiPng:
        case kBiCmyk:
        case kBiCmykRle8:
        case kBiCmykRle4:
        default:
            return PictureError::Unsupported;
    }
}

// Dimensions, bit depth and which depths go with which compression, then the limits. Fills in
// the size of `f`.
PictureError CheckGeometry(const Header& h, const BmpLimits& limits, Format& f) {
    f.headerBytes = h.size;
    f.compression = h.compression;
    f.bitsPerPixel = h.bitsPerPixel;
    f.pixelOffset = h.pixelOffset;
    f.width = h.width;
    f.height = h.height;

    // The width is at most 0x7FFFFFFF; a negative height marks a top-down file. A bitmap has
    // one plane.
    if (f.width <= 0 || f.height == 0 || f.height == INT32_MIN) return PictureError::Corrupt;
    if (h.planes != 1) return PictureError::Corrupt;
    if (f.height < 0) {
        f.topDown = true;
        f.height = -f.height;
    }

    switch (f.bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        case 2:
        case 64:  // valid in some writers' eyes, not decoded here
            return PictureError::Unsupported;
        default:
            return PictureError::Corrupt;
    }
    if (f.compression == kBiRle8 && f.bitsPerPixel != 8) return PictureError::Corrupt;
    if (f.compression == kBiRle4 && f.bitsPerPixel != 4) return PictureError::Corrupt;
    if (f.rle() && f.topDown) return PictureError::Corrupt;
    if (f.bitfields() && f.bitsPerPixel != 16 && f.bitsPerPixel != 32) {
        return PictureError::Corrupt;
    }

    // In 64 bits: width and height are below 2^31 and the bit depth at most 32, so no product
    // below can overflow.
    const std::uint64_t width = static_cast<std::uint64_t>(f.width);
    const std::uint64_t height = static_cast<std::uint64_t>(f.height);
    f.stride = (width * static_cast<std::uint64_t>(f.bitsPerPixel) + 31) / 32 * 4;
    if (f.width > limits.maxWidth || f.height > limits.maxHeight ||
        width * height > limits.maxPixels || width * 4 > limits.maxRowBytes ||
        f.stride > limits.maxRowBytes || (f.rle() && width * height > limits.maxRlePlaneBytes)) {
        return PictureError::TooLarge;
    }
    return PictureError::None;
}

// Bit masks stored after a 40-byte header, then where the pixels begin against where the
// headers end and the file ends. `headersEnd` comes back past the masks.
PictureError ReadBitMasks(BmpInput& in, Header& h, const Format& f, std::uint64_t& headersEnd) {
    headersEnd = kFileHeaderBytes + h.size;
    if (f.bitfields() && h.size == kInfoHeaderBytes) {
        const std::uint32_t count = f.compression == kBiAlphaBitfields ? 4 : 3;
        std::uint8_t raw[16];
        if (PictureError e = in.readAt(headersEnd, raw, count * 4); e != PictureError::None) {
            return e;
        }
        for (std::uint32_t i = 0; i < count; ++i) h.masks[i] = U32(raw + 4 * i);
        headersEnd += count * 4;
    }
    return PictureError::None;
}

// A palette whose declared entries cannot lie between the headers and the pixels (which also
// catches one that runs past the end of the file) is Corrupt, whatever the bit depth. More
// entries than the bit depth needs are allowed where they fit.
PictureError CheckPaletteRoom(const Header& h, const Format& f, std::uint64_t headersEnd) {
    const std::uint64_t entryBytes = h.core ? 3 : 4;
    const std::uint64_t declared = std::uint64_t{h.colorsUsed} * entryBytes;
    if (f.pixelOffset < headersEnd || declared > f.pixelOffset - headersEnd) {
        return PictureError::Corrupt;
    }
    return PictureError::None;
}

// Where the pixels begin: after the headers, and (uncompressed) with all rows before the end.
PictureError CheckPixelOffset(const BmpInput& in, const Format& f, std::uint64_t headersEnd) {
    if (f.pixelOffset < headersEnd) return PictureError::Corrupt;
    if (f.pixelOffset > in.size()) return PictureError::Truncated;
    if (!f.rle() && f.pixelOffset + f.stride * static_cast<std::uint64_t>(f.height) > in.size()) {
        return PictureError::Truncated;
    }
    return PictureError::None;
}

// The palette: as many entries as the header says or the bit depth allows, whichever is fewer.
// A header that does not say (colours used 0, or a core header) gets the entries that fit
// before the pixels, up to what the bit depth allows. Entries beyond the palette stay black.
PictureError ReadPalette(BmpInput& in, const Header& h, std::uint64_t headersEnd, Format& f) {
    const std::uint64_t entryBytes = h.core ? 3 : 4;
    std::uint64_t count = std::uint64_t{1} << f.bitsPerPixel;
    if (h.colorsUsed != 0) count = std::min<std::uint64_t>(count, h.colorsUsed);
    count = std::min(count, (f.pixelOffset - headersEnd) / entryBytes);
    if (count == 0) return PictureError::Corrupt;
    std::uint8_t raw[256 * 4];
    if (PictureError e = in.readAt(headersEnd, raw, count * entryBytes); e != PictureError::None) {
        return e;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        std::memcpy(f.palette[i].data(), raw + i * entryBytes, 3);
    }
    return PictureError::None;
}

// How rows of 16 and 32 bits become BGR: the masks given, or the default 5-5-5 / 8-8-8.
// Without bit fields an alpha mask from a V3 or later header still counts if it does not
// collide.
PictureError SetMaskLayout(const Header& h, Format& f) {
    const bool sixteen = f.bitsPerPixel == 16;
    const std::array<std::uint32_t, 4> defaults =
        sixteen ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                : std::array<std::uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0};
    std::array<std::uint32_t, 4> use = h.masks;
    if (!f.bitfields() || (use[0] == 0 && use[1] == 0 && use[2] == 0)) {
        const std::uint32_t alpha = use[3];
        use = defaults;
        const std::uint32_t colours = defaults[0] | defaults[1] | defaults[2];
        const bool fits = sixteen ? alpha <= 0xFFFF : true;
        if (fits && (alpha & colours) == 0) use[3] = alpha;
    }
    if (PictureError e = SetChannels(f, use); e != PictureError::None) return e;
    f.layout = sixteen ? Layout::Masked16 : Layout::Masked32;
    if (!sixteen && use[0] == defaults[0] && use[1] == defaults[1] && use[2] == defaults[2] &&
        use[3] == 0) {
        f.layout = Layout::Bgrx32;
    }
    return PictureError::None;
}

// The pixel layout, with the palette or the masks it needs.
PictureError SetPixelLayout(BmpInput& in, const Header& h, std::uint64_t headersEnd, Format& f) {
    if (f.bitsPerPixel <= 8) {
        f.layout = f.rle() ? Layout::Rle : Layout::Indexed;
        return ReadPalette(in, h, headersEnd, f);
    }
    if (f.bitsPerPixel == 24) {
        f.layout = Layout::Bgr24;
        return PictureError::None;
    }
    return SetMaskLayout(h, f);
}

// An embedded ICC profile (V5): its offset counts from the start of the info header.
PictureError ReadIccProfile(BmpInput& in, const Header& h, const BmpLimits& limits,
                            QByteArray& profile) {
    if (h.size != kV5HeaderBytes || h.colorSpace != kProfileEmbedded || h.profileBytes == 0) {
        return PictureError::None;
    }
    const std::uint64_t offset = kFileHeaderBytes + std::uint64_t{h.profileOffset};
    const std::uint64_t bytes = h.profileBytes;
    if (bytes > limits.maxIccBytes) return PictureError::None;  // dropped; the pixels still count
    if (offset > in.size() || bytes > in.size() - offset) return PictureError::Truncated;
    profile.resize(static_cast<qsizetype>(bytes));
    return in.readAt(offset, profile.data(), bytes);
}

// Rows per read block: about kBlockBytes, at least one row, at most the picture.
std::uint64_t BlockRows(const Format& f) {
    return std::clamp<std::uint64_t>(kBlockBytes / std::max<std::uint64_t>(f.stride, 1), 1,
                                     static_cast<std::uint64_t>(f.height));
}

// An alpha channel counts only when some pixel's alpha is not zero. Without one, the default
// 8-8-8 layout of 32 bits is copied as it is.
PictureError ScanAlpha(BmpInput& in, Format& f) {
    if (f.channels[3].bits == 0) return PictureError::None;
    const std::uint64_t blockRows = BlockRows(f);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockRows * f.stride));
    bool found = false;
    if (PictureError e = ScanForAlpha(in, f, blockRows, block, found); e != PictureError::None) {
        return e;
    }
    f.alpha = found;
    if (f.layout == Layout::Masked32 && f.channels[0].mask == 0xFF0000 &&
        f.channels[1].mask == 0xFF00 && f.channels[2].mask == 0xFF) {
        if (!found) {
            f.layout = Layout::Bgrx32;
        } else if (f.channels[3].mask == 0xFF000000) {
            f.layout = Layout::Bgra32;
        }
    }
    return PictureError::None;
}

// RLE files: the whole picture decoded into one palette index per pixel.
PictureError DecodeRlePlane(BmpInput& in, const Format& f, Plane& plane) {
    if (!f.rle()) return PictureError::None;
    const std::uint64_t bytes = PlaneStride(f) * static_cast<std::uint64_t>(f.height);
    plane.reset(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
    if (!plane) return PictureError::OutOfMemory;
    in.readingOnce(true);
    return DecodeRle(in, f, plane.get());
}

// Parses and checks the headers, reads the palette, masks and profile, scans for alpha and
// decodes an RLE plane: everything the source needs before its first row.
PictureError ReadFormat(BmpInput& in, const BmpLimits& limits, Format& f, PictureInfo& info,
                        Plane& plane) {
    Header h;
    std::uint64_t headersEnd = 0;
    PictureError e = ReadFileHeader(in, h);
    if (e == PictureError::None) e = ReadInfoHeader(in, h);
    if (e == PictureError::None) e = CheckCompression(h);
    if (e == PictureError::None) e = CheckGeometry(h, limits, f);
    if (e == PictureError::None) e = ReadBitMasks(in, h, f, headersEnd);
    if (e == PictureError::None) e = CheckPaletteRoom(h, f, headersEnd);
    if (e == PictureError::None) e = CheckPixelOffset(in, f, headersEnd);
    if (e == PictureError::None) e = SetPixelLayout(in, h, headersEnd, f);
    if (e != PictureError::None) return e;

    info.width = static_cast<int>(f.width);
    info.height = static_cast<int>(f.height);
    info.xPixelsPerMetre = std::max(0, h.xPixelsPerMetre);
    info.yPixelsPerMetre = std::max(0, h.yPixelsPerMetre);
    e = ReadIccProfile(in, h, limits, info.iccProfile);
    if (e == PictureError::None) e = ScanAlpha(in, f);
    if (e == PictureError::None) e = DecodeRlePlane(in, f, plane);
    return e;
}

std::unique_ptr<PictureSource> Open(std::unique_ptr<BmpInput> input, PictureError& error,
                                    const BmpLimits& limits) {
    Format f;
    PictureInfo info;
    Plane plane;
    error = ReadFormat(*input, limits, f, info, plane);
    if (error != PictureError::None) return nullptr;
    auto source = std::make_unique<BmpSource>(std::move(input), std::move(f), std::move(info),
                                              std::move(plane));
    if (!source->prepare()) {
        error = PictureError::OutOfMemory;
        return nullptr;
    }
    return source;
}

}  // namespace

bool IsBmpSignature(const char* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::unique_ptr<PictureSource> OpenBmp(std::unique_ptr<BmpInput> input, PictureError& error,
                                       const BmpLimits& limits) {
    if (!input) {
        error = PictureError::ReadFailed;
        return nullptr;
    }
    try {
        return Open(std::move(input), error, limits);
    } catch (const std::bad_alloc&) {
        error = PictureError::OutOfMemory;
        return nullptr;
    }
}

std::unique_ptr<PictureSource> OpenBmp(const QString& path, PictureError& error,
                                       const BmpLimits& limits) {
    std::unique_ptr<BmpInput> input = OpenBmpFileInput(path, error);
    if (!input) return nullptr;
    return OpenBmp(std::move(input), error, limits);
}

std::unique_ptr<PictureSource> OpenBmp(const QString& path, PictureError& error) {
    return OpenBmp(path, error, BmpLimits{});
}

}  // namespace fw
