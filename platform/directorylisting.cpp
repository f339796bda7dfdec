#include "platform/directorylisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fileattributes.h"
#include "platform/filenames.h"

namespace fw {

namespace {

// Closes the directory stream (and its descriptor) however the reading ends.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

}  // namespace

bool ListingOrderLess(const QString& a, const QString& b) {
    // Most names are plain ASCII: compare those characters directly, and hand the rest of
    // the names to the full comparison at the first character beyond ASCII.
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    for (; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80) break;
        const char16_t fx = (x >= u'A' && x <= u'Z') ? x + 32 : x;
        const char16_t fy = (y >= u'A' && y <= u'Z') ? y + 32 : y;
        if (fx != fy) return fx < fy;
    }
    if (i == common) {
        if (a.size() != b.size()) return a.size() < b.size();
    } else {
        const int folded =
            QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
        if (folded != 0) return folded < 0;
    }
    return a < b;
}

DirectoryListing ReadDirectory(const QString& folder) {
    const QByteArray path = NativePath(folder);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ErrorFromErrno(errno);
    DirectoryListing listing;
    struct stat self {};
    if (fstat(fd, &self) != 0) {
        const int error = errno;
        close(fd);
        throw ErrorFromErrno(error);
    }
    listing.identity = {self.st_dev, self.st_ino};
    // A folder that may be read but not searched shows its names, but none of its files opens.
    const bool filesOpen = faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    DirCloser closer{fdopendir(fd)};
    if (!closer.dir) {
        const int error = errno;
        close(fd);
        throw ErrorFromErrno(error);
    }

    listing.entries.reserve(32);
    for (;;) {
        errno = 0;
        const dirent* d = readdir(closer.dir);
        if (!d) {
            if (errno != 0) throw ErrorFromErrno(errno);
            break;
        }
        const char* raw = d->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) continue;

        // The kind comes from the entry itself; only links and file systems that do not
        // report kinds need a look at the file.
        struct stat own {};
        struct stat target {};
        bool haveOwn = false;
        bool link = false;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, raw, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
            haveOwn = true;
            type = S_ISLNK(own.st_mode)   ? DT_LNK
                   : S_ISDIR(own.st_mode) ? DT_DIR
                   : S_ISREG(own.st_mode) ? DT_REG
                                          : DT_UNKNOWN;
        }
        if (type == DT_LNK) {
            link = true;
            if (fstatat(fd, raw, &target, 0) != 0) continue;  // dangling
            type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        if (type == DT_REG && !filesOpen) continue;

        // A name that is not valid UTF-8 keeps its stray bytes as stand-ins, so that the
        // path built from it leads back to this entry.
        QString name = DecodeFileName(raw);

        const bool folder = type == DT_DIR;
        int value = folder ? attribute::kDirectory : attribute::kArchive;
        if (link) value |= attribute::kReparsePoint;
        if (IsHiddenName(name)) {
            value |= attribute::kHidden;
            if (!folder && !link) {
                if (!haveOwn && fstatat(fd, raw, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (IsReadOnlyMode(own)) value |= attribute::kReadOnly;
            }
        }
        listing.entries.push_back(
            {std::move(name), folder ? DirectoryEntry::Kind::Folder : DirectoryEntry::Kind::File,
             value});
    }

    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) {
                  return ListingOrderLess(a.name, b.name);
              });
    return listing;
}

}  // namespace fw
