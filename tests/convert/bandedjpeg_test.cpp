// Big pictures encoded in bands on several threads: the joined file is one valid JPEG stream,
// the same bytes whatever the number of threads, the same pixels as the plain encoder's, and a
// failure in any band fails the whole picture.
#include "convert/bandedjpeg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "convert/bandhelpers.h"
#include "convert/conversion.h"
#include "convert/engine.h"
#include "convertfixtures.h"
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace fw {
namespace {

using test::FolderEntries;
using test::ReadFileBytes;

// A picture in memory that reads any run of rows from any thread, as the BMP reader does for
// files. `randomAccess` false makes it a plain streaming source.
class RandomAccessPicture : public PictureSource {
  public:
    // Converts to RGB888, then swaps the first and third byte of each pixel, so rows are held
    // blue, green, red. Rows are packed with no padding: a 67-pixel row takes 201 bytes.
    explicit RandomAccessPicture(const QImage& image, bool randomAccess = true)
        : randomAccess_(randomAccess) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        info_.width = rgb.width();
        info_.height = rgb.height();
        stride_ = static_cast<std::size_t>(rgb.width()) * 3;
        bgr_.resize(stride_ * static_cast<std::size_t>(rgb.height()));
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* in = rgb.constScanLine(y);
            std::uint8_t* out = bgr_.data() + stride_ * static_cast<std::size_t>(y);
            for (int x = 0; x < rgb.width(); ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
    }

    const PictureInfo& info() const override { return info_; }
    // Read under the mutex because bands on other threads may set the error at the same time.
    PictureError error() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }
    // The tests build the plain encoder's reference from a source with this false.
    bool canReadRowsAt() const override { return randomAccess_; }

    // Streaming read for the plain encoder: one reader and no lock. The position moves on by count
    // even when the copy fails.
    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override {
        const bool read = copy(nextRow_, rows, count, stride);
        nextRow_ += count;
        return read;
    }

    // Records each reading thread, so readerCount shows whether helpers took bands. The hook runs
    // outside the lock so it can block without stalling other readers.
    bool readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) override {
        if (!randomAccess_) return false;
        {
            std::lock_guard lock(mutex_);
            readers_.insert(std::this_thread::get_id());
        }
        if (beforeRead) beforeRead(firstRow);
        return copy(firstRow, rows, count, stride);
    }

    std::size_t readerCount() const {
        std::lock_guard lock(mutex_);
        return readers_.size();
    }

    // Public so a test can set the density and ICC profile the encoder writes into the header.
    PictureInfo info_;
    // Reading the row with this number fails with Truncated; -1 never.
    int failAtRow = -1;
    // Runs before each random-access read, on the reading thread.
    std::function<void(int firstRow)> beforeRead;

  private:
    // The failure check comes before the bounds check, so any run covering failAtRow fails: with
    // failAtRow 5, a read of rows 0 to 127 fails and one from row 128 does not. Only the first
    // error is kept. Each row copies stride_ bytes into the caller's buffer at the caller's
    // stride, which may be wider.
    bool copy(int firstRow, std::uint8_t* rows, int count, std::size_t stride) {
        if (firstRow <= failAtRow && failAtRow < firstRow + count) {
            std::lock_guard lock(mutex_);
            if (error_ == PictureError::None) error_ = PictureError::Truncated;
            return false;
        }
        if (firstRow < 0 || count < 0 || firstRow + count > info_.height) return false;
        for (int r = 0; r < count; ++r) {
            std::copy_n(bgr_.data() + stride_ * static_cast<std::size_t>(firstRow + r), stride_,
                        rows + stride * static_cast<std::size_t>(r));
        }
        return true;
    }

    const bool randomAccess_;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> bgr_;
    int nextRow_ = 0;
    // Mutable so the const error and readerCount can lock it.
    mutable std::mutex mutex_;
    PictureError error_ = PictureError::None;
    std::set<std::thread::id> readers_;
};

