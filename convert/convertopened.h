#pragma once

#include <QString>

#include "convert/conversion.h"
#include "convert/picture.h"
#include "platform/atomicfile.h"

namespace fw {

// The second half of ConvertPicture: writes a picture already opened (no row read yet) as a
// JPEG file at `output`. `input` is the picture's own file, which is never written over. Pixels
// that cannot be read while encoding make a LoadFailed result: the picture did not load, and
// nothing was written. `helpers` as for ConvertPicture.
ConversionResult ConvertOpenedPicture(PictureSource& source, const FileIdentity& input,
                                      const QString& output, int quality,
                                      BandHelpers* helpers = nullptr);

}  // namespace fw
