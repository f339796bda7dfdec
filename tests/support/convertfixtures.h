#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

#include "convert/picture.h"

namespace fw::test {

// A smooth picture with colour everywhere, so that JPEG's losses stay small and measurable.
QImage GradientImage(int width, int height);
// Fixed-seed noise: large JPEG files, for writes that must take a while.
QImage NoiseImage(int width, int height);

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);
// Every name in a folder, hidden ones included, sorted.
QStringList FolderEntries(const QString& folder);

// The largest difference of any colour channel between two pictures of the same size, and the
// mean difference per channel.
int MaxChannelDifference(const QImage& a, const QImage& b);
double MeanChannelDifference(const QImage& a, const QImage& b);

// What a JPEG file says in its headers, read back with libjpeg.
struct JpegHeader {
    bool valid = false;
    int width = 0;
    int height = 0;
    bool progressive = false;
    bool jfif = false;
    int components = 0;
    int sampling[3][2] = {};  // horizontal, vertical factor per component
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;
    QByteArray iccProfile;
};
JpegHeader ReadJpegHeader(const QByteArray& jpeg);

// A picture held in memory and handed out as BGR rows, with the info the test wants, and
// a record of how it was read.
class MemoryPicture : public PictureSource {
  public:
    explicit MemoryPicture(const QImage& image);

    const PictureInfo& info() const override { return info_; }
    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override;
    PictureError error() const override { return error_; }

    PictureInfo info_;
    // Reading the row with this number fails with `failError`; -1 never.
    int failAtRow = -1;
    PictureError failError = PictureError::Truncated;
    // Runs before each block with the number of its first row.
    std::function<void(int firstRow)> beforeBlock;

    int rowsHanded = 0;
    int largestBlock = 0;

  private:
    QImage image_;
    PictureError error_ = PictureError::None;
};

// Runs `body` in a child process and returns its exit status (or 128 + signal). With
// `unprivileged`, a child of root first becomes the user "nobody", so that permissions apply.
int RunInChild(const std::function<int()>& body, bool unprivileged);

}  // namespace fw::test
