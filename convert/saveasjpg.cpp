/*
 * Writes the picture in a PictureHolder as a JPEG file and reports how it went. SaveHolderAsJpeg
 * gets a source from the holder, turns a failed source into a SaveFailure, then hands the source
 * to WriteJpegFile. SaveJPG wraps it and throws an AppError when the result is not ok.
 */
#include "convert/saveasjpg.h"

#include "convert/loadpics.h"
#include "platform/apperror.h"

namespace fw {

JpegWriteResult SaveHolderAsJpeg(PictureHolder& holder, const QString& path, int quality) {
    JpegWriteResult result;
    if (holder.isEmpty()) {
        result.failure = SaveFailure::BadParameter;
        result.detail = QStringLiteral("no picture in hand");
        return result;
    }
    PictureError error = PictureError::None;
    PictureSource* source = holder.sourceForSave(error);
    if (!source) {
        result.pictureError = error;
        result.failure =
            IsTooBig(error) ? SaveFailure::OutOfMemory : SaveFailure::PictureReadFailed;
        result.detail = Describe(error);
        return result;
    }
    result = WriteJpegFile(*source, path, quality, holder.fileIdentity());
    // The holder is told only when the writer actually read rows, so a write that fails first
    // leaves it as it was.
    if (result.rowsRead) holder.sourceRead();
    return result;
}

void SaveJPG(PictureHolder& picture, const QString& path, std::uint8_t quality) {
    const JpegWriteResult result = SaveHolderAsJpeg(picture, path, quality);
    if (result.ok()) return;
    throw AppError::saveFailed(result.status());
}

}  // namespace fw
