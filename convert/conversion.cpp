#include "convert/conversion.h"

#include <new>

#include "convert/jpegwriter.h"

namespace fw {

namespace {

ConversionResult LoadFailed(PictureError error) {
    ConversionResult result;
    result.stage = ConversionResult::Stage::LoadFailed;
    result.pictureError = error;
    result.reason = Describe(error);
    return result;
}

}  // namespace

ConversionResult ConvertOpenedPicture(PictureSource& source, const FileIdentity& input,
                                      const QString& output, int quality, BandHelpers* helpers) {
    const JpegWriteResult written =
        WriteJpegFile(source, output, quality, input, AtomicFile::Temporary::Unnamed, helpers);
    if (written.pictureError != PictureError::None) return LoadFailed(written.pictureError);
    ConversionResult result;
    if (!written.ok()) {
        result.stage = ConversionResult::Stage::SaveFailed;
        result.saveFailure = written.failure;
        result.reason = written.reason();
    }
    return result;
}

ConversionResult ConvertPicture(const QString& input, const QString& output, int quality,
                                BandHelpers* helpers) {
    try {
        const FileIdentity identity = FileIdentity::Of(input);
        PictureError error = PictureError::None;
        std::unique_ptr<PictureSource> source = OpenPicture(input, error);
        if (!source) {
            return LoadFailed(error == PictureError::None ? PictureError::ReadFailed : error);
        }
        return ConvertOpenedPicture(*source, identity, output, quality, helpers);
    } catch (const std::bad_alloc&) {
        return LoadFailed(PictureError::OutOfMemory);
    }
}

}  // namespace fw
