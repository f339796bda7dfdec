#include "platform/filesystemflush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/filenames.h"

namespace fw {

FileSystemFlush::~FileSystemFlush() {
    for (const auto& [device, noted] : noted_) {
        if (noted.fd >= 0) ::close(noted.fd);
    }
}

void FileSystemFlush::note(const QString& path) {
    QByteArray native = NativePath(path);
    // A file written through a symbolic link lands where the link leads.
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(native.constData(), nullptr)) {
            native = resolved;
            std::free(resolved);
        }
    }
    while (native.size() > 1 && native.endsWith('/')) native.chop(1);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : native.left(slash);
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (noted_.count(st.st_dev) > 0) return;
    // A folder that may be written but not read cannot carry syncfs (it needs a real open
    // file); the whole system is synced for it.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    noted_.emplace(st.st_dev, Noted{DecodeFileName(folder), fd});
}

std::vector<FileSystemFlush::Failure> FileSystemFlush::flush() {
    std::vector<Failure> failures;
    bool syncedAll = false;
    for (const auto& [device, noted] : noted_) {
        if (noted.fd < 0) {
            if (!syncedAll) ::sync();
            syncedAll = true;
            continue;
        }
        if (::syncfs(noted.fd) != 0) failures.push_back({noted.folder, errno});
        ::close(noted.fd);
    }
    noted_.clear();
    return failures;
}

}  // namespace fw
