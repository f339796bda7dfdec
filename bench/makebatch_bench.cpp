// Generates the benchmark batch, the same bytes on every machine: crops of the photographs in
// Debian's mate-backgrounds package, scaled, with a little fixed-seed grain, written as BMP
// files.
//
//   makebatch_bench SOURCE_FOLDER OUTPUT_FOLDER [SECTION...]
//
// The sections (without any named: large, small and huge), each from a seed of its own:
//   large    OUTPUT_FOLDER/large: 24 files of 4000 x 3000, 24-bit bottom-up
//   small    OUTPUT_FOLDER/small: 400 files of 640 x 480, 24-bit bottom-up
//   huge     OUTPUT_FOLDER/huge/huge.bmp: one file of 20000 x 15000, 24-bit bottom-up, written
//            row by row (the picture is never held whole in memory)
//   layouts  OUTPUT_FOLDER/layouts/LAYOUT: the first four pictures of "large" in each BMP
//            layout below; where a layout changes the colours (fewer bits, a palette), also
//            OUTPUT_FOLDER/layouts/24bit-of-LAYOUT: the pixels it holds as 24-bit bottom-up
//            files, so that reading the layout can be timed against the plain 24-bit path on
//            the same pixels. RLE8 holds the pixels of the 8-bit palette layout.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); }

  private:
    std::uint64_t state_;
};

constexpr std::uint64_t kLargeSeed = 20261213;
constexpr std::uint64_t kSmallSeed = 20261214;
constexpr std::uint64_t kHugeSeed = 20261215;

// Adds grain of at most +-4 to each channel of a row of BGR bytes.
void AddGrain(std::uint8_t* row, int bytes, Random& random) {
    std::uint64_t bits = 0;
    int left = 0;
    for (int i = 0; i < bytes; ++i) {
        if (left == 0) {
            bits = random.next();
            left = 16;
        }
        const int grain = int(bits & 15) % 9 - 4;
        bits >>= 4;
        --left;
        row[i] = std::uint8_t(std::clamp(int(row[i]) + grain, 0, 255));
    }
}

void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

std::uint32_t Bgr(int b, int g, int r) { return std::uint32_t(b | g << 8 | r << 16); }

// How a BMP file stores its pixels. A layout with a palette turns each BGR pixel into an index.
struct Layout {
    const char* name;
    int bitsPerPixel;
    std::uint32_t compression;  // 0 BI_RGB, 1 BI_RLE8, 3 BI_BITFIELDS
    int headerBytes;            // 40, or 124 for a V5 header
    bool topDown;
    std::vector<std::uint32_t> palette;             // BGR entries
    std::function<int(const std::uint8_t*)> index;  // for a palette: the index of a BGR pixel
};

int Luma(const std::uint8_t* bgr) {
    return (bgr[0] * 1868 + bgr[1] * 9617 + bgr[2] * 4899 + 8192) >> 14;
}

// Evenly spaced levels: level i of n over 0..255.
int Level(int i, int n) { return (i * 255 + (n - 1) / 2) / (n - 1); }
int Nearest(int value, int n) { return (value * (n - 1) + 127) / 255; }

// A palette of red x green x blue levels, blue varying fastest.
Layout Cube(const char* name, int bits, int reds, int greens, int blues,
            std::uint32_t compression = 0) {
    Layout layout{name, bits, compression, 40, false, {}, {}};
    for (int r = 0; r < reds; ++r) {
        for (int g = 0; g < greens; ++g) {
            for (int b = 0; b < blues; ++b) {
                layout.palette.push_back(Bgr(Level(b, blues), Level(g, greens), Level(r, reds)));
            }
        }
    }
    layout.index = [=](const std::uint8_t* p) {
        return (Nearest(p[2], reds) * greens + Nearest(p[1], greens)) * blues +
               Nearest(p[0], blues);
    };
    return layout;
}

Layout Grey() {
    Layout layout{"grey8", 8, 0, 40, false, {}, Luma};
    for (int i = 0; i < 256; ++i) layout.palette.push_back(Bgr(i, i, i));
    return layout;
}

// Every layout, 24-bit bottom-up first.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {"bgr24", 24, 0, 40, false, {}, {}},
        {"bgr24-topdown", 24, 0, 40, true, {}, {}},
        {"bgrx32", 32, 0, 40, false, {}, {}},
        {"bgra32-v5", 32, 3, 124, false, {}, {}},
        {"rgb565", 16, 3, 40, false, {}, {}},
        Cube("pal8", 8, 6, 7, 6),
        Cube("rle8", 8, 6, 7, 6, 1),
        Grey(),
        Cube("pal4", 4, 2, 4, 2),
        {"pal1",
         1,
         0,
         40,
         false,
         {0x000000, 0xFFFFFF},
         [](const std::uint8_t* p) { return Luma(p) >= 128 ? 1 : 0; }},
    };
    return layouts;
}

