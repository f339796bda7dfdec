#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "convert/picture.h"

namespace fw {

// A picture read by Qt's image readers (PNG, GIF, JPEG, ...), handed out as top-down BGR rows.
// Qt decodes the whole picture at once, within its allocation limit; a picture with alpha is
// laid over white.
class QtPictureSource : public PictureSource {
  public:
    // Null on failure, with `error` set.
    static std::unique_ptr<PictureSource> Open(const QString& path, PictureError& error);

    const PictureInfo& info() const override { return info_; }
    bool readRows(std::uint8_t* rows, int count, std::size_t stride) override;
    PictureError error() const override { return error_; }

  private:
    QtPictureSource(QImage image, PictureInfo info);

    QImage image_;  // Format_RGB32, or Format_ARGB32 when the picture has alpha
    PictureInfo info_;
    int nextRow_ = 0;
    PictureError error_ = PictureError::None;
};

}  // namespace fw
