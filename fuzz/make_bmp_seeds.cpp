// Writes the fuzz seed corpus into the folder given: small BMP files of every header version,
// bit depth and compression the reader knows, made with the tests' fixture writer.
#include <QDir>
#include <QString>
#include <cstdio>

#include "tests/convert/bmpfixtures.h"

using fw::test::BmpFixture;

namespace {

// A 5x3 picture; at 8 bits or fewer the palette has at most six entries (two at 1 bit), entry i
// being i * 0x2A3B4C, which keeps the palette and its indices small.
BmpFixture Seed(int headerBytes, int bpp, std::uint32_t compression, bool topDown = false) {
    BmpFixture f;
    f.headerBytes = headerBytes;
    f.width = 5;
    f.height = 3;
    f.topDown = topDown;
    f.bitsPerPixel = bpp;
    f.compression = compression;
    if (bpp <= 8) {
        for (std::uint32_t i = 0; i < (1u << bpp) && i < 6; ++i) f.palette.push_back(i * 0x2A3B4C);
    }
    for (int i = 0; i < f.width * f.height; ++i) {
        // The product wraps modulo 2^32 and spreads the values; palette depths take (v >> 7)
        // modulo the palette size, so every index names an entry, and other depths take the top
        // bpp bits (v >> 16 at 16 bits, all of v at 32).
        const std::uint32_t v = static_cast<std::uint32_t>(i * 2654435761u);
        f.pixels.push_back(bpp <= 8 ? (v >> 7) % f.palette.size() : v >> (32 - bpp));
    }
    // 16-bit bitfields get 5-6-5 masks with no alpha mask; 32-bit bitfields get one byte per
    // channel, with the top byte as alpha.
    if (compression == fw::test::kBmpBitfields || compression == fw::test::kBmpAlphaBitfields) {
        f.masks = bpp == 16 ? std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}
                            : std::array<std::uint32_t, 4>{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 for a wrong call, 1 when the folder cannot be made or a seed cannot be
    // written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) return 1;
    using namespace fw::test;
    std::vector<BmpFixture> seeds = {
        Seed(12, 1, kBmpRgb),        Seed(12, 8, kBmpRgb),
        Seed(12, 24, kBmpRgb),       Seed(16, 24, kBmpRgb),
        Seed(40, 1, kBmpRgb),        Seed(40, 4, kBmpRgb),
        Seed(40, 8, kBmpRgb, true),  Seed(40, 16, kBmpRgb),
        Seed(40, 16, kBmpBitfields), Seed(40, 24, kBmpRgb, true),
        Seed(40, 32, kBmpRgb),       Seed(40, 32, kBmpAlphaBitfields),
        Seed(40, 8, kBmpRle8),       Seed(40, 4, kBmpRle4),
        Seed(52, 16, kBmpBitfields), Seed(56, 32, kBmpBitfields, true),
        Seed(64, 8, kBmpRgb),        Seed(108, 32, kBmpBitfields),
        Seed(124, 24, kBmpRgb),
    };
    // The only seed with an ICC profile (24 bytes) and a nonzero resolution, which the limits'
    // maxIccBytes then has to pass.
    BmpFixture withProfile = Seed(124, 32, kBmpBitfields);
    withProfile.iccProfile = QByteArray(24, 'c');
    withProfile.xPixelsPerMetre = 2835;
    seeds.push_back(withProfile);
    // Carries an RLE8 stream given byte by byte rather than derived from the pixels.
    BmpFixture rleByHand = Seed(40, 8, kBmpRle8);
    rleByHand.rleStream = QByteArray::fromHex(
        "0301000000020101000302010200000502"
        "0001");
    seeds.push_back(rleByHand);

    int n = 0;
    for (const BmpFixture& f : seeds) {
        // Names run seed01.bmp, seed02.bmp and so on, padded to two digits so that the seeds sort
        // in the order listed.
        const QString name = QStringLiteral("seed%1.bmp").arg(++n, 2, 10, QLatin1Char('0'));
        if (!WriteFile(dir.filePath(name), BuildBmp(f))) return 1;
    }
    return 0;
}
