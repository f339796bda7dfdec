#include "convert/bmpreader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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
    Rle,       // RLE4 / RLE8: the codes of the rows read, from where the open noted they begin
};

using Palette = std::array<Bgrx, 256>;  // unset entries black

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

// RLE4 / RLE8 streams are codes of two bytes: a run (a count, then the index it repeats, or of
// RLE4 the two indices it alternates), or a zero and what follows: an end of line, the end of
// the bitmap, a delta (two more bytes: how far to move right and up) or literal pixels (3 to
// 255 of them, padded to a 16-bit boundary). The longest code: 255 literal bytes and a byte of
// padding.
constexpr std::ptrdiff_t kLongestRleCode = 2 + 255 + 1;

// A place in an RLE stream: the offset of its next code in the file, and where that code
// writes (x, and y counted from the bottom row).
struct RleState {
    std::uint64_t offset = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Reads the bytes [begin, end) of the input front to back, a chunk at a time, into a buffer that
// keeps the bytes not yet decoded, so that a whole code always lies in memory at once.
class RleWindow {
  public:
    RleWindow(BmpInput& input, std::uint64_t begin, std::uint64_t end)
        : input_(input),
          next_(begin),
          end_(end),
          capacity_(
              static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunkBytes, end - begin)) +
              kLongestRleCode),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)),
          bufferOffset_(begin) {}

    // Where the bytes to decode begin before the first refill.
    const std::uint8_t* start() const { return buffer_.get(); }

    // The bytes not yet decoded, `rest`, followed by as many of the next as fit: at least a
    // whole code unless the stream ends first. Only `rest` at the end of the stream, or after a
    // failed read.
    std::span<const std::uint8_t> refill(std::span<const std::uint8_t> rest) {
        if (next_ >= end_) return rest;
        if (!rest.empty()) std::memmove(buffer_.get(), rest.data(), rest.size());
        bufferOffset_ = next_ - rest.size();
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(capacity_ - rest.size(), end_ - next_));
        error_ = input_.readAt(next_, buffer_.get() + rest.size(), n);
        if (error_ != PictureError::None) {
            next_ = end_;
            return {buffer_.get(), rest.size()};
        }
        next_ += n;
        return {buffer_.get(), rest.size() + n};
    }

    // Why no more bytes come: Truncated at the end of the stream, or why a read failed.
    PictureError whyEnded() const {
        return error_ == PictureError::None ? PictureError::Truncated : error_;
    }

    // The file offset of a byte of the buffer.
    std::uint64_t offsetOf(const std::uint8_t* at) const {
        return bufferOffset_ + static_cast<std::uint64_t>(at - buffer_.get());
    }

  private:
    BmpInput& input_;
    std::uint64_t next_;
    const std::uint64_t end_;
    const std::size_t capacity_;
    const std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t bufferOffset_;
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

// The rest of an RLE stream, from `at`, once the position has left the top row at x: only zero
// padding (ends of line), deltas along the row and the end of the bitmap may follow.
PictureError WalkPastTheTop(RleWindow& in, const std::uint8_t* at, const std::uint8_t* end,
                            std::int64_t x, std::int64_t width) {
    for (;;) {
        if (end - at < 4) {
            const std::span<const std::uint8_t> bytes =
                in.refill({at, static_cast<std::size_t>(end - at)});
            at = bytes.data();
            end = at + bytes.size();
        }
        const std::ptrdiff_t left = end - at;
        if (left < 2 || (at[0] == 0 && at[1] == 2 && left < 4)) {
            return in.whyEnded() == PictureError::Truncated ? PictureError::None : in.whyEnded();
        }
        if (at[0] > 0) return PictureError::Corrupt;  // a run above the top row
        if (at[1] == 1) return PictureError::None;    // end of bitmap
        if (at[1] == 0) {                             // end of line
            x = 0;
            at += 2;
            continue;
        }
        if (at[1] != 2) return PictureError::Corrupt;  // literal pixels above the top row
        x += at[2];
        if (at[3] > 0 || x > width) return PictureError::Corrupt;
        at += 4;
    }
}

