// The practical limit of turning 24-bit BMP files into JPEG files: the pixel rows read with
// positioned reads, a block of rows at a time, and handed straight to libjpeg-turbo with the
// encoder settings fennoway uses (no copy: a bottom-up file's rows are handed over through
// pointers in reverse order). One file per thread, `-j` threads; each result is written as a
// plain file, OUTPUT_FOLDER/NAME.jpg. Nothing else: no checks beyond what reading the file
// needs, no temporary files, no flush.
//
//   limit_bench [-j THREADS] [-q QUALITY] OUTPUT_FOLDER FILE...
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "convert/jpegencoder.h"

namespace {

constexpr int kRowsPerBlock = 16;

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

bool ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, out, count, offset);
        if (got <= 0) return false;
        out += got;
        offset += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Converts one file; false (with a message) when it is not a 24-bit BMP or cannot be read.
bool Convert(const std::string& input, const std::string& outputFolder, int quality) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open\n", input.c_str());
        return false;
    }
    unsigned char header[54];
    const bool read = ReadAt(fd, header, sizeof header, 0);
    const std::uint32_t pixelOffset = U32(header + 10);
    const auto width = static_cast<std::int32_t>(U32(header + 18));
    const auto height = static_cast<std::int32_t>(U32(header + 22));
    if (!read || header[0] != 'B' || header[1] != 'M' || U32(header + 14) < 40 || width <= 0 ||
        height == 0 || header[28] != 24 || U32(header + 30) != 0) {
        std::fprintf(stderr, "%s: not a 24-bit BMP file\n", input.c_str());
        ::close(fd);
        return false;
    }
    const bool bottomUp = height > 0;
    const int rows = bottomUp ? height : -height;
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);

    const std::size_t slash = input.rfind('/');
    std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.rfind('.')) + ".jpg";
    std::FILE* out = std::fopen((outputFolder + "/" + name).c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot create the output\n", input.c_str());
        ::close(fd);
        return false;
    }
    std::setvbuf(out, nullptr, _IOFBF, std::size_t{1} << 20);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);  // a failure ends the program with libjpeg's message
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    const fw::JfifDensity density = fw::DensityFromPixelsPerMetre(
        static_cast<std::int32_t>(U32(header + 38)), static_cast<std::int32_t>(U32(header + 42)));
    fw::SetJpegParameters(cinfo, JDIMENSION(width), JDIMENSION(rows), quality, density,
                          fw::PixelFormat::Bgr);
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<unsigned char> block(stride * kRowsPerBlock);
    JSAMPROW pointers[kRowsPerBlock];
    bool ok = true;
    for (int y = 0; ok && y < rows; y += kRowsPerBlock) {
        const int count = std::min(kRowsPerBlock, rows - y);
        // The block's rows lie together in the file, in reverse order when bottom-up.
        const int firstFileRow = bottomUp ? rows - y - count : y;
        ok = ReadAt(fd, block.data(), stride * std::size_t(count),
                    off_t(pixelOffset + stride * std::size_t(firstFileRow)));
        for (int k = 0; k < count; ++k) {
            pointers[k] = block.data() + stride * std::size_t(bottomUp ? count - 1 - k : k);
        }
        for (int done = 0; ok && done < count;) {
            done += int(jpeg_write_scanlines(&cinfo, pointers + done, JDIMENSION(count - done)));
        }
    }
    if (ok) jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ok = std::fclose(out) == 0 && ok;
    ::close(fd);
    if (!ok) std::fprintf(stderr, "%s: read or write failed\n", input.c_str());
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    int threads = 1;
    int quality = 85;
    int arg = 1;
    // -j N or -jN, -q N or -qN.
    for (; arg < argc; ++arg) {
        const std::string option = argv[arg];
        if (option.size() < 2 || option[0] != '-' || (option[1] != 'j' && option[1] != 'q')) break;
        std::string value = option.substr(2);
        if (value.empty() && arg + 1 < argc) value = argv[++arg];
        (option[1] == 'j' ? threads : quality) = std::atoi(value.c_str());
    }
    threads = std::max(1, threads);
    if (argc - arg < 2) {
        std::fputs("usage: limit_bench [-j THREADS] [-q QUALITY] OUTPUT_FOLDER FILE...\n", stderr);
        return 2;
    }
    const std::string outputFolder = argv[arg];
    const std::vector<std::string> files(argv + arg + 1, argv + argc);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                if (!Convert(files[i], outputFolder, quality)) failed = true;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return failed ? 1 : 0;
}
