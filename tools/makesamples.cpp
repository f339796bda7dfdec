// Writes the sample pictures that ship in the Samples folder beside the program. Every picture
// is computed here, byte by byte, so the same build always gives the same files:
//
//   Lake at Dusk.bmp        24 bits, a landscape: gradients, hills, a sun, film grain
//   Mandelbrot Palette.bmp  8 bits with a 256-colour palette, stored top-down
//   Line Drawing.bmp        1 bit, black lines on white
//   Poster RLE8.bmp         8 bits, run-length encoded (RLE8)
//   Glass Marble.bmp        32 bits with an alpha channel (BITMAPV5HEADER, bit fields)
//
// Usage: makesamples OUTPUT-FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Little-endian byte writer.
class Bytes {
  public:
    void u8(unsigned v) { data_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void append(const std::vector<std::uint8_t>& more) {
        data_.insert(data_.end(), more.begin(), more.end());
    }
    void padTo4() {
        while (data_.size() % 4 != 0) u8(0);
    }
    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

  private:
    std::vector<std::uint8_t> data_;
};

// A small, fixed-seed generator (xorshift32) so the noise is the same on every machine.
class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [-1, 1].
    double signedUnit() { return next() / 2147483647.5 - 1.0; }

  private:
    std::uint32_t state_;
};

// Smooth value noise on a lattice, hashed from the coordinates (no tables to store).
double LatticeValue(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFF) / 65535.0;
}

