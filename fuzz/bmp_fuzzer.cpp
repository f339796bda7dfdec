// libFuzzer target for the BMP reader: opens the bytes as a BMP and reads every row, a varying
// number at a time, then again at random in bands, which must give the same bytes. Limits keep each
// picture small so that the fuzzer spends its time on headers, masks and RLE codes rather than on
// large pixel loops.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/bmpreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fw::BmpLimits limits;
    limits.maxWidth = 1 << 14;
    limits.maxHeight = 1 << 14;
    limits.maxPixels = 1 << 20;
    limits.maxRowBytes = 1 << 16;
    limits.maxRlePixels = 1 << 20;
    limits.maxIccBytes = 1 << 16;

    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fw::PictureError error = fw::PictureError::None;
    auto source = fw::OpenBmp(fw::MakeBmpMemoryInput(bytes), error, limits);
    if (!source) {
        if (error == fw::PictureError::None) std::abort();  // a failure must say why
        return 0;
    }
    const fw::PictureInfo& info = source->info();
    if (info.width <= 0 || info.height <= 0) std::abort();

    // Every row in order, a varying number at a time.
    const std::size_t rowBytes = info.rowBytes();
    const int maxRows = 5;
    std::vector<std::uint8_t> inOrder(rowBytes * static_cast<std::size_t>(info.height));
    bool complete = true;
    for (int y = 0, step = 1; y < info.height; y += step, step = step % maxRows + 1) {
        const int n = std::min(step, info.height - y);
        if (!source->readRows(inOrder.data() + rowBytes * y, n, rowBytes)) {
            if (source->error() == fw::PictureError::None) std::abort();
            complete = false;
            break;
        }
    }

    // The same rows at random, in bands from the bottom up on a second source: where the rows
    // in order all came, these must come too and be the same bytes.
    auto bands = fw::OpenBmp(fw::MakeBmpMemoryInput(bytes), error, limits);
    if (!bands || !bands->canReadRowsAt()) std::abort();  // it opened once
    const int bandRows = 3;
    std::vector<std::uint8_t> band(rowBytes * bandRows);
    for (int first = (info.height - 1) / bandRows * bandRows; first >= 0; first -= bandRows) {
        const int n = std::min(bandRows, info.height - first);
        if (!bands->readRowsAt(first, band.data(), n, rowBytes)) {
            if (bands->error() == fw::PictureError::None || complete) std::abort();
            break;
        }
        if (complete &&
            std::memcmp(band.data(), inOrder.data() + rowBytes * first, rowBytes * n) != 0) {
            std::abort();
        }
    }
    return 0;
}