// 5-6-5 bits, widened back as a reader widens them: value * 255 / top, rounded.
std::uint32_t To565(const std::uint8_t* p) {
    return std::uint32_t(p[2] >> 3) << 11 | std::uint32_t(p[1] >> 2) << 5 | (p[0] >> 3);
}
void From565(std::uint32_t v, std::uint8_t* p) {
    const auto widen = [](std::uint32_t value, std::uint32_t top) {
        return std::uint8_t((value * 255 + top / 2) / top);
    };
    p[0] = widen(v & 31, 31);
    p[1] = widen(v >> 5 & 63, 63);
    p[2] = widen(v >> 11, 31);
}

// The pixels a layout keeps of a BGR row, as BGR again.
void KeptPixels(const Layout& layout, std::uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * x;
        if (layout.bitsPerPixel == 16) {
            From565(To565(p), p);
        } else if (layout.index) {
            const std::uint32_t c = layout.palette[std::size_t(layout.index(p))];
            p[0] = std::uint8_t(c);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c >> 16);
        }
    }
}

bool ChangesColours(const Layout& layout) { return layout.bitsPerPixel <= 16; }

// A row of palette indices as RLE8: runs of one index, stretches of three or more pixels
// without a run as literals.
void EncodeRle8(const std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) {
    const int width = int(row.size());
    const auto runAt = [&](int x) {
        int n = 1;
        while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
        return n;
    };
    for (int x = 0; x < width;) {
        const int run = runAt(x);
        if (run >= 2) {
            out.insert(out.end(), {std::uint8_t(run), row[x]});
            x += run;
            continue;
        }
        int literal = 1;
        while (x + literal < width && literal < 255 && runAt(x + literal) < 2) ++literal;
        if (literal < 3) {
            for (int i = 0; i < literal; ++i) out.insert(out.end(), {1, row[x + i]});
        } else {
            out.insert(out.end(), {0, std::uint8_t(literal)});
            out.insert(out.end(), row.begin() + x, row.begin() + x + literal);
            if (literal & 1) out.push_back(0);
        }
        x += literal;
    }
}

// Writes `layout` as a BMP file whose rows come from `rowAt(y, bgr)` (y counted from the top),
// asked for in the file's order.
template <class RowAt>
bool WriteBmp(const QString& path, int width, int height, const Layout& layout, RowAt rowAt) {
    const int bits = layout.bitsPerPixel;
    const bool rle = layout.compression == 1;
    const bool v5 = layout.headerBytes == 124;
    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const int masks = layout.compression == 3 && !v5 ? 12 : 0;
    const std::uint64_t pixelOffset =
        14 + layout.headerBytes + masks + 4 * std::uint64_t(layout.palette.size());
    std::vector<std::uint8_t> header(pixelOffset, 0);
    std::uint8_t* h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 10, std::uint32_t(pixelOffset));
    Put32(h + 14, std::uint32_t(layout.headerBytes));
    Put32(h + 18, std::uint32_t(width));
    Put32(h + 22, std::uint32_t(layout.topDown ? -height : height));
    Put16(h + 26, 1);
    Put16(h + 28, std::uint32_t(bits));
    Put32(h + 30, layout.compression);
    Put32(h + 38, 2835);  // 72 dpi
    Put32(h + 42, 2835);
    Put32(h + 46, std::uint32_t(layout.palette.size()));
    if (bits == 16) {
        Put32(h + 54, 0xF800);
        Put32(h + 58, 0x07E0);
        Put32(h + 62, 0x001F);
    } else if (v5) {  // BGRA: the masks in the header, an sRGB colour space
        Put32(h + 54, 0xFF0000);
        Put32(h + 58, 0x00FF00);
        Put32(h + 62, 0x0000FF);
        Put32(h + 66, 0xFF000000);
        Put32(h + 70, 0x73524742);  // 'sRGB'
        Put32(h + 122, 4);          // LCS_GM_IMAGES
    }
    for (std::size_t i = 0; i < layout.palette.size(); ++i) {
        Put32(h + pixelOffset - 4 * layout.palette.size() + 4 * i, layout.palette[i]);
    }

    const QString temporary = path + QStringLiteral(".part");
    std::FILE* file = std::fopen(QFile::encodeName(temporary).constData(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> row;
    std::uint64_t pixelBytes = 0;
    for (int i = 0; ok && i < height; ++i) {
        const int y = layout.topDown ? i : height - 1 - i;
        rowAt(y, bgr.data());
        row.assign(rle ? 0 : stride, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bgr.data() + 3 * x;
            if (layout.index) indices[x] = std::uint8_t(layout.index(p));
            switch (bits) {
                case 32:
                    std::copy_n(p, 3, &row[4 * x]);
                    row[4 * x + 3] = v5 ? 255 : 0;
                    break;
                case 24:
                    std::copy_n(p, 3, &row[3 * x]);
                    break;
                case 16:
                    Put16(&row[2 * x], To565(p));
                    break;
                case 8:
                    if (!rle) row[x] = indices[x];
                    break;
                case 4:
                    row[x / 2] |= std::uint8_t(indices[x] << (x % 2 ? 0 : 4));
                    break;
                case 1:
                    row[x / 8] |= std::uint8_t(indices[x] << (7 - x % 8));
                    break;
            }
        }
        if (rle) {
            EncodeRle8(indices, row);
            row.insert(row.end(), {0, std::uint8_t(i + 1 == height ? 1 : 0)});
        }
        pixelBytes += row.size();
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The file's and the pixels' sizes, known now for RLE; past 4 GB they say 0xFFFFFFFF.
    Put32(h + 2, std::uint32_t(std::min<std::uint64_t>(pixelOffset + pixelBytes, 0xFFFFFFFFu)));
    Put32(h + 34, std::uint32_t(std::min<std::uint64_t>(pixelBytes, 0xFFFFFFFFu)));
    ok = ok && std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 54, file) == 54;
    ok = std::fclose(file) == 0 && ok;
    return ok && QFile::rename(temporary, path);
}

// A picture held in memory: BGR rows, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
    const std::uint8_t* row(int y) const { return bgr.data() + std::size_t(y) * width * 3; }
};