double SmoothNoise(double x, double y, std::uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double a = LatticeValue(x0, y0, seed);
    const double b = LatticeValue(x0 + 1, y0, seed);
    const double c = LatticeValue(x0, y0 + 1, seed);
    const double d = LatticeValue(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Fractal noise in [0, 1]: several octaves of value noise.
double Fractal(double x, double y, std::uint32_t seed, int octaves) {
    double sum = 0;
    double amplitude = 0.5;
    double total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * SmoothNoise(x, y, seed + i);
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::uint8_t ToByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Size of one stored row in bytes, padded to a multiple of 4.
std::uint32_t RowStride(int width, int bitsPerPixel) {
    return static_cast<std::uint32_t>(((width * bitsPerPixel + 31) / 32) * 4);
}

// BITMAPFILEHEADER followed by a BITMAPINFOHEADER; the file size and pixel offset are patched
// in by Finish().
void InfoHeader(Bytes& out, int width, int height, int bitsPerPixel, std::uint32_t compression,
                std::uint32_t imageSize, std::uint32_t coloursUsed, std::int32_t pixelsPerMetre) {
    out.u8('B');
    out.u8('M');
    out.u32(0);  // file size
    out.u16(0);
    out.u16(0);
    out.u32(0);  // offset of the pixels
    out.u32(40);
    out.i32(width);
    out.i32(height);
    out.u16(1);
    out.u16(bitsPerPixel);
    out.u32(compression);
    out.u32(imageSize);
    out.i32(pixelsPerMetre);
    out.i32(pixelsPerMetre);
    out.u32(coloursUsed);
    out.u32(0);
}

void Palette(Bytes& out, const std::vector<std::array<std::uint8_t, 3>>& rgb) {
    for (const auto& c : rgb) {
        out.u8(c[2]);
        out.u8(c[1]);
        out.u8(c[0]);
        out.u8(0);
    }
}

void Finish(Bytes& out, std::size_t pixelOffset) {
    out.patch32(2, static_cast<std::uint32_t>(out.size()));
    out.patch32(10, static_cast<std::uint32_t>(pixelOffset));
}

// --- Lake at Dusk: 24 bits -------------------------------------------------------------------

// The landscape's colour at (x, y), y counted from the top.
Colour Landscape(double x, double y, int width, int height) {
    const double u = x / width;
    const double v = y / height;
    const double horizon = 0.58;
    const Colour zenith{28, 36, 92};
    const Colour band{214, 110, 72};
    const Colour glow{255, 204, 120};

    const double sunX = 0.68;
    const double sunY = 0.47;
    const double aspect = static_cast<double>(width) / height;
    auto sky = [&](double su, double sv) {
        Colour c = Mix(zenith, band, std::pow(sv / horizon, 1.6));
        const double dx = (su - sunX) * aspect;
        const double dy = sv - sunY;
        const double d = std::sqrt(dx * dx + dy * dy);
        c = Mix(c, glow, 0.85 * std::exp(-d * 5.5));
        if (d < 0.045) c = Mix(c, Colour{255, 244, 214}, 1.0 - std::pow(d / 0.045, 8));
        // Thin clouds, lit from below near the sun.
        const double cloud = Fractal(su * 5.0, sv * 22.0, 11, 5);
        const double cover = std::clamp((cloud - 0.55) * 3.2, 0.0, 1.0) * (sv < 0.5 ? 1.0 : 0.3);
        c = Mix(c, Mix(Colour{90, 60, 90}, Colour{255, 170, 120}, std::exp(-d * 3.0)), cover * 0.7);
        return c;
    };

    // Two ranges of hills against the sky.
    const double far = 0.50 + 0.07 * (Fractal(u * 3.0, 0.5, 23, 6) - 0.5) * 2.0;
    const double near = 0.545 + 0.06 * (Fractal(u * 2.0 + 7.0, 1.5, 37, 6) - 0.5) * 2.0;

    if (v < horizon) {
        if (v > near) {
            const double shade = Fractal(u * 40.0, v * 40.0, 53, 4);
            return Mix(Colour{24, 30, 34}, Colour{52, 58, 52}, shade);
        }
        if (v > far) {
            const double haze = (near - v) / (near - far + 1e-9);
            return Mix(Colour{70, 62, 96}, Colour{120, 92, 120}, haze * 0.6);
        }
        return sky(u, v);
    }

    // The lake: the sky mirrored, rippled and darkened with depth; a reed bank in front.
    const double depth = (v - horizon) / (1.0 - horizon);
    const double ripple =
        0.012 * std::sin(v * 380.0 + 6.0 * Fractal(u * 8.0, v * 30.0, 71, 3)) * (0.3 + depth);
    double mirroredV = 2 * horizon - v;
    Colour water;
    if (mirroredV > near) {
        water = Colour{30, 34, 40};
    } else if (mirroredV > far) {
        water = Colour{66, 58, 86};
    } else {
        water = sky(u + ripple, std::max(0.0, mirroredV));
    }
    water = Mix(water, Colour{12, 20, 38}, 0.25 + 0.55 * depth);

    const double bank = 0.90 + 0.04 * (Fractal(u * 6.0, 9.0, 89, 5) - 0.5) * 2.0;
    if (v > bank) {
        const double reeds = Fractal(u * 160.0, v * 6.0, 97, 3);
        return Mix(Colour{10, 14, 10}, Colour{46, 52, 30}, reeds * (1.0 - (v - bank) * 6.0));
    }
    return water;
}

Bytes LakeAtDusk() {
    const int width = 750;  // 2250 bytes a row: each row carries 2 bytes of padding
    const int height = 500;
    const std::uint32_t stride = RowStride(width, 24);
    Bytes out;
    InfoHeader(out, width, height, 24, 0, stride * height, 0, 2835);
    const std::size_t pixels = out.size();
    Random grain(20240611);
    std::vector<std::uint8_t> row(stride, 0);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;  // bottom-up
        for (int x = 0; x < width; ++x) {
            // Four samples a pixel smooth the edges of the shapes.
            Colour sum{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                const Colour c =
                    Landscape(x + 0.25 + 0.5 * (s & 1), y + 0.25 + 0.5 * (s >> 1), width, height);
                sum = {sum.r + c.r / 4, sum.g + c.g / 4, sum.b + c.b / 4};
            }
            // A vignette and film grain make it look photographed.
            const double dx = (x - width / 2.0) / width;
            const double dy = (y - height / 2.0) / height;
            const double vignette = 1.0 - 0.55 * (dx * dx + dy * dy);
            const double noise = 6.0 * grain.signedUnit();
            row[3 * x + 0] = ToByte(sum.b * vignette + noise);
            row[3 * x + 1] = ToByte(sum.g * vignette + noise);
            row[3 * x + 2] = ToByte(sum.r * vignette + noise);
        }
        out.append(row);
    }
    Finish(out, pixels);
    return out;
}

// --- Mandelbrot Palette: 8 bits, top-down ----------------------------------------------------

Bytes MandelbrotPalette() {
    const int width = 401;  // 3 bytes of padding a row
    const int height = 301;
    const std::uint32_t stride = RowStride(width, 8);
    std::vector<std::array<std::uint8_t, 3>> palette(256);
    palette[0] = {0, 0, 0};  // inside the set
    for (int i = 1; i < 256; ++i) {
        const double t = (i - 1) / 254.0;
        palette[i] = {ToByte(255 * (0.5 + 0.5 * std::sin(2 * kPi * (t * 3.0 + 0.0)))),
                      ToByte(255 * (0.5 + 0.5 * std::sin(2 * kPi * (t * 3.0 + 0.33)))),
                      ToByte(255 * (0.5 + 0.5 * std::sin(2 * kPi * (t * 3.0 + 0.67))))};
    }
    Bytes out;
    InfoHeader(out, width, -height, 8, 0, stride * height, 256, 3780);
    Palette(out, palette);
    const std::size_t pixels = out.size();
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Seahorse valley, between the main cardioid and the bulb to its left.
            const double cr = -0.7453 + (x - width / 2.0) * (0.012 / width);
            const double ci = 0.1127 + (y - height / 2.0) * (0.012 / width);
            double zr = 0;
            double zi = 0;
            int n = 0;
            const int limit = 800;
            while (n < limit && zr * zr + zi * zi < 64.0) {
                const double t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                ++n;
            }
            if (n == limit) {
                row[x] = 0;
            } else {
                const double smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi));
                row[x] = static_cast<std::uint8_t>(1 + static_cast<int>(smooth * 2.0) % 255);
            }
        }
        out.append(row);
    }
    Finish(out, pixels);
    return out;
}