// Threads that do nothing but help with bands, as the engine's idle workers do.
class HelperThreads {
  public:
    // All members, helpers_ included, are built before this body starts the threads in loop.
    explicit HelperThreads(int count) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
    }
    // closing_ is set under the lock and every thread woken before joining, so none sleeps through
    // shutdown; the threads are joined before helpers_ is destroyed.
    ~HelperThreads() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    BandHelpers* helpers() { return &helpers_; }

  private:
    // closing_ is checked first, so shutdown wins over pending bands; helpOnce runs with the lock
    // released so several threads can help at once.
    void loop() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || helpers_.hasWork(); });
                if (closing_) return;
            }
            helpers_.helpOnce();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    // The callback takes and drops the lock before notifying, so a thread that has just seen no
    // work but not yet gone to sleep cannot miss the wake-up.
    BandHelpers helpers_{4, [this] {
                             { std::lock_guard lock(mutex_); }
                             changed_.notify_all();
                         }};
    std::vector<std::thread> threads_;
};

// A JPEG stream decoded with libjpeg, where a warning counts as a failure.
struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// pub must stay the first member: the callbacks cast cinfo->err, which points at pub, back to the
// whole struct.
struct StrictErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings;
};

// Jumps back into whichever decoding step last called setjmp, and that step returns false.
[[noreturn]] void StrictErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<StrictErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg reports warnings with a negative level; trace messages, level zero and up, are ignored.
void StrictEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) ++reinterpret_cast<StrictErrorManager*>(cinfo->err)->warnings;
}

// The decoding steps, with trivially destructible locals only (libjpeg may longjmp out).
bool StartDecoding(jpeg_decompress_struct& cinfo, StrictErrorManager& error,
                   const QByteArray& jpeg) {
    // Each step sets its own jump point in its own frame, since a longjmp into a frame that has
    // already returned is undefined.
    if (setjmp(error.jump) != 0) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    return true;
}

