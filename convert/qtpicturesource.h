#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <memory>

#include "convert/picture.h"

namespace fw {

// A picture read by Qt's image readers (PNG, GIF, JPEG, ...), handed out as top-down BGRX rows.
// Qt decodes the whole picture at once, within its allocation limit; rows are converted a block
// at a time. A picture with alpha is laid over white.
class QtPictureSource : public PictureSource {
  public:
    enum class ZeroAlpha {
        Transparent,  // alpha 0 everywhere is a fully transparent picture (PNG, GIF, ...)
        NoAlpha,      // alpha 0 everywhere means the file has no alpha (BMP)
    };

    // Null on failure, with `error` set.
    static std::unique_ptr<PictureSource> Open(const QString& path, PictureError& error,
                                               ZeroAlpha zeroAlpha = ZeroAlpha::Transparent);

    const PictureInfo& info() const override { return info_; }
    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override;
    PictureError error() const override { return error_.load(std::memory_order_acquire); }
    // Rows of the decoded picture; safe on several threads at once.
    bool canReadRowsAt() const override { return true; }
    bool readRowsAt(int firstRow, std::uint8_t* rows, int count, std::size_t stride) override;

  private:
    QtPictureSource(QImage image, PictureInfo info);
    // Records the first failure; later ones are dropped. Returns false.
    bool fail(PictureError error);
    PictureError convertRows(int firstRow, std::uint8_t* rows, int count, std::size_t stride) const;

    QImage image_;  // as decoded
    bool alpha_ = false;
    PictureInfo info_;
    int nextRow_ = 0;
    std::atomic<PictureError> error_{PictureError::None};
};

}  // namespace fw
