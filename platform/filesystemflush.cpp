/*
 * Keeps one written file per device, the one begun earliest, and at flush time calls syncfs
 * through each kept descriptor, collecting the folder and errno of every failure.
 */
#include "platform/filesystemflush.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fw {

void FileSystemFlush::note(std::shared_ptr<const WrittenFile> file, const QString& folder) {
    struct stat st {};
    if (!file || ::fstat(file->fd.get(), &st) != 0) return;
    const auto known = noted_.find(st.st_dev);
    if (known == noted_.end()) {
        noted_.emplace(st.st_dev, Noted{std::move(file), folder});
    } else if (file->begun < known->second.file->begun) {
        known->second = Noted{std::move(file), folder};
    }
}

std::vector<FileSystemFlush::Failure> FileSystemFlush::flush() {
    std::vector<Failure> failures;
    for (const auto& [device, noted] : noted_) {
        if (::syncfs(noted.file->fd.get()) != 0) failures.push_back({noted.folder, errno});
    }
    // Cleared even when some flushes failed, so the next flush covers only devices noted after
    // this one.
    noted_.clear();
    return failures;
}

}  // namespace fw