// A crop of `photo` scaled to cover width x height (zoomed by 1 + up to `extraZoom`), at an
// offset chosen by `random`, with grain (added bottom row first).
Picture Crop(const QImage& photo, int width, int height, double extraZoom, Random& random) {
    const double cover = std::max(double(width) / photo.width(), double(height) / photo.height());
    const double zoom = cover * (1.0 + extraZoom * random.unit());
    const QImage scaled =
        photo
            .scaled(int(std::ceil(photo.width() * zoom)), int(std::ceil(photo.height() * zoom)),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    const int left = int(random.unit() * (scaled.width() - width + 1));
    const int top = int(random.unit() * (scaled.height() - height + 1));
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* rgb = scaled.constScanLine(top + y) + 3 * left;
        std::uint8_t* bgr = picture.bgr.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            bgr[3 * x] = rgb[3 * x + 2];
            bgr[3 * x + 1] = rgb[3 * x + 1];
            bgr[3 * x + 2] = rgb[3 * x];
        }
        AddGrain(bgr, 3 * width, random);
    }
    return picture;
}

bool WritePicture(const QString& path, const Picture& picture, const Layout& layout) {
    return WriteBmp(path, picture.width, picture.height, layout, [&](int y, std::uint8_t* bgr) {
        std::copy_n(picture.row(y), std::size_t(picture.width) * 3, bgr);
    });
}

// The pixels `layout` keeps of `picture`, as a 24-bit bottom-up file.
bool WriteKeptPixels(const QString& path, const Picture& picture, const Layout& layout) {
    return WriteBmp(path, picture.width, picture.height, Layouts().front(),
                    [&](int y, std::uint8_t* bgr) {
                        std::copy_n(picture.row(y), std::size_t(picture.width) * 3, bgr);
                        KeptPixels(layout, bgr, picture.width);
                    });
}