bool DecodeRows(jpeg_decompress_struct& cinfo, StrictErrorManager& error, std::uint8_t* pixels) {
    if (setjmp(error.jump) != 0) return false;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Row offset is scanline times width times three bytes, so row 2 of a 67-pixel picture
        // starts at byte 402.
        JSAMPROW row = pixels + std::size_t{cinfo.output_scanline} * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// ok needs both steps to finish with no warning counted. jpeg_destroy_decompress runs in every
// case, after a jump as well.
Decoded DecodeStrictly(const QByteArray& jpeg) {
    Decoded decoded;
    jpeg_decompress_struct cinfo{};
    StrictErrorManager error{};
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = StrictErrorExit;
    error.pub.emit_message = StrictEmitMessage;
    if (StartDecoding(cinfo, error, jpeg)) {
        decoded.width = static_cast<int>(cinfo.output_width);
        decoded.height = static_cast<int>(cinfo.output_height);
        decoded.rgb.resize(std::size_t{cinfo.output_width} * cinfo.output_height * 3);
        decoded.ok = DecodeRows(cinfo, error, decoded.rgb.data()) && error.warnings == 0;
    }
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

// Encodes into a file and gives back its bytes; empty when the encoder failed.
template <typename Encode>
QByteArray EncodeToBytes(const QTemporaryDir& dir, Encode encode) {
    // Every call reuses one name, truncated on open and removed afterwards, so the encodings
    // within a test never see each other's bytes.
    const QString path = dir.filePath(QStringLiteral("encoded.jpg"));
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    const JpegWriteResult result = encode(fd);
    ::close(fd);
    const QByteArray bytes = ReadFileBytes(path);
    QFile::remove(path);
    // A failed encode fails the test here and yields empty bytes, which the callers check.
    EXPECT_TRUE(result.ok()) << result.reason().toStdString();
    return result.ok() ? bytes : QByteArray();
}

// The bytes of the stream as one encoder writes it with a restart marker after every row of
// blocks: one band as tall as the picture.
constexpr int kOneBand = 1 << 16;

// Three encodings must match byte for byte: bands on the calling thread, one band, and bands
// shared with helper threads. The plain encoder, fed by a streaming source, is compared only by
// decoded pixels.
TEST(BandedJpeg, joinedBands_areOneStreamWithThePlainEncodersPixels) {
    QTemporaryDir dir;
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    struct Case {
        int width, height, bandRows, quality;
        const char* what;
    };
    const Case cases[] = {
        {67, 45, 16, 85, "odd width, height not a multiple of 16, bands of one row of blocks"},
        {33, 100, 48, 90, "restart numbers that do not start at RST0 in a band"},
        {130, 160, 16, 75, "ten bands: the restart numbers wrap around"},
        {31, 257, 128, 95, "bands of eight rows of blocks, a last band of one pixel row"},
        {50, 40, 64, 85, "a single band"},
        {17, 130, 128, 100, "a last band of two pixel rows"},
    };
    // Three helper threads serve every case.
    HelperThreads threads(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = test::NoiseImage(c.width, c.height);
        RandomAccessPicture picture(image);
        // 11811 pixels per metre is 300 per inch (11811 × 0.0254 ≈ 300), which the header must
        // show with the JFIF density unit 1, dots per inch.
        picture.info_.xPixelsPerMetre = picture.info_.yPixelsPerMetre = 11811;
        picture.info_.iccProfile = srgb;

        const QByteArray banded = EncodeToBytes(dir, [&](int fd) {
            return EncodeJpegInBands(picture, fd, c.quality, nullptr, c.bandRows);
        });
        const QByteArray oneStream = EncodeToBytes(dir, [&](int fd) {
            // kOneBand is 65536 rows, taller than any case here (at most 257 rows), so this
            // encodes a single band.
            return EncodeJpegInBands(picture, fd, c.quality, nullptr, kOneBand);
        });
        const QByteArray helped = EncodeToBytes(dir, [&](int fd) {
            return EncodeJpegInBands(picture, fd, c.quality, threads.helpers(), c.bandRows);
        });
        ASSERT_FALSE(banded.isEmpty());
        EXPECT_TRUE(banded == oneStream);
        EXPECT_TRUE(helped == banded);

        RandomAccessPicture streamed(image, false);
        // The streaming copy gets the same density and profile, so only the encoding path differs.
        streamed.info_ = picture.info_;
        const QByteArray plain =
            EncodeToBytes(dir, [&](int fd) { return EncodeJpeg(streamed, fd, c.quality); });
        const Decoded decodedBanded = DecodeStrictly(banded);
        const Decoded decodedPlain = DecodeStrictly(plain);
        ASSERT_TRUE(decodedBanded.ok);
        ASSERT_TRUE(decodedPlain.ok);
        EXPECT_EQ(decodedBanded.width, c.width);
        EXPECT_EQ(decodedBanded.height, c.height);
        EXPECT_TRUE(decodedBanded.rgb == decodedPlain.rgb);

        const test::JpegHeader header = test::ReadJpegHeader(banded);
        EXPECT_EQ(header.densityUnit, 1);
        EXPECT_EQ(header.xDensity, 300);
        EXPECT_EQ(header.iccProfile, srgb);
    }
}

// Band height is a whole multiple of 128 rows, never less than 128. Above that minimum, the band's
// pixel count lies within 64 rows' worth of kJpegBandPixels, half a 128-row step.
TEST(BandedJpeg, bandLayout_wholeRowsOfBlocksFromThePictureSizeOnly) {
    for (int width : {1, 640, 4000, 20000, 65500}) {
        SCOPED_TRACE(width);
        const int rows = JpegBandRows(width);
        EXPECT_EQ(rows % 128, 0);
        EXPECT_GE(rows, 128);
        // About the intended number of pixels, unless a band's minimum is more.
        if (rows > 128) {
            EXPECT_LE(std::abs(std::int64_t{rows} * width - kJpegBandPixels), 64 * width);
        }
    }
}

// Pictures from the threshold up are banded (a restart marker, DRI, in their headers); below it
// they keep the plain encoder's bytes.
TEST(BandedJpeg, picturesAroundTheThreshold_bandedFromItUp) {
    QTemporaryDir dir;
    constexpr int kWidth = 2000;
    // The threshold height is the exact pixel count divided by the width, checked to divide
    // evenly, and taller than one band, so a banded picture here has more than one band.
    const int threshold = static_cast<int>(kJpegBandedMinPixels / kWidth);
    ASSERT_EQ(std::int64_t{kWidth} * threshold, kJpegBandedMinPixels);
    ASSERT_GT(threshold, JpegBandRows(kWidth));
    // Looks for the DRI marker FF DD before the first start-of-scan marker FF DA, that is, within
    // the header.
    const auto hasRestartInterval = [](const QByteArray& jpeg) {
        const qsizetype sos = jpeg.indexOf("\xFF\xDA");
        return jpeg.left(sos).contains("\xFF\xDD");
    };
    // One row below the threshold and exactly at it.
    for (int height : {threshold - 1, threshold}) {
        SCOPED_TRACE(height);
        const QImage image = test::GradientImage(kWidth, height);
        RandomAccessPicture picture(image);
        RandomAccessPicture streamed(image, false);
        const QByteArray written =
            EncodeToBytes(dir, [&](int fd) { return EncodeJpeg(picture, fd, 85); });
        const QByteArray plain =
            EncodeToBytes(dir, [&](int fd) { return EncodeJpeg(streamed, fd, 85); });
        EXPECT_EQ(EncodesInBands(kWidth, height), height == threshold);
        if (height < threshold) {
            // Below the threshold even a random-access source gets the plain encoder's bytes.
            EXPECT_TRUE(written == plain);
        } else {
            EXPECT_TRUE(hasRestartInterval(written));
            EXPECT_FALSE(hasRestartInterval(plain));
            const Decoded decoded = DecodeStrictly(written);
            ASSERT_TRUE(decoded.ok);
            // Banded and plain streams differ in bytes but must decode to the same pixels.
            EXPECT_TRUE(decoded.rgb == DecodeStrictly(plain).rgb);
        }
    }
}

// A read failure in any band fails the picture just as it fails the plain encoder: the same
// result, and the previous file left as it was with nothing else in the folder.
TEST(BandedJpeg, bandFailingMidWay_failsThePictureAsThePlainEncoderDoes) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    constexpr int kWidth = 2000;
    // 300 rows past the threshold, so the picture is split into several bands.
    const int height = static_cast<int>(kJpegBandedMinPixels / kWidth) + 300;
    const int bandRows = JpegBandRows(kWidth);
    ASSERT_TRUE(EncodesInBands(kWidth, height));
    const QImage image = test::GradientImage(kWidth, height);
    HelperThreads threads(2);
    // Row 5 fails in the first band, bandRows + 40 in the second and height - 1 in the last. Each
    // runs once without helpers and once with two helper threads.
    for (const int failAtRow : {5, bandRows + 40, height - 1}) {
        for (BandHelpers* helpers : {static_cast<BandHelpers*>(nullptr), threads.helpers()}) {
            SCOPED_TRACE(failAtRow);
            // A previous file is put in place so the test can see that a failure leaves it
            // untouched.
            test::WriteFileBytes(output, "previous");
            // A fresh source each time, since the first error sticks and a used streaming source
            // has already moved on.
            RandomAccessPicture picture(image);
            picture.failAtRow = failAtRow;
            const JpegWriteResult result =
                WriteJpegFile(picture, output, 85, {}, AtomicFile::Temporary::Unnamed, helpers);
            RandomAccessPicture streamed(image, false);
            streamed.failAtRow = failAtRow;
            const JpegWriteResult plain = WriteJpegFile(streamed, output, 85);
            EXPECT_EQ(result.failure, SaveFailure::PictureReadFailed);
            EXPECT_EQ(result.pictureError, PictureError::Truncated);
            EXPECT_EQ(result.failure, plain.failure);
            EXPECT_EQ(result.reason(), plain.reason());
            EXPECT_TRUE(result.rowsRead);
            EXPECT_EQ(ReadFileBytes(output), "previous");
            // No temporary file is left beside the output.
            EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("out.jpg")});

            RandomAccessPicture again(image);
            again.failAtRow = failAtRow;
            // The conversion layer reports the same read failure as a load failure, with the
            // description of Truncated as its reason.
            const ConversionResult converted = ConvertOpenedPicture(again, {}, output, 85, helpers);
            EXPECT_EQ(converted.stage, ConversionResult::Stage::LoadFailed);
            EXPECT_EQ(converted.reason, Describe(PictureError::Truncated));
            EXPECT_EQ(ReadFileBytes(output), "previous");
        }
    }
}

