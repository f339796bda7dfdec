#pragma once

#include <sys/types.h>

#include <QString>
#include <vector>

#include "platform/apperror.h"

namespace fw {

// One entry of a folder: a file or a subfolder. Entries of other kinds (devices, pipes,
// sockets, dangling links) are left out of a listing. Names are decoded by DecodeFileName
// (platform/filenames.h): a name that is not UTF-8 is listed too, and leads back to its entry.
struct DirectoryEntry {
    enum class Kind : char { File, Folder };

    QString name;
    Kind kind;
    // The attribute value (platform/fileattributes.h). The read-only bit is read for hidden
    // files only, where it decides the exact-value rule of the imports; it stays clear for
    // the other entries, so that a listing costs no call per entry.
    int attributes;
};

// Which folder was read, whatever the path that led there.
struct FolderIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderIdentity&) const = default;
};

struct DirectoryListing {
    FolderIdentity identity{};
    // Sorted by name without regard to case, names equal that way by their exact text.
    std::vector<DirectoryEntry> entries;
};

// Reads the folder once. Throws AppError: 70 (permission denied), 76 (path not found,
// also for a path that is not a folder), or another number for other failures.
DirectoryListing ReadDirectory(const QString& folder);

// The listing order: without regard to case, then by exact text.
bool ListingOrderLess(const QString& a, const QString& b);

}  // namespace fw