// --- Line Drawing: 1 bit ---------------------------------------------------------------------

Bytes LineDrawing() {
    const int width = 317;  // not a multiple of 8 or 32: the last byte and the row are padded
    const int height = 229;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(width) * height, 0);
    auto plot = [&](int x, int y) {
        if (x >= 0 && x < width && y >= 0 && y < height) ink[y * width + x] = 1;
    };
    auto line = [&](double x0, double y0, double x1, double y1) {
        const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            plot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
                 static_cast<int>(std::lround(y0 + (y1 - y0) * t)));
        }
    };
    auto circle = [&](double cx, double cy, double r) {
        const int steps = static_cast<int>(2 * kPi * r) + 8;
        for (int i = 0; i < steps; ++i) {
            const double a0 = 2 * kPi * i / steps;
            const double a1 = 2 * kPi * (i + 1) / steps;
            line(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1),
                 cy + r * std::sin(a1));
        }
    };

    // A frame, a house with a window and a door, the sun with rays, a spiral and a fence.
    line(2, 2, width - 3, 2);
    line(width - 3, 2, width - 3, height - 3);
    line(width - 3, height - 3, 2, height - 3);
    line(2, height - 3, 2, 2);
    line(10, 190, width - 11, 190);
    line(40, 190, 40, 110);
    line(140, 190, 140, 110);
    line(40, 110, 140, 110);
    line(30, 118, 90, 62);
    line(90, 62, 150, 118);
    line(78, 190, 78, 145);
    line(102, 190, 102, 145);
    line(78, 145, 102, 145);
    for (int i = 0; i < 2; ++i) {
        const double x = 52 + 60 * i;
        line(x, 125, x + 18, 125);
        line(x + 18, 125, x + 18, 143);
        line(x + 18, 143, x, 143);
        line(x, 143, x, 125);
        line(x + 9, 125, x + 9, 143);
        line(x, 134, x + 18, 134);
    }
    circle(255, 45, 18);
    for (int i = 0; i < 12; ++i) {
        const double a = 2 * kPi * i / 12;
        line(255 + 24 * std::cos(a), 45 + 24 * std::sin(a), 255 + 34 * std::cos(a),
             45 + 34 * std::sin(a));
    }
    double px = 235;
    double py = 140;
    for (int i = 1; i < 600; ++i) {
        const double a = i * 0.05;
        const double r = 1.5 + a * 4.0;
        const double nx = 235 + r * std::cos(a);
        const double ny = 140 + r * std::sin(a) * 0.8;
        line(px, py, nx, ny);
        px = nx;
        py = ny;
        if (r > 42) break;
    }
    for (int x = 160; x < width - 12; x += 12) line(x, 215, x, 198);
    line(160, 203, width - 16, 203);
    line(160, 210, width - 16, 210);

    const std::uint32_t stride = RowStride(width, 1);
    Bytes out;
    InfoHeader(out, width, height, 1, 0, stride * height, 2, 3780);
    Palette(out, {{255, 255, 255}, {0, 0, 0}});  // index 1 is ink
    const std::size_t pixels = out.size();
    std::vector<std::uint8_t> row(stride);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            if (ink[y * width + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.append(row);
    }
    Finish(out, pixels);
    return out;
}

