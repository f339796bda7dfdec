#include "convert/pixelrows.h"

#include <bit>
#include <cstring>

namespace fw {

namespace {

void Put(std::uint8_t* out, const Bgrx& pixel) { std::memcpy(out, pixel.data(), 4); }

// Where byte `k` of `count` bytes loaded as one number lies in it.
constexpr int ByteShift(int k, int count) {
    return 8 * (std::endian::native == std::endian::little ? k : count - 1 - k);
}

}  // namespace

void ExpandIndices(const std::uint8_t* indices, int bitsPerPixel, std::size_t width,
                   const Bgrx* palette, std::uint8_t* bgrx) {
    // Every stored byte is read before any pixel it gives is written: in place, the pixels
    // written never reach the bytes still to be read.
    switch (bitsPerPixel) {
        case 8: {
            // Eight indices with one load: their pixels' stores cannot change them.
            std::size_t x = 0;
            for (; x + 8 <= width; x += 8) {
                std::uint64_t eight;
                std::memcpy(&eight, indices + x, 8);
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) {
                    Put(bgrx + 4 * (x + k), palette[(eight >> ByteShift(k, 8)) & 0xFF]);
                }
            }
            for (; x < width; ++x) Put(bgrx + 4 * x, palette[indices[x]]);
            break;
        }
        case 4: {
            const std::size_t pairs = width / 2;
            for (std::size_t i = 0; i < pairs; ++i) {
                const unsigned byte = indices[i];
                Put(bgrx + 8 * i, palette[byte >> 4]);
                Put(bgrx + 8 * i + 4, palette[byte & 0x0F]);
            }
            if (width % 2 != 0) Put(bgrx + 8 * pairs, palette[indices[pairs] >> 4]);
            break;
        }
        case 1: {
            const std::size_t bytes = width / 8;
            for (std::size_t i = 0; i < bytes; ++i) {
                const unsigned byte = indices[i];
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) {
                    Put(bgrx + 32 * i + 4 * k, palette[(byte >> (7 - k)) & 1]);
                }
            }
            if (width % 8 != 0) {
                const unsigned byte = indices[bytes];
                for (std::size_t k = 0; k < width % 8; ++k) {
                    Put(bgrx + 32 * bytes + 4 * k, palette[(byte >> (7 - k)) & 1]);
                }
            }
            break;
        }
    }
}

void ExpandThroughTable(const std::uint8_t* values, std::size_t width, const Bgrx* table,
                        std::uint8_t* bgrx) {
    // Four values with one load, as above.
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        std::uint64_t four;
        std::memcpy(&four, values + 2 * x, 8);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const unsigned low = (four >> ByteShift(2 * k, 8)) & 0xFF;
            const unsigned high = (four >> ByteShift(2 * k + 1, 8)) & 0xFF;
            Put(bgrx + 4 * (x + k), table[low | high << 8]);
        }
    }
    for (; x < width; ++x) Put(bgrx + 4 * x, table[values[2 * x] | values[2 * x + 1] << 8]);
}

void CompositeOverWhite(std::uint8_t* bgra, std::size_t width) {
    // Four pixels at a time as 32-bit values (a vector of the compiler's, which it maps onto the
    // machine's vector instructions or, without them, onto plain ones), two colours in the two
    // 16-bit halves of each: c * a + 255 * (255 - a) is 255 * 255 - (255 - c) * a, so the result
    // is 255 - ((255 - c) * a + 127) / 255, and y / 255 is (y + 1 + y / 256) / 256 for every y
    // up to 255 * 255 + 127. The last pixels of the row go through a copy.
    using Pixels = std::uint32_t __attribute__((vector_size(16)));
    using Halves = std::uint16_t __attribute__((vector_size(16)));
    constexpr int kAlphaShift = std::endian::native == std::endian::little ? 24 : 0;

    // An opaque row, by far the most common, is its own result: one look at its alpha bytes.
    Pixels all = ~Pixels{};
    std::uint32_t last = ~std::uint32_t{0};
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Pixels four;
        std::memcpy(&four, bgra + 4 * x, sizeof four);
        all &= four;
    }
    for (; x < width; ++x) {
        std::uint32_t one;
        std::memcpy(&one, bgra + 4 * x, sizeof one);
        last &= one;
    }
    if (((all[0] & all[1] & all[2] & all[3] & last) >> kAlphaShift & 0xFF) == 0xFF) return;

    const auto composite = [](std::uint8_t* four) {
        Pixels pixels;
        std::memcpy(&pixels, four, sizeof pixels);
        const Pixels alpha = pixels >> kAlphaShift & 0xFF;
        const auto alphas = reinterpret_cast<Halves>(alpha | alpha << 16);
        const Pixels inverse = ~pixels;
        Halves even = reinterpret_cast<Halves>(inverse & 0x00FF00FF) * alphas + 127;
        Halves odd = reinterpret_cast<Halves>(inverse >> 8 & 0x00FF00FF) * alphas + 127;
        even = (even + 1 + (even >> 8)) >> 8;
        odd = (odd + 1 + (odd >> 8)) >> 8;
        pixels = ~(reinterpret_cast<Pixels>(even) | reinterpret_cast<Pixels>(odd) << 8);
        std::memcpy(four, &pixels, sizeof pixels);
    };
    for (x = 0; x + 4 <= width; x += 4) composite(bgra + 4 * x);
    if (x < width) {
        std::uint8_t rest[16] = {};
        std::memcpy(rest, bgra + 4 * x, 4 * (width - x));
        composite(rest);
        std::memcpy(bgra + 4 * x, rest, 4 * (width - x));
    }
}

}  // namespace fw
