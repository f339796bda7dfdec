/*
 * Turns one picture file into a JPEG file and reports the outcome as a ConversionResult.
 * ConvertPicture opens the input and hands it to ConvertOpenedPicture, which writes it and sorts
 * failures into load or save stages. describe() later renders the stored reason with the result's
 * file names in place.
 */
#include "convert/conversion.h"

#include <new>

#include "convert/jpegwriter.h"

namespace fw {

namespace {

// The reason text is the error's own description, with no file placeholders.
ConversionResult LoadFailed(PictureError error) {
    ConversionResult result;
    result.stage = ConversionResult::Stage::LoadFailed;
    result.pictureError = error;
    result.reason = Describe(error);
    return result;
}

}  // namespace

QString ConversionResult::describe(const std::function<QString(const QString&)>& show) const {
    // Without a reason, only LoadFailed and SaveFailed get a stock text; a Converted result
    // describes as empty.
    if (reason.isEmpty()) {
        switch (stage) {
            case Stage::LoadFailed:
                return QStringLiteral("cannot be read as a picture");
            case Stage::SaveFailed:
                return Describe(saveFailure);
            case Stage::Converted:
            case Stage::Refused:  // always has its reason
                return {};
        }
    }
    QString text;
    for (qsizetype i = 0; i < reason.size(); ++i) {
        // One pass, so that a "%2" in a name is never taken for a place of its own.
        const qsizetype number = i + 1 < reason.size() ? reason[i + 1].digitValue() : -1;
        // Only a single digit after '%' counts: with two files, "%12" gives the first file
        // followed by "2", and a '%' with no matching digit is kept as it is.
        if (reason[i] == u'%' && number >= 1 && number <= files.size()) {
            const QString& file = files[number - 1];
            text += show ? show(file) : file;
            ++i;
        } else {
            text += reason[i];
        }
    }
    return text;
}

ConversionResult ConvertOpenedPicture(PictureSource& source, const FileIdentity& input,
                                      const QString& output, int quality, BandHelpers* helpers) {
    const JpegWriteResult written =
        WriteJpegFile(source, output, quality, input, AtomicFile::Temporary::Unnamed, helpers);
    // An error reading pixels during the write counts as LoadFailed, not SaveFailed.
    if (written.pictureError != PictureError::None) return LoadFailed(written.pictureError);
    ConversionResult result;
    result.written = written.written;
    if (!written.ok()) {
        result.stage = ConversionResult::Stage::SaveFailed;
        result.saveFailure = written.failure;
        result.reason = written.reason();
        result.files = written.fileReason.files;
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
            // A null source with no error set is reported as ReadFailed.
            return LoadFailed(error == PictureError::None ? PictureError::ReadFailed : error);
        }
        return ConvertOpenedPicture(*source, identity, output, quality, helpers);
    } catch (const std::bad_alloc&) {
        return LoadFailed(PictureError::OutOfMemory);
    }
}

}  // namespace fw