// Walks the codes of an RLE4 / RLE8 stream from `start` and tells `sink` what they do, until
// the position leaves row `lastRow` (from the bottom; the whole stream when that is the height),
// the bitmap or the stream ends, or a code is wrong. The position only moves forward: right along a
// row and up the picture, so the work is bounded by the stream's length plus the picture's size.
//
// What writers get wrong and the walk forgives: a run or literal stretch that passes the right
// edge is cut there and the position stays at the edge, so that a delta or end of line after
// it still means what it says; a stream that has written every row may end without its
// end-of-bitmap code, or with zeros (end-of-line codes) after it; the image size in the header
// may be too small (or 0), so the stream goes on to the end of the file. What it does not
// forgive: moving or writing above the top row, or moving past the right edge, is Corrupt; a
// stream that ends before its last row is Truncated.
//
// The sink hears of:
//   run(x, n, room, code)  n pixels of a run's index byte at x of the position's row, with
//                      `room` pixels from x to the right edge;
//   literal(x, n, p)   n pixels at x whose indices are the literal bytes at p;
//   moved(y, x, toY, toX, offset)  an end of line or a delta: the pixels it passes over keep
//                      index 0, and the next code, at `offset` in the file, writes at (toX, toY);
//   ended(y, x, offset)  the end of the bitmap, or of the stream (at `offset`): every pixel from
//                      the position on keeps index 0.
//
// The sink is a copy of the walk's own, and the walk is not inlined into its callers: so the
// loop's state (the sink's included) stays in registers, which no write of a pixel can alias.
template <class Sink>
[[gnu::noinline]] PictureError WalkRle(RleWindow& in, const Format& f, RleState start,
                                       std::int64_t lastRow, Sink sink) {
    const bool rle4 = f.compression == kBiRle4;
    const std::int64_t width = f.width;
    const std::int64_t height = f.height;
    std::int64_t x = start.x;
    std::int64_t y = start.y;
    // The bytes read and not yet walked.
    const std::uint8_t* at = in.start();
    const std::uint8_t* end = at;
    for (;;) {
        // Runs, by far the most common codes, in a loop of their own.
        while (end - at >= 2 && at[0] > 0) {
            const std::int64_t to = std::min<std::int64_t>(x + at[0], width);
            sink.run(x, to - x, width - x, at[1]);
            x = to;
            at += 2;
        }
        if (end - at < kLongestRleCode) {
            const std::span<const std::uint8_t> bytes =
                in.refill({at, static_cast<std::size_t>(end - at)});
            at = bytes.data();
            end = at + bytes.size();
        }
        const std::ptrdiff_t left = end - at;  // less than a whole code only at the stream's end
        if (left < 2) break;
        if (at[0] > 0) continue;  // a run among the bytes just read
        const int b = at[1];
        if (b == 1) {  // end of bitmap
            sink.ended(y, x, in.offsetOf(at + 2));
            return PictureError::None;
        } else if (b == 0 || b == 2) {  // end of line, or a delta: move right and up
            std::int64_t toX = 0;
            std::int64_t toY = y + 1;
            if (b == 2) {
                if (left < 4) break;
                toX = x + at[2];
                toY = y + at[3];
                if (toX > width || toY > height) return PictureError::Corrupt;
            }
            at += b == 2 ? 4 : 2;
            sink.moved(y, x, toY, toX, in.offsetOf(at));
            x = toX;
            y = toY;
            if (y > lastRow) return PictureError::None;
            if (y == height) return WalkPastTheTop(in, at, end, x, width);
        } else {  // literal pixels, padded to a 16-bit boundary
            const std::ptrdiff_t bytes = rle4 ? (b + 1) / 2 : b;
            const std::ptrdiff_t there = std::min(left - 2, bytes);  // short at the stream's end
            const std::int64_t n = std::min<std::int64_t>({b, width - x, rle4 ? 2 * there : there});
            sink.literal(x, n, at + 2);
            x += n;
            if (left < 2 + bytes + (bytes & 1)) break;
            at += 2 + bytes + (bytes & 1);
        }
    }
    // The stream ended, or a read failed.
    const PictureError e = EndOfRleStream(in.whyEnded(), x, y, width, height);
    if (e == PictureError::None) sink.ended(y, x, in.offsetOf(end));
    return e;
}

// For every row of an RLE picture, where its codes begin: the place where the position first
// reaches that row or a row above it. Entry `height` stands for above the top row; its offset
// is where the stream ends.
class RleRowStarts {
  public:
    explicit RleRowStarts(std::vector<RleState>& starts) : starts_(starts) {}

