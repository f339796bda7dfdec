#pragma once

#include <QString>
#include <memory>

#include "convert/picture.h"
#include "convert/savefailure.h"
#include "platform/atomicfile.h"

namespace fw {

class BandHelpers;

// What became of one JPEG write.
struct JpegWriteResult {
    SaveFailure failure = SaveFailure::None;
    // Why the picture's rows could not be read (failure is then PictureReadFailed, or
    // OutOfMemory when the picture ran out of memory); None otherwise.
    PictureError pictureError = PictureError::None;
    // True once rows have been asked of the picture: it cannot be read a second time.
    bool rowsRead = false;
    int osError = 0;  // the operating system's error number, when it refused
    QString detail;   // the JPEG library's or the operating system's own words, when known
    // When the output file itself failed (it could not be made, written or put in place):
    // why, naming it (WriteJpegFile only).
    AtomicFile::Reason fileReason;
    // The file written, still open, for the flush at the end of a run (WriteJpegFile only).
    std::shared_ptr<const WrittenFile> written;

    bool ok() const { return failure == SaveFailure::None; }
    // A short English reason, with the detail when there is one; the file's own reason (with
    // "%1" for the output, see AtomicFile::Reason) when the output failed.
    QString reason() const;
};

// The JFIF pixel density: unit 0 (only an aspect ratio), 1 (dots per inch) or 2 (dots per cm).
struct JfifDensity {
    int unit = 0;
    int x = 1;
    int y = 1;
    friend bool operator==(const JfifDensity&, const JfifDensity&) = default;
};

// The density that states a resolution in pixels per metre most exactly: dots per inch when
// the resolution is a whole number of them (as 72 or 300 dpi stored as 2835 or 11811), dots per
// centimetre otherwise. Unknown (either value 0 or less) gives unit 0 with 1:1.
JfifDensity DensityFromPixelsPerMetre(int xPixelsPerMetre, int yPixelsPerMetre);

// Quality 0 to 100 is used as it is; values outside are brought to the nearest end.
int ClampQuality(int quality);

// The number of rows handed to the encoder at a time; memory stays a few rows whatever the
// picture's size.
inline constexpr int kJpegRowsPerBlock = 16;

// Encodes every row of `source` (none read yet) as a baseline JPEG with 4:2:0 chroma
// subsampling at `quality`, the picture's resolution as the JFIF density and its ICC profile
// embedded, into the file open for writing as `fd`. Gives up with SaveFailure::Stopped between
// two blocks of rows once the process is asked to stop (platform/stopsignals.h). Safe to call
// from any thread.
//
// A big picture whose source reads rows at random (see EncodesInBands) is encoded in bands, with
// a restart marker after every row of 16-pixel blocks; `helpers`, when given, are threads that
// may encode some of its bands. The bytes written never depend on the helpers.
JpegWriteResult EncodeJpeg(PictureSource& source, int fd, int quality,
                           BandHelpers* helpers = nullptr);

// Writes `source` as a JPEG file at `path`: the file appears complete or not at all, an
// existing file is replaced atomically and stays as it was on any failure, and the file
// `keep` (the input) is never replaced. The output is checked before any row is read, so a
// failure to create it leaves the picture unread (rowsRead false). Once the process is asked to
// stop, the file being written is dropped and no new one is begun. Safe to call from any
// thread. `helpers` as for EncodeJpeg.
JpegWriteResult WriteJpegFile(PictureSource& source, const QString& path, int quality,
                              const FileIdentity& keep = {},
                              AtomicFile::Temporary temporary = AtomicFile::Temporary::Unnamed,
                              BandHelpers* helpers = nullptr);

}  // namespace fw
