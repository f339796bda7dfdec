#include "platform/writeprobe.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <vector>

namespace fw {

WriteProbe ProbeWrite(const QString& path, qint64 size) {
    // A file that is there but may not be changed: read-only for the user, immutable, or on a
    // read-only file system (the first of these does not stop the super-user, the others do).
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno != ENOENT) {
        const int error = errno;
        return {AtomicFile::FromOsError(error), error};
    }
    AtomicFile probe(path);
    if (!probe.open()) {
        switch (probe.error()) {
            // Properties that this writer keeps or refuses to drop, which do not stop a write.
            case AtomicFileError::OtherHardLinks:
            case AtomicFileError::OwnerNotKept:
            case AtomicFileError::AttributeNotKept:
                return {};
            default:
                return {probe.error(), probe.osError()};
        }
    }
    // A full disk shows when the blocks are asked for, not when the file is made.
    const std::vector<char> block(64 * 1024, '\0');
    for (qint64 left = std::max<qint64>(size, 1); left > 0;) {
        const auto chunk = static_cast<size_t>(std::min<qint64>(left, qint64(block.size())));
        const ssize_t written = ::write(probe.fd(), block.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            return {AtomicFile::FromOsError(error), error};
        }
        left -= written;
    }
    return {};
}

}  // namespace fw
