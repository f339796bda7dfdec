#pragma once

#include <QString>

namespace fw {

class BandHelpers;

// What became of one conversion.
struct ConversionResult {
    enum class Stage { Converted, LoadFailed, SaveFailed };
    Stage stage = Stage::Converted;
    bool tooBig = false;  // the load failed for lack of memory
    int saveStatus = 0;   // the GDI+-style status of a failed save (0 otherwise)
    QString reason;       // why it failed, in plain words
};

// Loads `input` and writes it as a JPEG file at `output` with `quality` (0-100). The file
// appears complete or not at all; an existing file is replaced atomically; the input itself
// is never overwritten. Safe to call from any thread; shows nothing. `helpers`, when given,
// are threads that may encode bands of a big picture (see EncodeJpeg).
ConversionResult ConvertPicture(const QString& input, const QString& output, int quality,
                                BandHelpers* helpers = nullptr);

}  // namespace fw
