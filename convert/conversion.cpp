#include "convert/conversion.h"

#include <new>

#include "convert/jpegwriter.h"
#include "convert/loadpics.h"
#include "convert/picture.h"
#include "platform/atomicfile.h"

namespace fw {

namespace {

ConversionResult LoadFailed(PictureError error) {
    ConversionResult result;
    result.stage = ConversionResult::Stage::LoadFailed;
    result.tooBig = IsTooBig(error);
    result.reason = Describe(error);
    return result;
}

ConversionResult Convert(const QString& input, const QString& output, int quality) {
    const FileIdentity identity = FileIdentity::Of(input);
    PictureError error = PictureError::None;
    std::unique_ptr<PictureSource> source = OpenPicture(input, error);
    if (!source) return LoadFailed(error == PictureError::None ? PictureError::ReadFailed : error);

    const JpegWriteResult written = WriteJpegFile(*source, output, quality, identity);
    // Pixels that could not be read mean the picture did not load, even though its header
    // did; nothing was written.
    if (written.pictureError != PictureError::None) return LoadFailed(written.pictureError);
    ConversionResult result;
    if (!written.ok()) {
        result.stage = ConversionResult::Stage::SaveFailed;
        result.saveStatus = written.status();
        result.reason = written.reason();
    }
    return result;
}

}  // namespace

ConversionResult ConvertPicture(const QString& input, const QString& output, int quality) {
    try {
        return Convert(input, output, quality);
    } catch (const std::bad_alloc&) {
        return LoadFailed(PictureError::OutOfMemory);
    }
}

}  // namespace fw
