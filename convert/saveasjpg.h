#pragma once

#include <QString>
#include <cstdint>

#include "convert/jpegwriter.h"

namespace fw {

class PictureHolder;

// Writes the picture in `holder` as a JPEG file at `path` with `quality` (0-100; a larger
// value counts as 100). The file appears complete or not at all, an existing file is replaced,
// and the picture's own file is never written over. Returns what happened; throws nothing.
JpegWriteResult SaveHolderAsJpeg(PictureHolder& holder, const QString& path, int quality);

// As SaveHolderAsJpeg, raising error 5 "Cannot save the image. GDI+ Error:" followed by the
// GDI+ status of the failure. An empty holder fails with status 2 (invalid parameter).
void SaveJPG(PictureHolder& picture, const QString& path, std::uint8_t quality);

}  // namespace fw
