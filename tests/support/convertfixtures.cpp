/*
 * Builds test pictures, compares pictures channel by channel, reads JPEG headers back through
 * libjpeg, feeds a held picture to the converter as BGR rows, and runs test bodies in a forked
 * child. GradientImage and NoiseImage make inputs, and MaxChannelDifference, MeanChannelDifference
 * and ReadJpegHeader check what the converter wrote. ReadJpegHeader sends every libjpeg error
 * through TestErrorExit, which jumps back into ReadHeaderInto's setjmp, so a broken file gives an
 * invalid header instead of ending the program.
 */
#include "support/convertfixtures.h"

#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace fw::test {

QImage GradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red and green each run from 0 to 255 along their axis. For a width of 3, x = 0, 1, 2
            // gives red 0, 127, 255. std::max keeps a size of 1 from dividing by zero. Blue stays
            // between 128 and 227.
            image.setPixel(x, y,
                           qRgb(255 * x / std::max(1, width - 1), 255 * y / std::max(1, height - 1),
                                128 + 100 * (x + y) / std::max(1, width + height)));
        }
    }
    return image;
}

QImage NoiseImage(int width, int height) {
    // A fixed seed gives the same noise on every run, so file sizes repeat from run to run.
    QRandomGenerator random(20261213);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Alpha is forced opaque, and the low 24 bits of each draw become red, green and blue.
        for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failing ASSERT returns only from this helper, so a failed open skips the write, and the
    // caller goes on with the test marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

namespace {

// Converts both pictures to RGB32 and calls fn three times per pixel, with the absolute red, green
// and blue differences. It walks a's size, so callers check that the sizes match first.
template <typename Fn>
void ForEachChannel(const QImage& a, const QImage& b, Fn fn) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            fn(std::abs(qRed(p) - qRed(q)));
            fn(std::abs(qGreen(p) - qGreen(q)));
            fn(std::abs(qBlue(p) - qBlue(q)));
        }
    }
}

struct TestErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The cast holds because pub is TestErrorManager's first member, and cinfo->err points at it.
[[noreturn]] void TestErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestErrorManager*>(cinfo->err)->jump, 1);
}

// Reads the headers into plain data; the only setjmp of the tests, with trivial locals.
bool ReadHeaderInto(jpeg_decompress_struct& cinfo, TestErrorManager& error, const QByteArray& jpeg,
                    JOCTET** icc, unsigned int* iccSize) {
    if (setjmp(error.jump) != 0) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    // Keeps APP2 markers, where ICC profiles live. They must be saved before jpeg_read_header for
    // jpeg_read_icc_profile to assemble them.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // With no profile, both outputs are reset, so the caller stores no profile.
    if (!jpeg_read_icc_profile(&cinfo, icc, iccSize)) {
        *icc = nullptr;
        *iccSize = 0;
    }
    return true;
}

}  // namespace

int MaxChannelDifference(const QImage& a, const QImage& b) {
    // 256 lies above any real difference (0 to 255), so pictures of different sizes always fail a
    // threshold check.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    ForEachChannel(a, b, [&](int d) { largest = std::max(largest, d); });
    return largest;
}

double MeanChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    double sum = 0;
    qint64 count = 0;
    ForEachChannel(a, b, [&](int d) {
        sum += d;
        ++count;
    });
    // count is zero only for two empty pictures of the same size, which then differ by 0.
    return count ? sum / count : 0;
}

JpegHeader ReadJpegHeader(const QByteArray& jpeg) {
    JpegHeader header;
    jpeg_decompress_struct cinfo{};
    TestErrorManager error{};
    // The error manager has to be in place before ReadHeaderInto calls jpeg_create_decompress.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = TestErrorExit;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (ReadHeaderInto(cinfo, error, jpeg, &icc, &iccSize)) {
        header.valid = true;
        header.width = static_cast<int>(cinfo.image_width);
        header.height = static_cast<int>(cinfo.image_height);
        header.progressive = cinfo.progressive_mode;
        header.jfif = cinfo.saw_JFIF_marker;
        header.components = cinfo.num_components;
        // At most three components fit in sampling, so any further component's factors are not
        // recorded.
        for (int c = 0; c < std::min(3, cinfo.num_components); ++c) {
            header.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
            header.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
        }
        header.densityUnit = cinfo.density_unit;
        header.xDensity = cinfo.X_density;
        header.yDensity = cinfo.Y_density;
        if (icc) header.iccProfile = QByteArray(reinterpret_cast<const char*>(icc), iccSize);
    }
    // Runs on both paths. libjpeg allocated the profile for the caller to free, and free(nullptr)
    // does nothing.
    std::free(icc);
    jpeg_destroy_decompress(&cinfo);
    return header;
}

MemoryPicture::MemoryPicture(const QImage& image)
    : image_(image.convertToFormat(QImage::Format_RGB32)) {
    info_.width = image_.width();
    info_.height = image_.height();
}

bool MemoryPicture::readRows(std::uint8_t* rows, int count, std::size_t stride) {
    // Once an error is recorded, every later call fails at once.
    if (error_ != PictureError::None) return false;
    if (beforeBlock) beforeBlock(rowsHanded);
    largestBlock = std::max(largestBlock, count);
    for (int r = 0; r < count; ++r) {
        const int y = rowsHanded + r;
        // failAtRow is tested before the end of the picture, so it wins when both hold. A row past
        // the end counts as Corrupt. On failure rowsHanded is not advanced. With failAtRow 5 and
        // blocks of 4, the second call copies row 4, then fails at row 5.
        if (y == failAtRow || y >= image_.height()) {
            error_ = y == failAtRow ? failError : PictureError::Corrupt;
            return false;
        }
        const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        // stride may exceed 3 * width, and the bytes past the pixels are left untouched.
        std::uint8_t* out = rows + stride * r;
        for (int x = 0; x < image_.width(); ++x) {
            out[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
    rowsHanded += count;
    return true;
}

int RunInChild(const std::function<int()>& body, bool unprivileged) {
    // Flushes stdio first so that buffered output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // setgid comes first, because after setuid the process could no longer change its group.
        // Exit status 126 marks a failed switch.
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        ::_exit(body());
    }
    int status = 0;
    // Retries the wait whenever a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Reports a signal the way shells do.
    return 128 + WTERMSIG(status);
}

}  // namespace fw::test
