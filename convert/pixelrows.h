#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fw {

// A pixel as the encoder takes it from BGRX rows: blue, green, red and a byte of no meaning.
using Bgrx = std::array<std::uint8_t, 4>;

// The loops that turn a row of stored pixels into a BGRX row for the encoder: what a picture
// costs beyond its encoding, so each is one load and one store a pixel, or written for the
// compiler to vectorise. Each works on one row of `width` pixels and may work in place, on
// stored pixels read into the end of the row they become (they take no more room than the
// result, which is written front to back and never overtakes the pixels still to be read).

// Palette indices of 1, 4 or 8 bits (a byte's first pixel in its high bits) through `palette`,
// which has an entry for every index the bits can hold.
void ExpandIndices(const std::uint8_t* indices, int bitsPerPixel, std::size_t width,
                   const Bgrx* palette, std::uint8_t* bgrx);

// 16-bit little-endian values through `table`, which has an entry for each of the 65536.
void ExpandThroughTable(const std::uint8_t* values, std::size_t width, const Bgrx* table,
                        std::uint8_t* bgrx);

// A colour `c` with alpha `a` laid over white, rounded: (c * a + 255 * (255 - a)) / 255.
constexpr std::uint8_t OverWhite(unsigned c, unsigned a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Pixels of blue, green, red and alpha laid over white, in place, as OverWhite does; the fourth
// byte of each is left with no meaning.
void CompositeOverWhite(std::uint8_t* bgra, std::size_t width);

}  // namespace fw