TEST(BandedJpeg, outputThatRefusesTheWrite_failsWithTheSystemsReason) {
    QTemporaryDir dir;
    // An empty file opened read-only gives a descriptor the encoder cannot write to, so the write
    // fails with EBADF as the system error.
    const QString path = dir.filePath(QStringLiteral("read-only.jpg"));
    test::WriteFileBytes(path, "");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RandomAccessPicture picture(test::GradientImage(40, 100));
    // A 40 by 100 picture in bands of 32 rows.
    const JpegWriteResult result = EncodeJpegInBands(picture, fd, 85, nullptr, 32);
    ::close(fd);
    EXPECT_EQ(result.failure, SaveFailure::WriteFailed);
    EXPECT_EQ(result.osError, EBADF);
}

// The engine lends its idle workers to a big picture alone in a run, and the file is the same
// whatever the number of workers.
TEST(BandedJpeg, engineLendsIdleWorkersToABigPicture_sameBytesForAnyWorkerCount) {
    QTemporaryDir dir;
    constexpr int kWidth = 2000;
    // Two bands of bandRows rows, then a last one of 52 rows.
    const int height = JpegBandRows(kWidth) * 2 + 52;  // three bands
    ASSERT_TRUE(EncodesInBands(kWidth, height));
    const QImage image = test::NoiseImage(kWidth, height);
    QByteArray first;
    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        RandomAccessPicture picture(image);
        // The first band is the converting worker's own; it waits until another worker has
        // taken a band, which only a lent worker can do meanwhile.
        std::mutex mutex;
        std::condition_variable helped;
        std::thread::id owner;
        bool otherReader = false;
        // The thread reading row 0 is the converting worker. With more than one worker it waits
        // until a band is read on another thread; the wait is capped at 20 seconds so a failure
        // cannot hang the test. With one worker nothing waits, since no other thread could read.
        picture.beforeRead = [&](int firstRow) {
            std::unique_lock lock(mutex);
            if (firstRow == 0) owner = std::this_thread::get_id();
            if (workers == 1) return;
            if (firstRow == 0) {
                helped.wait_for(lock, std::chrono::seconds(20), [&] { return otherReader; });
            } else if (std::this_thread::get_id() != owner) {
                otherReader = true;
                helped.notify_all();
            }
        };
        const QString output = dir.filePath(QStringLiteral("big%1.jpg").arg(workers));
        // Every job converts the same in-memory picture and ignores the input name, so only the
        // helpers lent by the engine vary.
        Converter converter = [&](const QString&, const QString& out, int quality,
                                  BandHelpers* helpers) {
            return ConvertOpenedPicture(picture, {}, out, quality, helpers);
        };
        ConversionEngine engine(workers, converter);
        ConversionEngine::Steps steps;
        steps.take = [&](int) {
            return std::optional(ConversionJob{QStringLiteral("big.bmp"), output, 85});
        };
        ConversionResult result;
        steps.finish = [&](int, const ConversionJob&, const ConversionResult& r) { result = r; };
        ASSERT_TRUE(engine.run(1, steps));
        EXPECT_EQ(result.stage, ConversionResult::Stage::Converted) << result.reason.toStdString();
        // More than one thread read rows exactly when there were idle workers to lend.
        EXPECT_EQ(picture.readerCount() > 1, workers > 1);
        const QByteArray bytes = ReadFileBytes(output);
        ASSERT_TRUE(DecodeStrictly(bytes).ok);
        // The file from the first worker count is the reference for the others.
        if (first.isEmpty()) first = bytes;
        EXPECT_TRUE(bytes == first);
    }
}

}  // namespace
}  // namespace fw
