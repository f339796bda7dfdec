// libFuzzer target for the BMP reader: opens the bytes as a BMP and reads every row, a varying
// number at a time. Limits keep each picture small so that the fuzzer spends its time on
// headers, masks and RLE codes rather than on large pixel loops.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/bmpreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fw::BmpLimits limits;
    limits.maxWidth = 1 << 14;
    limits.maxHeight = 1 << 14;
    limits.maxPixels = 1 << 20;
    limits.maxRowBytes = 1 << 16;
    limits.maxRlePlaneBytes = 1 << 20;
    limits.maxIccBytes = 1 << 16;

    fw::PictureError error = fw::PictureError::None;
    auto source =
        fw::OpenBmp(fw::MakeBmpMemoryInput(QByteArray::fromRawData(
                        reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))),
                    error, limits);
    if (!source) {
        if (error == fw::PictureError::None) std::abort();  // a failure must say why
        return 0;
    }
    const fw::PictureInfo& info = source->info();
    if (info.width <= 0 || info.height <= 0) std::abort();

    const std::size_t rowBytes = static_cast<std::size_t>(info.width) * 3;
    const int maxRows = 5;
    std::vector<std::uint8_t> rows(rowBytes * maxRows);
    for (int y = 0, step = 1; y < info.height; y += step, step = step % maxRows + 1) {
        const int n = std::min(step, info.height - y);
        if (!source->readRows(rows.data(), n, rowBytes)) {
            if (source->error() == fw::PictureError::None) std::abort();
            break;
        }
    }
    return 0;
}