// The whole photograph enlarged (bilinear, centred crop) to width x height, row by row.
bool WriteEnlarged(const QImage& photo, int width, int height, Random& random,
                   const QString& path) {
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB888);
    const double scale = std::max(double(width) / rgb.width(), double(height) / rgb.height());
    const double offsetX = (rgb.width() * scale - width) / 2;
    const double offsetY = (rgb.height() * scale - height) / 2;
    std::vector<int> x0(width), x1(width), wx(width);
    for (int x = 0; x < width; ++x) {
        const double sx = std::clamp((x + 0.5 + offsetX) / scale - 0.5, 0.0, rgb.width() - 1.0);
        x0[x] = int(sx);
        x1[x] = std::min(x0[x] + 1, rgb.width() - 1);
        wx[x] = int((sx - x0[x]) * 256);
    }
    return WriteBmp(path, width, height, Layouts().front(), [&](int y, std::uint8_t* bgr) {
        const double sy = std::clamp((y + 0.5 + offsetY) / scale - 0.5, 0.0, rgb.height() - 1.0);
        const int y0 = int(sy);
        const int y1 = std::min(y0 + 1, rgb.height() - 1);
        const int wy = int((sy - y0) * 256);
        const std::uint8_t* r0 = rgb.constScanLine(y0);
        const std::uint8_t* r1 = rgb.constScanLine(y1);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int top = r0[3 * x0[x] + c] * (256 - wx[x]) + r0[3 * x1[x] + c] * wx[x];
                const int bottom = r1[3 * x0[x] + c] * (256 - wx[x]) + r1[3 * x1[x] + c] * wx[x];
                bgr[3 * x + 2 - c] = std::uint8_t((top * (256 - wy) + bottom * wy) >> 16);
            }
        }
        AddGrain(bgr, 3 * width, random);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QStringList known = {"large", "small", "huge", "layouts"};
    QStringList sections = args.mid(3);
    if (sections.isEmpty()) sections = {"large", "small", "huge"};
    const bool usage = args.size() < 3 || std::any_of(sections.begin(), sections.end(),
                                                      [&](auto& s) { return !known.contains(s); });
    if (usage) {
        std::fputs(
            "usage: makebatch_bench SOURCE_FOLDER OUTPUT_FOLDER [large|small|huge|layouts]...\n",
            stderr);
        return 2;
    }
    QStringList sources;
    QDirIterator it(args[1], {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) sources << it.next();
    sources.sort();
    std::vector<QImage> photos;
    for (const QString& source : sources) {
        QImage photo(source);
        if (!photo.isNull() && photo.width() >= 1024) photos.push_back(photo);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "no photographs in %s\n", qPrintable(args[1]));
        return 1;
    }
    const QDir out(args[2]);
    const Layout& bgr24 = Layouts().front();

    // The large pictures; "layouts" takes the first four.
    const int largeCount = sections.contains("large") ? 24 : sections.contains("layouts") ? 4 : 0;
    if (largeCount > 0) {
        Random random(kLargeSeed);
        for (int i = 0; i < largeCount; ++i) {
            const Picture picture = Crop(photos[i % photos.size()], 4000, 3000, 0.4, random);
            if (sections.contains("large")) {
                out.mkpath("large");
                const QString path =
                    out.filePath(QStringLiteral("large/L%1.bmp").arg(i, 2, 10, QChar(u'0')));
                if (!WritePicture(path, picture, bgr24)) return 1;
            }
            if (!sections.contains("layouts") || i >= 4) continue;
            for (const Layout& layout : Layouts()) {
                const QString name = QStringLiteral("P%1.bmp").arg(i);
                const QString folder = QStringLiteral("layouts/") + layout.name;
                out.mkpath(folder);
                if (!WritePicture(out.filePath(folder + u'/' + name), picture, layout)) return 1;
                if (!ChangesColours(layout) || layout.compression == 1) continue;
                const QString kept = QStringLiteral("layouts/24bit-of-") + layout.name;
                out.mkpath(kept);
                if (!WriteKeptPixels(out.filePath(kept + u'/' + name), picture, layout)) return 1;
            }
        }
    }
    if (sections.contains("small")) {
        out.mkpath("small");
        Random random(kSmallSeed);
        for (int i = 0; i < 400; ++i) {
            const QString path =
                out.filePath(QStringLiteral("small/S%1.bmp").arg(i, 3, 10, QChar(u'0')));
            // Small pictures show a wider part of the photograph: scale it down first.
            const QImage& photo = photos[(i * 7) % photos.size()];
            const QImage reduced = photo.scaledToWidth(int(640 * (1.3 + 1.2 * random.unit())),
                                                       Qt::SmoothTransformation);
            if (!WritePicture(path, Crop(reduced, 640, 480, 0.0, random), bgr24)) return 1;
        }
    }
    if (sections.contains("huge")) {
        out.mkpath("huge");
        Random random(kHugeSeed);
        // The largest photograph, enlarged.
        const auto largest = std::max_element(photos.begin(), photos.end(), [](auto& a, auto& b) {
            return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
        });
        if (!WriteEnlarged(*largest, 20000, 15000, random, out.filePath("huge/huge.bmp"))) return 1;
    }
    return 0;
}
