/*
 * Names each PictureError in English and opens a picture file by choosing a reader. A file whose
 * first two bytes pass IsBmpSignature goes to the BMP reader, which reuses the input already
 * opened. Any other file, or a BMP that reader reports as Unsupported, is opened again by path
 * through QtPictureSource. The final error tells a BMP that neither reader takes apart from a
 * failure of memory or size.
 */
#include "convert/picture.h"

#include "convert/bmpinput.h"
#include "convert/bmpreader.h"
#include "convert/qtpicturesource.h"

namespace fw {

QString Describe(PictureError error) {
    switch (error) {
        case PictureError::None:
            return QStringLiteral("no error");
        case PictureError::NotFound:
            return QStringLiteral("the file does not exist");
        case PictureError::AccessDenied:
            return QStringLiteral("the file cannot be opened for reading");
        case PictureError::Unsupported:
            return QStringLiteral("not a picture format that can be read");
        case PictureError::Corrupt:
            return QStringLiteral("the picture file is damaged");
        case PictureError::Truncated:
            return QStringLiteral("the picture file ends before its pixels do");
        case PictureError::TooLarge:
            return QStringLiteral("the picture is too large");
        case PictureError::OutOfMemory:
            return QStringLiteral("out of memory");
        case PictureError::ReadFailed:
            return QStringLiteral("the file could not be read");
        case PictureError::TooManyOpenFiles:
            return QStringLiteral(
                "the file cannot be opened: too many files are open (see ulimit -n)");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("unknown error");
}

std::unique_ptr<PictureSource> OpenPicture(const QString& path, PictureError& error) {
    // The file is opened once; its first bytes say whether our BMP reader takes it.
    std::unique_ptr<BmpInput> file = OpenBmpFileInput(path, error);
    if (!file) return nullptr;
    char head[2] = {};
    const PictureError read = file->readAt(0, head, sizeof head);
    // Only ReadFailed ends the open here; any other result besides None simply means the file is
    // not taken as a BMP.
    if (read == PictureError::ReadFailed) {
        error = read;
        return nullptr;
    }
    const bool isBmp = read == PictureError::None && IsBmpSignature(head, sizeof head);
    if (isBmp) {
        std::unique_ptr<PictureSource> bmp = OpenBmp(std::move(file), error);
        // A BMP that opened, or that failed for any reason other than Unsupported, is final; only
        // Unsupported passes to Qt.
        if (bmp || error != PictureError::Unsupported) return bmp;
    }
    // The BMP input is closed before Qt opens the same path again.
    file.reset();
    // Not a BMP, or a variant our reader leaves to others.
    PictureError qtError = PictureError::None;
    std::unique_ptr<PictureSource> picture = QtPictureSource::Open(
        path, qtError,
        isBmp ? QtPictureSource::ZeroAlpha::NoAlpha : QtPictureSource::ZeroAlpha::Transparent);
    if (picture) {
        // Cleared because the BMP attempt may have left Unsupported in it.
        error = PictureError::None;
        return picture;
    }
    // A BMP that neither reader takes stays "unsupported", unless it was too much for memory.
    const bool tooBig = qtError == PictureError::TooLarge || qtError == PictureError::OutOfMemory;
    // For example, a BMP that Qt reports as Corrupt gives Unsupported, one it reports as
    // OutOfMemory gives OutOfMemory, and a file that is not a BMP gives Qt's error unchanged.
    error = isBmp && !tooBig ? PictureError::Unsupported : qtError;
    return nullptr;
}

}  // namespace fw
