// Where encoding one picture in bands starts to pay: a photograph cropped or tiled to sizes from
// 0.5 to 48 megapixels, held in memory, encoded by the plain encoder (one stream, one thread),
// in bands by one thread (what bands cost when every worker is busy with files of its own), and
// in bands by two threads (what an idle worker gains). Best of several runs each; output to
// /dev/null. Pictures the program would not band are cut in two bands here.
//
//   bandthreshold_bench PICTURE [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/bandedjpeg.h"
#include "convert/bandhelpers.h"
#include "convert/picture.h"

namespace {

using namespace fw;

// A picture in memory as 24-bit BGR rows, read in order or at random.
class MemoryPicture : public PictureSource {
  public:
    MemoryPicture(const std::vector<std::uint8_t>& bgr, int width, int height, bool randomAccess)
        : bgr_(bgr), randomAccess_(randomAccess) {
        info_.width = width;
        info_.height = height;
    }
    const PictureInfo& info() const override { return info_; }
    PictureError error() const override { return PictureError::None; }
    bool canReadRowsAt() const override { return randomAccess_; }
    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override {
        const bool read = readRowsAt(next_, rows, count, stride);
        next_ += count;
        return read;
    }
    bool readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) override {
        const std::size_t rowBytes = std::size_t(info_.width) * 3;
        for (int r = 0; r < count; ++r) {
            std::copy_n(bgr_.data() + rowBytes * std::size_t(firstRow + r), rowBytes,
                        rows + stride * std::size_t(r));
        }
        return true;
    }

  private:
    const std::vector<std::uint8_t>& bgr_;
    const bool randomAccess_;
    PictureInfo info_;
    int next_ = 0;
};

// One thread that helps with bands, as an idle worker of the engine does.
class Helper {
  public:
    Helper() : thread_([this] { loop(); }) {}
    ~Helper() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BandHelpers* helpers() { return &helpers_; }

  private:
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
    BandHelpers helpers_{2, [this] {
                             { std::lock_guard lock(mutex_); }
                             changed_.notify_all();
                         }};
    std::thread thread_;
};

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
};

template <typename Encode>
Timing Best(int rounds, Encode encode) {
    Timing best;
    for (int i = 0; i < rounds; ++i) {
        const double wall = Seconds(CLOCK_MONOTONIC);
        const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        if (!encode()) {
            std::fprintf(stderr, "encoding failed\n");
            std::exit(1);
        }
        best.wall = std::min(best.wall, Seconds(CLOCK_MONOTONIC) - wall);
        best.cpu = std::min(best.cpu, Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bandthreshold_bench PICTURE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QImage photo =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB888);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Helper helper;

    std::printf("  %-13s %6s %5s   %-8s %-17s %-17s %s\n", "picture", "MP", "bands", "plain",
                "bands, 1 thread", "bands, 2 threads", "the program");
    const int sizes[][2] = {{800, 600},   {1200, 900},  {1600, 1200}, {2000, 1500},
                            {2400, 1800}, {2800, 2100}, {4000, 3000}, {8000, 6000}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        // The photograph tiled (mirrored, so that no edge shows) up to the size needed.
        std::vector<std::uint8_t> bgr(std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const int ty = (y / photo.height()) % 2 ? photo.height() - 1 - y % photo.height()
                                                    : y % photo.height();
            const std::uint8_t* in = photo.constScanLine(ty);
            std::uint8_t* out = bgr.data() + std::size_t(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                const int tx = (x / photo.width()) % 2 ? photo.width() - 1 - x % photo.width()
                                                       : x % photo.width();
                out[3 * x] = in[3 * tx + 2];
                out[3 * x + 1] = in[3 * tx + 1];
                out[3 * x + 2] = in[3 * tx];
            }
        }
        // The program's bands, but at least two, to show what a second thread could gain on
        // pictures too small to be banded.
        const int bandRows = std::min(JpegBandRows(width), (height / 2 + 15) / 16 * 16);
        const Timing plain = Best(rounds, [&] {
            MemoryPicture picture(bgr, width, height, false);
            return EncodeJpeg(picture, sink, 85).ok();
        });
        const Timing alone = Best(rounds, [&] {
            MemoryPicture picture(bgr, width, height, true);
            return EncodeJpegInBands(picture, sink, 85, nullptr, bandRows).ok();
        });
        const Timing helped = Best(rounds, [&] {
            MemoryPicture picture(bgr, width, height, true);
            return EncodeJpegInBands(picture, sink, 85, helper.helpers(), bandRows).ok();
        });
        const int bands = (height + bandRows - 1) / bandRows;
        std::printf(
            "  %5d x %-5d %6.2f %5d %6.1f ms %6.1f ms (cpu %4.2fx) %6.1f ms (%4.2fx)   %s\n", width,
            height, width * double(height) / 1e6, bands, plain.wall * 1e3, alone.wall * 1e3,
            alone.cpu / plain.cpu, helped.wall * 1e3, plain.wall / helped.wall,
            EncodesInBands(width, height) ? "bands" : "one stream");
    }
    ::close(sink);
    return 0;
}
