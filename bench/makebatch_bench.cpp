// Generates the benchmark batch, the same bytes on every machine: crops of the photographs in
// Debian's mate-backgrounds package, scaled, with a little fixed-seed grain, written as
// bottom-up 24-bit BMP files.
//
//   makebatch_bench SOURCE_FOLDER OUTPUT_FOLDER
//
// OUTPUT_FOLDER/large: 24 files of 4000 x 3000; OUTPUT_FOLDER/small: 400 files of 640 x 480;
// OUTPUT_FOLDER/huge/huge.bmp: one file of 20000 x 15000, written row by row (the picture is
// never held whole in memory).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

// Writes a bottom-up 24-bit BMP whose rows come from `rowAt(y, bgr)` (y counted from the top).
template <class RowAt>
bool WriteBmp(const QString& path, int width, int height, RowAt rowAt) {
    const std::uint64_t stride = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t pixelBytes = stride * std::uint64_t(height);
    std::uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, std::uint32_t(std::min<std::uint64_t>(54 + pixelBytes, 0xFFFFFFFFu)));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, std::uint32_t(width));
    Put32(header + 22, std::uint32_t(height));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, std::uint32_t(std::min<std::uint64_t>(pixelBytes, 0xFFFFFFFFu)));
    Put32(header + 38, 2835);  // 72 dpi
    Put32(header + 42, 2835);
    const QString temporary = path + QStringLiteral(".part");
    std::FILE* file = std::fopen(QFile::encodeName(temporary).constData(), "wb");
    if (!file) return false;
    std::vector<std::uint8_t> row(stride, 0);
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (int y = height - 1; ok && y >= 0; --y) {
        rowAt(y, row.data());
        ok = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    ok = std::fclose(file) == 0 && ok;
    return ok && QFile::rename(temporary, path);
}

// A crop of `photo` scaled to cover width x height (zoomed by 1 + up to `extraZoom`), at an
// offset chosen by `random`, with grain.
bool WriteCrop(const QImage& photo, int width, int height, double extraZoom, Random& random,
               const QString& path) {
    const double cover = std::max(double(width) / photo.width(), double(height) / photo.height());
    const double zoom = cover * (1.0 + extraZoom * random.unit());
    const QImage scaled =
        photo
            .scaled(int(std::ceil(photo.width() * zoom)), int(std::ceil(photo.height() * zoom)),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB888);
    const int left = int(random.unit() * (scaled.width() - width + 1));
    const int top = int(random.unit() * (scaled.height() - height + 1));
    return WriteBmp(path, width, height, [&](int y, std::uint8_t* bgr) {
        const std::uint8_t* rgb = scaled.constScanLine(top + y) + 3 * left;
        for (int x = 0; x < width; ++x) {
            bgr[3 * x] = rgb[3 * x + 2];
            bgr[3 * x + 1] = rgb[3 * x + 1];
            bgr[3 * x + 2] = rgb[3 * x];
        }
        AddGrain(bgr, 3 * width, random);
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
    return WriteBmp(path, width, height, [&](int y, std::uint8_t* bgr) {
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
    if (args.size() != 3) {
        std::fputs("usage: makebatch_bench SOURCE_FOLDER OUTPUT_FOLDER\n", stderr);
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
    for (const char* sub : {"large", "small", "huge"}) out.mkpath(QLatin1String(sub));

    Random random(20261213);
    for (int i = 0; i < 24; ++i) {
        const QString path =
            out.filePath(QStringLiteral("large/L%1.bmp").arg(i, 2, 10, QChar(u'0')));
        if (!WriteCrop(photos[i % photos.size()], 4000, 3000, 0.4, random, path)) return 1;
    }
    for (int i = 0; i < 400; ++i) {
        const QString path =
            out.filePath(QStringLiteral("small/S%1.bmp").arg(i, 3, 10, QChar(u'0')));
        // Small pictures show a wider part of the photograph: scale it down first.
        const QImage& photo = photos[(i * 7) % photos.size()];
        const QImage reduced =
            photo.scaledToWidth(int(640 * (1.3 + 1.2 * random.unit())), Qt::SmoothTransformation);
        if (!WriteCrop(reduced, 640, 480, 0.0, random, path)) return 1;
    }
    // The largest photograph, enlarged.
    const auto largest = std::max_element(photos.begin(), photos.end(), [](auto& a, auto& b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    if (!WriteEnlarged(*largest, 20000, 15000, random, out.filePath("huge/huge.bmp"))) return 1;
    return 0;
}
