#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "convert/picture.h"
#include "convert/savefailure.h"
#include "platform/atomicfile.h"

namespace fw {

class BandHelpers;

// What became of one conversion.
struct ConversionResult {
    enum class Stage {
        Converted,
        LoadFailed,
        SaveFailed,
        // Not converted: its result would replace a file of the same run (another entry's
        // input, or an earlier entry's result), or its input is such a result.
        Refused,
    };
    Stage stage = Stage::Converted;
    PictureError pictureError = PictureError::None;  // why the picture did not load
    SaveFailure saveFailure = SaveFailure::None;     // why its JPEG file could not be written
    // Why it failed, in plain words; "%1", "%2", ... stand for the files of `files`, so that
    // each shows its name in the form its reader needs (describe()).
    QString reason;
    QStringList files;
    // The JPEG file written, still open, so that the run flushes its file system through it.
    std::shared_ptr<const WrittenFile> written;

    // The reason with the files' names in place, each as `show` gives it (as it is without);
    // a plain one for its stage when there is none.
    QString describe(const std::function<QString(const QString&)>& show = {}) const;
};

// Loads `input` and writes it as a JPEG file at `output` with `quality` (0-100). The file
// appears complete or not at all; an existing file is replaced atomically; the input itself
// is never overwritten. Safe to call from any thread; shows nothing. `helpers`, when given,
// are threads that may encode bands of a big picture (see EncodeJpeg).
ConversionResult ConvertPicture(const QString& input, const QString& output, int quality,
                                BandHelpers* helpers = nullptr);

// The second half of ConvertPicture: writes a picture already opened (no row read yet) as a
// JPEG file at `output`. `input` is the picture's own file, which is never written over. Pixels
// that cannot be read while encoding make a LoadFailed result: the picture did not load, and
// nothing was written.
ConversionResult ConvertOpenedPicture(PictureSource& source, const FileIdentity& input,
                                      const QString& output, int quality,
                                      BandHelpers* helpers = nullptr);

}  // namespace fw