    void run(std::int64_t, std::int64_t, std::int64_t, unsigned) {}
    void literal(std::int64_t, std::int64_t, const std::uint8_t*) {}
    void moved(std::int64_t y, std::int64_t, std::int64_t toY, std::int64_t toX,
               std::uint64_t offset) {
        for (std::int64_t r = y + 1; r <= toY; ++r) starts_[r] = Place(offset, toX, toY);
    }
    void ended(std::int64_t y, std::int64_t, std::uint64_t offset) {
        const auto top = static_cast<std::int64_t>(starts_.size()) - 1;
        for (std::int64_t r = y + 1; r <= top; ++r) starts_[r] = Place(offset, 0, top);
    }

  private:
    static RleState Place(std::uint64_t offset, std::int64_t x, std::int64_t y) {
        return {offset, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }

    std::vector<RleState>& starts_;
};

// Four pixels as the encoder takes them.
using FourPixels = std::array<std::uint8_t, 16>;

// Four pixels of a run of each index byte: of RLE8 its palette entry four times, of RLE4 the
// entries of its two indices in turn. Byte 0 gives four pixels of index 0 either way.
std::vector<FourPixels> RunPixels(const Format& f) {
    const bool rle4 = f.compression == kBiRle4;
    std::vector<FourPixels> runs(256);
    for (unsigned b = 0; b < runs.size(); ++b) {
        const Bgrx& first = f.palette[rle4 ? b >> 4 : b];
        const Bgrx& second = f.palette[rle4 ? b & 0x0F : b];
        for (int k = 0; k < 4; ++k)
            std::memcpy(&runs[b][4 * k], (k % 2 ? second : first).data(), 4);
    }
    return runs;
}

// Pixels [from, to) of `row` set to the first of `four` pixels.
void FillPixels(std::uint8_t* row, std::int64_t from, std::int64_t to, const std::uint8_t* four) {
    std::int64_t x = from;
    for (; x + 4 <= to; x += 4) std::memcpy(row + 4 * x, four, 16);
    for (; x < to; ++x) std::memcpy(row + 4 * x, four, 4);
}

// Writes the pixels of the file rows `low` to `high` (from the bottom) of an RLE picture as the
// encoder takes them: BGRX rows `stride` bytes apart, the top one, `high`, first at `rows`.
class RleRowPixels {
  public:
    RleRowPixels(const Format& f, const FourPixels* runs, std::uint8_t* rows, std::size_t stride,
                 std::int64_t low, std::int64_t high)
        : width_(f.width),
          bitsPerPixel_(f.bitsPerPixel),
          palette_(f.palette.data()),
          runs_(runs),
          rows_(rows),
          stride_(stride),
          low_(low),
          high_(high) {}

    // Before a walk from `place`: the rows below it, and its own row up to its x, keep index 0.
    void startAt(const RleState& place) {
        for (std::int64_t r = low_; r < place.y && r <= high_; ++r) skip(rowAt(r), 0, width_);
        if (place.y <= high_) {
            row_ = rowAt(place.y);
            skip(row_, 0, place.x);
        }
    }

    // Runs are mostly a few pixels long, where a loop of single pixels costs more than the run,
    // and of lengths no processor predicts: they are written sixteen pixels a step while that
    // stays inside the row, so that nearly all take one step and no branch on their length.
    // That may leave up to fifteen pixels of no meaning past the position: later codes write
    // over them, or the pixels the stream passes over are set to index 0 when the position
    // leaves them behind.
    void run(std::int64_t x, std::int64_t n, std::int64_t room, unsigned code) const {
        std::uint8_t* out = row_ + 4 * x;
        const std::uint8_t* four = runs_[code].data();
        if (room - n >= 15) {
            FourPixels pixels;
            std::memcpy(pixels.data(), four, 16);
            std::int64_t i = 0;
            do {
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) std::memcpy(out + 4 * i + 16 * k, pixels.data(), 16);
            } while ((i += 16) < n);
        } else {
            for (std::int64_t i = 0; i < n; ++i) std::memcpy(out + 4 * i, four + 4 * (i % 2), 4);
        }
    }

    void literal(std::int64_t x, std::int64_t n, const std::uint8_t* indices) const {
        ExpandIndices(indices, bitsPerPixel_, static_cast<std::size_t>(n), palette_, row_ + 4 * x);
    }

    void moved(std::int64_t y, std::int64_t x, std::int64_t toY, std::int64_t toX, std::uint64_t) {
        if (toY == y) {
            skip(row_, x, toX);
            return;
        }
        skip(row_, x, width_);
        for (std::int64_t r = y + 1; r < toY && r <= high_; ++r) skip(rowAt(r), 0, width_);
        if (toY <= high_) {
            row_ = rowAt(toY);
            skip(row_, 0, toX);
        }
    }

