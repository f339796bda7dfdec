// The loops that turn stored pixels into the encoder's BGRX rows: over white exact for every
// colour and alpha, and rows expanded in place the same as rows expanded from elsewhere.
#include "convert/pixelrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace fw {
namespace {

TEST(PixelRows, overWhite_isExactForEveryColourAndAlpha) {
    // Rows of every colour with one alpha each, of a length that sends the last pixels the
    // short way.
    constexpr int kPixels = 259;
    for (int alpha = 0; alpha < 256; ++alpha) {
        std::vector<std::uint8_t> row(4 * kPixels);
        for (int x = 0; x < kPixels; ++x) {
            const std::uint8_t bgra[4] = {
                static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(~x),
                static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(alpha)};
            std::memcpy(row.data() + 4 * x, bgra, 4);
        }
        const std::vector<std::uint8_t> before = row;
        CompositeOverWhite(row.data(), kPixels);
        for (int i = 0; i < 4 * kPixels; ++i) {
            if (i % 4 == 3) continue;  // no meaning
            const double exact = (before[i] * alpha + 255.0 * (255 - alpha)) / 255.0;
            ASSERT_EQ(row[i], std::lround(exact))
                << "colour " << int(before[i]) << " alpha " << alpha;
            ASSERT_EQ(row[i], OverWhite(before[i], alpha));
        }
    }
}

// A pixel of its own for every index or value.
Bgrx PixelFor(unsigned value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value * 37 + 1), 0};
}

// Expands `stored` (`width` pixels) with `expand` from a buffer of its own, and in place from
// the end of the row it becomes; both must give `expected`.
template <typename Expand>
void ExpectBothWays(const std::vector<std::uint8_t>& stored, std::size_t width,
                    const std::vector<Bgrx>& expected, Expand expand) {
    std::vector<std::uint8_t> apart(4 * width, 0xEE);
    expand(stored.data(), apart.data());
    std::vector<std::uint8_t> inPlace(4 * width, 0xEE);
    std::uint8_t* end = inPlace.data() + inPlace.size() - stored.size();
    std::memcpy(end, stored.data(), stored.size());
    expand(end, inPlace.data());
    for (std::size_t x = 0; x < width; ++x) {
        const Bgrx want = expected[x];
        EXPECT_EQ(std::memcmp(apart.data() + 4 * x, want.data(), 3), 0) << "apart, pixel " << x;
        EXPECT_EQ(std::memcmp(inPlace.data() + 4 * x, want.data(), 3), 0)
            << "in place, pixel " << x;
    }
}

TEST(PixelRows, indicesOfEveryDepth_expandInPlaceAsFromElsewhere) {
    std::vector<Bgrx> palette(256);
    for (unsigned i = 0; i < 256; ++i) palette[i] = PixelFor(i);
    for (const int bits : {1, 4, 8}) {
        for (std::size_t width = 1; width <= 40; ++width) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " pixels");
            // Indices that change from pixel to pixel, packed with the first in the high bits.
            std::vector<std::uint8_t> packed((width * bits + 7) / 8);
            std::vector<Bgrx> expected;
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned index = (x * 7 + x / 3) % (1u << bits);
                const std::size_t bit = x * bits;
                packed[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
                expected.push_back(palette[index]);
            }
            ExpectBothWays(packed, width, expected, [&](const std::uint8_t* in, std::uint8_t* out) {
                ExpandIndices(in, bits, width, palette.data(), out);
            });
        }
    }
}

TEST(PixelRows, sixteenBitValues_expandInPlaceAsFromElsewhere) {
    std::vector<Bgrx> table(1 << 16);
    for (unsigned v = 0; v < table.size(); ++v) table[v] = PixelFor(v);
    for (std::size_t width = 1; width <= 20; ++width) {
        SCOPED_TRACE(width);
        std::vector<std::uint8_t> stored;
        std::vector<Bgrx> expected;
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned value = (x * 40503u + 17) & 0xFFFF;
            stored.push_back(static_cast<std::uint8_t>(value));
            stored.push_back(static_cast<std::uint8_t>(value >> 8));
            expected.push_back(table[value]);
        }
        ExpectBothWays(stored, width, expected, [&](const std::uint8_t* in, std::uint8_t* out) {
            ExpandThroughTable(in, width, table.data(), out);
        });
    }
}

}  // namespace
}  // namespace fw
