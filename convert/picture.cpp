#include "convert/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "convert/bmpreader.h"
#include "convert/qtpicturesource.h"
#include "platform/filenames.h"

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
    return QStringLiteral("unknown error");
}

namespace {

// Reads the first bytes of the file: whether it opens, and whether it says "BM".
PictureError Peek(const QString& path, bool& isBmp) {
    isBmp = false;
    if (path.isEmpty()) return PictureError::NotFound;
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return PictureErrorFromOpen(errno);
    PictureError result = PictureError::None;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result = PictureErrorFromOpen(errno);
    } else if (!S_ISREG(st.st_mode)) {
        result = PictureError::Unsupported;  // a folder, a device, a pipe: not a picture file
    } else {
        char head[2] = {};
        ssize_t got;
        do {
            got = ::pread(fd, head, sizeof head, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            result = PictureError::ReadFailed;
        } else {
            isBmp = IsBmpSignature(head, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::unique_ptr<PictureSource> OpenPicture(const QString& path, PictureError& error) {
    bool isBmp = false;
    error = Peek(path, isBmp);
    if (error != PictureError::None) return nullptr;
    if (isBmp) {
        std::unique_ptr<PictureSource> bmp = OpenBmp(path, error);
        if (bmp || error != PictureError::Unsupported) return bmp;
    }
    // Not a BMP, or a variant our reader leaves to others.
    PictureError qtError = PictureError::None;
    std::unique_ptr<PictureSource> picture = QtPictureSource::Open(
        path, qtError,
        isBmp ? QtPictureSource::ZeroAlpha::NoAlpha : QtPictureSource::ZeroAlpha::Transparent);
    if (picture) {
        error = PictureError::None;
        return picture;
    }
    // A BMP that neither reader takes stays "unsupported", unless it was too much for memory.
    const bool tooBig = qtError == PictureError::TooLarge || qtError == PictureError::OutOfMemory;
    error = isBmp && !tooBig ? PictureError::Unsupported : qtError;
    return nullptr;
}

}  // namespace fw
