#include "platform/fileplace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QDir>
#include <climits>
#include <cstdlib>

#include "platform/filenames.h"

namespace fw {

namespace {

// File systems that compare names exactly, unless a folder says otherwise through its casefold
// attribute. Those marked `perFolder` can fold folder by folder.
struct ExactFileSystem {
    unsigned long type;
    bool perFolder;
};
constexpr ExactFileSystem kExactFileSystems[] = {
    {EXT4_SUPER_MAGIC, true},  // ext2, ext3 and ext4 share it
    {F2FS_SUPER_MAGIC, true},
    {TMPFS_MAGIC, true},
    {0xca451a4eUL, true},  // bcachefs
    {BTRFS_SUPER_MAGIC, false},
    {XFS_SUPER_MAGIC, false},
    {0x2fc12fc1UL, false},  // zfs
    {0x52654973UL, false},  // reiserfs
    {0x3434UL, false},      // nilfs2
    {0x858458f6UL, false},  // ramfs
    {OVERLAYFS_SUPER_MAGIC, false},
    {0x24051905UL, false},  // ubifs
    {0x73717368UL, false},  // squashfs
    {0xE0F5E1E2UL, false},  // erofs
};

std::string Native(const QString& path) { return NativePath(path).toStdString(); }

}  // namespace

FolderNaming ExamineFolderNaming(const QString& folder) {
    FolderNaming naming;
    const std::string native = Native(folder);
    struct statfs fs {};
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        naming.examined = ::fstatfs(fd, &fs) == 0;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            naming.attributesRead = true;
            naming.casefoldAttribute = (flags & FS_CASEFOLD_FL) != 0;
        }
        ::close(fd);
    } else {
        // A folder we may not read: its file system can still be asked.
        naming.examined = ::statfs(native.c_str(), &fs) == 0;
    }
    if (naming.examined) naming.fileSystem = static_cast<unsigned long>(fs.f_type);
    return naming;
}

bool FoldsCase(const FolderNaming& naming) {
    if (!naming.examined) return true;
    for (const ExactFileSystem& exact : kExactFileSystems) {
        if (exact.type != naming.fileSystem) continue;
        if (naming.attributesRead) return naming.casefoldAttribute;
        return exact.perFolder;  // cannot tell: fold where folding is possible
    }
    return true;
}

QString FoldedName(const QString& name) {
    return name.normalized(QString::NormalizationForm_D).toCaseFolded();
}

FilePlaces::FilePlaces(Examiner examiner) : examiner_(std::move(examiner)) {}

bool FilePlaces::folds(dev_t device, ino_t inode, const QString& folder) {
    const auto key = std::make_pair(device, inode);
    const auto known = folds_.find(key);
    if (known != folds_.end()) return known->second;
    const bool fold = FoldsCase(examiner_(folder));
    folds_.emplace(key, fold);
    return fold;
}

QString FilePlaces::keyOf(const QString& path) {
    // Not cleaned: ".." must go where the file system goes, through symbolic links.
    QString absolute = AbsolutePath(path);
    std::string native = Native(absolute);

    // A symbolic link to an existing file stands for that file (the writer writes through
    // it); one that leads nowhere stays itself.
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(native.c_str(), nullptr)) {
            native = resolved;
            std::free(resolved);
            absolute = DecodeFileName(QByteArray::fromStdString(native));
        }
    }

    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const std::size_t slash = native.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);
    const std::string name = native.substr(slash + 1);
    const QString fallback = QStringLiteral("?") + QDir::cleanPath(absolute);
    if (slash == std::string::npos || name.empty() || name == "." || name == "..") {
        // Names a folder rather than a file in one: that folder's own identity.
        if (::stat(native.c_str(), &st) != 0) return fallback;
        return QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
    }
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fallback;

    QString fileName = DecodeFileName(QByteArray::fromStdString(name));
    if (folds(st.st_dev, st.st_ino, DecodeFileName(QByteArray::fromStdString(folder)))) {
        fileName = FoldedName(fileName);
    }
    return QStringLiteral("%1:%2/").arg(st.st_dev).arg(st.st_ino) + fileName;
}

}  // namespace fw