// --- Poster RLE8: 8 bits, run-length encoded -------------------------------------------------

// Encodes one row in RLE8: runs of equal indexes as (count, index); stretches of differing
// indexes in absolute mode (0, count, indexes..., padded to an even length).
void EncodeRle8Row(Bytes& out, const std::vector<std::uint8_t>& row) {
    const std::size_t n = row.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 255 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.u8(static_cast<unsigned>(run));
            out.u8(row[i]);
            i += run;
            continue;
        }
        // Collect a literal stretch until a run of 3 or more begins.
        std::size_t end = i;
        while (end < n && end - i < 255) {
            if (end + 2 < n && row[end] == row[end + 1] && row[end] == row[end + 2]) break;
            ++end;
        }
        const std::size_t count = end - i;
        if (count < 3) {
            // Absolute mode needs at least 3 bytes; short stretches go as runs of one or two.
            for (std::size_t k = 0; k < count; ++k) {
                out.u8(1);
                out.u8(row[i + k]);
            }
        } else {
            out.u8(0);
            out.u8(static_cast<unsigned>(count));
            for (std::size_t k = 0; k < count; ++k) out.u8(row[i + k]);
            if (count % 2 != 0) out.u8(0);
        }
        i = end;
    }
    out.u8(0);  // end of line
    out.u8(0);
}

Bytes PosterRle8() {
    const int width = 320;
    const int height = 200;
    // A few flat colours, as a screen-printed poster has, and a dithered strip at the bottom
    // that exercises the absolute mode.
    const std::vector<std::array<std::uint8_t, 3>> palette = {
        {250, 236, 200}, {232, 96, 60}, {38, 70, 120}, {250, 190, 60},
        {60, 140, 110},  {30, 30, 40},  {200, 60, 90}, {120, 180, 220},
    };
    Random dither(77);
    Bytes out;
    InfoHeader(out, width, height, 8, 1, 0, static_cast<std::uint32_t>(palette.size()), 2835);
    Palette(out, palette);
    const std::size_t pixels = out.size();
    std::vector<std::uint8_t> row(width);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;  // RLE files are bottom-up
        for (int x = 0; x < width; ++x) {
            std::uint8_t c = 0;
            if (y < 70) c = 7;                                                 // sky
            if ((x - 230) * (x - 230) + (y - 50) * (y - 50) < 28 * 28) c = 3;  // sun
            if (y >= 70 + 20 * std::sin(x / 40.0) && y < 150) c = 4;           // hill
            if (y >= 150 && y < 180) c = ((x / 40) + (y / 10)) % 2 ? 1 : 2;    // checks
            if (x >= 40 && x < 100 && y >= 90 && y < 150) c = 6;               // a block
            if (x >= 55 && x < 85 && y >= 105 && y < 135) c = 0;               // its window
            if (y >= 180) c = static_cast<std::uint8_t>(5 - (dither.next() >> 31) * 5);
            row[x] = c;
        }
        EncodeRle8Row(out, row);
    }
    out.u8(0);  // end of bitmap
    out.u8(1);
    out.patch32(34, static_cast<std::uint32_t>(out.size() - pixels));  // compressed size
    Finish(out, pixels);
    return out;
}

// --- Glass Marble: 32 bits with alpha, BITMAPV5HEADER ----------------------------------------