    void ended(std::int64_t y, std::int64_t x, std::uint64_t) const {
        if (y > high_) return;
        skip(row_, x, width_);
        for (std::int64_t r = y + 1; r <= high_; ++r) skip(rowAt(r), 0, width_);
    }

  private:
    std::uint8_t* rowAt(std::int64_t y) const {
        return rows_ + static_cast<std::size_t>(high_ - y) * stride_;
    }

    // Pixels [from, to) of `row` take index 0.
    void skip(std::uint8_t* row, std::int64_t from, std::int64_t to) const {
        FillPixels(row, from, to, runs_[0].data());
    }

    const std::int64_t width_;
    const int bitsPerPixel_;
    const Bgrx* const palette_;
    const FourPixels* const runs_;
    std::uint8_t* const rows_;
    const std::size_t stride_;
    const std::int64_t low_;
    const std::int64_t high_;
    std::uint8_t* row_ = nullptr;  // the position's row
};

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
    BmpSource(std::unique_ptr<BmpInput> input, Format format, PictureInfo info,
              std::vector<RleState> rleRows)
        : input_(std::move(input)),
          f_(std::move(format)),
          info_(std::move(info)),
          rleRows_(std::move(rleRows)) {
        info_.pixelFormat = f_.layout == Layout::Bgr24 ? PixelFormat::Bgr : PixelFormat::Bgrx;
        rowBytes_ = info_.rowBytes();
        fileRowBytes_ = static_cast<std::size_t>(
            (static_cast<std::uint64_t>(f_.width) * f_.bitsPerPixel + 7) / 8);
    }

    // Allocates what reading needs; false when memory runs out.
    bool prepare() {
        try {
            if (f_.layout == Layout::Rle) {
                runPixels_ = RunPixels(f_);
                return true;
            }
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
        if (f_.layout == Layout::Rle) return readRle(first, n, rows, stride);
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

    // Reads picture rows first .. first + n - 1 of an RLE picture: the codes of their file rows,
    // walked from where the lowest of them begins to where the highest ends.
    PictureError readRle(std::int64_t first, int n, std::uint8_t* rows, std::size_t stride) const {
        if (n == 0) return PictureError::None;
        const std::int64_t high = f_.height - 1 - first;
        const std::int64_t low = high - n + 1;
        const RleState& start = rleRows_[static_cast<std::size_t>(low)];
        RleRowPixels pixels(f_, runPixels_.data(), rows, stride, low, high);
        pixels.startAt(start);
        if (start.y > high) return PictureError::None;  // the stream never writes these rows
        RleWindow window(*input_, start.offset,
                         rleRows_[static_cast<std::size_t>(high + 1)].offset);
        return WalkRle(window, f_, start, high, pixels);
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
    std::vector<RleState> rleRows_;         // RLE files: where each row's codes begin
    std::vector<FourPixels> runPixels_;     // RLE files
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
        f.stride > limits.maxRowBytes || (f.rle() && width * height > limits.maxRlePixels)) {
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

// RLE files: every code checked, and where each row's codes begin noted, in one walk of the
// stream. The rows read the stream again, from the page cache.
PictureError FindRleRows(BmpInput& in, const Format& f, std::vector<RleState>& rows) {
    if (!f.rle()) return PictureError::None;
    rows.assign(static_cast<std::size_t>(f.height) + 1, {});
    rows[0] = {f.pixelOffset, 0, 0};
    in.readingOnce(true);
    RleWindow window(in, f.pixelOffset, in.size());
    RleRowStarts starts(rows);
    return WalkRle(window, f, rows[0], f.height, starts);
}

// Parses and checks the headers, reads the palette, masks and profile, scans for alpha and
// walks an RLE stream: everything the source needs before its first row.
PictureError ReadFormat(BmpInput& in, const BmpLimits& limits, Format& f, PictureInfo& info,
                        std::vector<RleState>& rleRows) {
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
    if (e == PictureError::None) e = FindRleRows(in, f, rleRows);
    return e;
}

std::unique_ptr<PictureSource> Open(std::unique_ptr<BmpInput> input, PictureError& error,
                                    const BmpLimits& limits) {
    Format f;
    PictureInfo info;
    std::vector<RleState> rleRows;
    error = ReadFormat(*input, limits, f, info, rleRows);
    if (error != PictureError::None) return nullptr;
    auto source = std::make_unique<BmpSource>(std::move(input), std::move(f), std::move(info),
                                              std::move(rleRows));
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