Bytes GlassMarble() {
    const int width = 256;
    const int height = 256;
    Bytes out;
    out.u8('B');
    out.u8('M');
    out.u32(0);
    out.u16(0);
    out.u16(0);
    out.u32(0);
    out.u32(124);  // BITMAPV5HEADER
    out.i32(width);
    out.i32(-height);  // top-down
    out.u16(1);
    out.u16(32);
    out.u32(3);  // BI_BITFIELDS
    out.u32(static_cast<std::uint32_t>(width * height * 4));
    out.i32(3780);
    out.i32(3780);
    out.u32(0);
    out.u32(0);
    out.u32(0x00FF0000);                     // red mask
    out.u32(0x0000FF00);                     // green mask
    out.u32(0x000000FF);                     // blue mask
    out.u32(0xFF000000);                     // alpha mask
    out.u32(0x73524742);                     // 'sRGB'
    for (int i = 0; i < 9; ++i) out.u32(0);  // end points (unused for sRGB)
    out.u32(0);                              // gamma red, green, blue
    out.u32(0);
    out.u32(0);
    out.u32(4);  // LCS_GM_IMAGES
    out.u32(0);  // profile data
    out.u32(0);  // profile size
    out.u32(0);
    const std::size_t pixels = out.size();

    // A translucent marble with a swirl of colour inside, a highlight, and a soft shadow;
    // outside the marble and its shadow the picture is fully transparent.
    const double cx = 120;
    const double cy = 118;
    const double radius = 96;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            // Shadow: an ellipse below and to the right, black with soft alpha.
            const double sx = (x - 150) / 100.0;
            const double sy = (y - 226) / 22.0;
            const double shadow = std::exp(-(sx * sx + sy * sy) * 2.5);
            a = 0.45 * shadow;

            const double dx = (x + 0.5 - cx) / radius;
            const double dy = (y + 0.5 - cy) / radius;
            const double d2 = dx * dx + dy * dy;
            if (d2 < 1.0) {
                const double z = std::sqrt(1.0 - d2);
                const double angle = std::atan2(dy, dx) + 3.0 * std::sqrt(d2);
                const double swirl = 0.5 + 0.5 * std::sin(angle * 3.0);
                const double light = 0.35 + 0.65 * std::max(0.0, -0.45 * dx - 0.55 * dy + 0.7 * z);
                r = (40 + 200 * swirl) * light;
                g = (90 + 60 * (1 - swirl)) * light;
                b = (200 - 80 * swirl) * light + 40;
                const double hx = dx + 0.38;
                const double hy = dy + 0.42;
                const double highlight = std::exp(-(hx * hx + hy * hy) * 40.0);
                r += (255 - r) * highlight;
                g += (255 - g) * highlight;
                b += (255 - b) * highlight;
                // Glass: more opaque at the rim, translucent in the middle; a soft edge.
                const double body = 0.55 + 0.4 * (1.0 - z) + 0.4 * highlight;
                const double edge = std::clamp((1.0 - std::sqrt(d2)) * radius, 0.0, 1.0);
                const double marble = std::min(1.0, body) * edge;
                // Over the shadow: straight (not premultiplied) colour, "over" compositing.
                const double outA = marble + a * (1.0 - marble);
                if (outA > 0) {
                    r = r * marble / outA;
                    g = g * marble / outA;
                    b = b * marble / outA;
                }
                a = outA;
            }
            out.u8(ToByte(b));
            out.u8(ToByte(g));
            out.u8(ToByte(r));
            out.u8(ToByte(a * 255.0));
        }
    }
    Finish(out, pixels);
    return out;
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data().data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file.good()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makesamples OUTPUT-FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "makesamples: cannot create %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    const struct {
        const char* name;
        Bytes (*make)();
    } samples[] = {
        {"Lake at Dusk.bmp", LakeAtDusk},  {"Mandelbrot Palette.bmp", MandelbrotPalette},
        {"Line Drawing.bmp", LineDrawing}, {"Poster RLE8.bmp", PosterRle8},
        {"Glass Marble.bmp", GlassMarble},
    };
    for (const auto& sample : samples) {
        if (!Write(folder / sample.name, sample.make())) {
            std::fprintf(stderr, "makesamples: cannot write %s\n", (folder / sample.name).c_str());
            return 1;
        }
    }
    return 0;
}
