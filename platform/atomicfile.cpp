#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/extendedattributes.h"
#include "platform/filelocation.h"
#include "platform/filenames.h"

namespace fw {

namespace {

// How many files this process has begun to write: WrittenFile::begun.
std::atomic<std::uint64_t> filesBegun{0};

// A fresh hidden name beside the target: "." + name + "." + random + ".tmp", short enough for
// every file system.
std::string HiddenTemporaryName(const std::string& name) {
    constexpr std::size_t kMaxName = 255;
    const QByteArray suffix =
        "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    std::string base = name.substr(0, kMaxName - 1 - static_cast<std::size_t>(suffix.size()));
    return "." + base + suffix.toStdString();
}

}  // namespace

FileIdentity FileIdentity::Of(const QString& path) {
    FileIdentity identity;
    struct stat st {};
    if (path.isEmpty() || ::stat(NativePath(path).constData(), &st) != 0) return identity;
    identity.known = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    return identity;
}

AtomicFile::AtomicFile(QString target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { discard(); }

AtomicFileError AtomicFile::FromOsError(int error) {
    switch (error) {
        case 0:
            return AtomicFileError::None;
        case ENOENT:
        case ENOTDIR:
            return AtomicFileError::FolderMissing;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return AtomicFileError::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return AtomicFileError::DiskFull;
        case ENOMEM:
            return AtomicFileError::OutOfMemory;
        case ENAMETOOLONG:
        case EISDIR:
        case EINVAL:
        case ELOOP:
            return AtomicFileError::InvalidName;
        default:
            return AtomicFileError::IoError;
    }
}

AtomicFile::Reason AtomicFile::Describe(const QString& target, AtomicFileError error, int osError,
                                        const std::string& detail) {
    const auto said = [&](const char* text) { return Reason{QString::fromUtf8(text), {target}}; };
    const QString because = QString::fromLocal8Bit(std::strerror(osError));
    if (osError == EROFS) return said("the output %1 cannot be written: its disk is read-only");
    switch (error) {
        case AtomicFileError::None:
            return {};
        case AtomicFileError::FolderMissing:
            return said("the output %1 cannot be made: its folder does not exist");
        case AtomicFileError::AccessDenied:
            if (osError == EPERM) {
                return said("the output %1 cannot be made: its folder may not be changed");
            }
            return said("the output %1 cannot be made: its folder may not be written to");
        case AtomicFileError::ReadOnlyFile:
            return said("the output %1 is a file that may not be written: not replaced");
        case AtomicFileError::DiskFull:
            if (osError == EDQUOT)
                return said("the output %1 cannot be written: the disk quota is used up");
            return said("the output %1 cannot be written: the disk is full");
        case AtomicFileError::InvalidName:
            switch (osError) {
                case EISDIR:
                    return said("the output %1 is a folder");
                case ENAMETOOLONG:
                    return said("the output %1 cannot be made: its name is too long");
                case ELOOP:
                    return said("the output %1 leads through too many symbolic links");
                default:
                    if (target.isEmpty()) return {QStringLiteral("no output file is named"), {}};
                    if (!detail.empty()) {
                        return {QStringLiteral("the output %1 is not a file but ") +
                                    QString::fromStdString(detail),
                                {target}};
                    }
                    return said("the output %1 names no file");
            }
        case AtomicFileError::OutOfMemory:
            return said("the output %1 cannot be written: out of memory");
        case AtomicFileError::SameFile:
            return said("the output %1 is the input itself");
        case AtomicFileError::DanglingLink:
            return said(
                "the output %1 is a symbolic link to a file that does not exist: not written "
                "through");
        case AtomicFileError::UnsafeLink:
            return {QStringLiteral("the output %1 is reached through the symbolic link %2, which "
                                   "another user put in a shared folder: not followed"),
                    {target, DecodeFileName(QByteArray::fromStdString(detail))}};
        case AtomicFileError::OtherHardLinks:
            return {QStringLiteral("the output %1 has ") +
                        (detail == "1" ? QStringLiteral("another hard link, which")
                                       : QString::fromStdString(detail) +
                                             QStringLiteral(" other hard links, which")) +
                        QStringLiteral(" would keep the old picture: not replaced"),
                    {target}};
        case AtomicFileError::OwnerNotKept:
            return {QStringLiteral("the output %1 belongs to another user or group (") +
                        QString::fromStdString(detail) +
                        QStringLiteral("), to whom the new file may not be given: not replaced"),
                    {target}};
        case AtomicFileError::AttributeNotKept:
            return {QStringLiteral("the output %1 has the attribute %2, which the new file may "
                                   "not be given: not replaced"),
                    {target, DecodeFileName(QByteArray::fromStdString(detail))}};
        case AtomicFileError::IoError:
            break;
    }
    if (osError == EFBIG) {
        return said("the output %1 cannot be written: it would be larger than the file size limit");
    }
    if (osError == EMFILE || osError == ENFILE) {
        return said("the output %1 cannot be made: too many files are open");
    }
    return {QStringLiteral("the output %1 cannot be written: ") + because, {target}};
}

bool AtomicFile::fail(AtomicFileError error, int osError) {
    error_ = error;
    osError_ = osError;
    discard();
    return false;
}

bool AtomicFile::open(const FileIdentity& keep, Temporary temporary) {
    discard();
    error_ = AtomicFileError::None;
    osError_ = 0;
    errorDetail_.clear();
    written_.reset();
    keep_ = keep;
    const std::string native = NativePath(target_).toStdString();
    if (native.empty()) return fail(AtomicFileError::InvalidName, EINVAL);

    FileLocation location = LocateFile(native);
    if (!location.refusedLink.empty()) {
        // The link's own path, for the reason: its folder as the system names it.
        char folder[PATH_MAX + 1] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(location.folder.get());
        const ssize_t size = ::readlink(self.c_str(), folder, PATH_MAX);
        errorDetail_ = (size > 0 ? std::string(folder, std::size_t(size)) : std::string(".")) +
                       "/" + location.refusedLink;
        return fail(AtomicFileError::UnsafeLink, EACCES);
    }
    if (location.error != 0) {
        if (location.throughLink && (location.error == ENOENT || location.error == ENOTDIR)) {
            return fail(AtomicFileError::DanglingLink, ENOENT);
        }
        return failOs(location.error);
    }
    if (location.name == "." || location.name == "..") {
        return fail(AtomicFileError::InvalidName, EISDIR);
    }
    name_ = std::move(location.name);
    dirFd_ = location.folder.release();

    if (!checkTarget(keep, location.throughLink)) return false;
    begun_ = ++filesBegun;
    if (temporary == Temporary::Unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        return createUnnamed();
    }
    return createNamed();
}

bool AtomicFile::checkTarget(const FileIdentity& keep, bool throughLink) {
    replacing_ = false;
    struct stat st {};
    if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return failOs(errno);
        // A new file, unless the name was reached through a link that leads nowhere.
        if (throughLink) return fail(AtomicFileError::DanglingLink, ENOENT);
        return true;
    }
    FileIdentity existing;
    existing.known = true;
    existing.device = st.st_dev;
    existing.inode = st.st_ino;
    if (existing == keep) return fail(AtomicFileError::SameFile, EEXIST);
    if (S_ISDIR(st.st_mode)) return fail(AtomicFileError::InvalidName, EISDIR);
    // Not a regular file (a link that appeared since the path was walked, a device, ...).
    if (!S_ISREG(st.st_mode)) {
        errorDetail_ = S_ISFIFO(st.st_mode)                         ? "a named pipe"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "a symbolic link";
        return fail(AtomicFileError::InvalidName, EINVAL);
    }
    // Replacing goes through the folder, which would let a rename replace a file that may not
    // be written. A file that nobody may write counts as read-only for everyone.
    if ((st.st_mode & 0222) == 0) return fail(AtomicFileError::ReadOnlyFile, EACCES);
    if (::faccessat(dirFd_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return fail(FromOsError(error) == AtomicFileError::AccessDenied
                        ? AtomicFileError::ReadOnlyFile
                        : FromOsError(error),
                    error);
    }
    // The other names of the file would keep the old contents, parted from this one.
    if (st.st_nlink > 1) {
        errorDetail_ = std::to_string(st.st_nlink - 1);
        return fail(AtomicFileError::OtherHardLinks, EMLINK);
    }
    replacing_ = true;
    targetMode_ = st.st_mode & 0777;
    targetOwner_ = st.st_uid;
    targetGroup_ = st.st_gid;
    return true;
}

bool AtomicFile::createUnnamed() {
    // A replacement starts readable by its owner only: until it has the target's properties
    // (takeTargetProperties) it must not be open to anyone the target is not open to.
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, replacing_ ? 0600 : 0666);
    if (fd_ < 0) {
        const int error = errno;
        // Kernels and file systems without O_TMPFILE say so in one of these ways.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return createNamed();
        return failOs(error);
    }
    return takeTargetProperties();
}

bool AtomicFile::createNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = HiddenTemporaryName(name_);
        fd_ = ::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                       replacing_ ? 0600 : 0666);
        if (fd_ >= 0) {
            tempName_ = name;
            return takeTargetProperties();
        }
        if (errno != EEXIST) return failOs(errno);
    }
    return fail(AtomicFileError::IoError, EEXIST);
}

bool AtomicFile::takeTargetProperties() {
    if (!replacing_) return true;
    // The owner first: giving a file away may clear its mode's special bits and needs nothing
    // that comes after. Only the super-user gives a file to another user; a user gives it to
    // one of their own groups.
    if (::fchown(fd_, targetOwner_, targetGroup_) != 0) {
        const int error = errno;
        errorDetail_ = std::to_string(targetOwner_) + ":" + std::to_string(targetGroup_);
        return fail(error == EPERM ? AtomicFileError::OwnerNotKept : FromOsError(error), error);
    }
    // The attributes as the target has them, the ACL among them: those the new file inherited
    // from its folder (a default ACL) go, the target's come over.
    const std::string target = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name_;
    std::string problem;
    const int error = CopyExtendedAttributes(target, fd_, problem);
    if (error != 0) {
        errorDetail_ = problem;
        const bool refused = error == EPERM || error == EACCES || error == EOPNOTSUPP;
        return fail(refused ? AtomicFileError::AttributeNotKept : FromOsError(error), error);
    }
    // The mode last, so that it is exactly the target's (an ACL sets the group bits too).
    if (::fchmod(fd_, targetMode_) != 0) return failOs(errno);
    return true;
}

bool AtomicFile::linkUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replacing_) {
        // No target yet: the complete file appears under its name in one step.
        if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) return failOs(errno);
    }
    // Linking cannot replace a file: give the complete file a hidden name, then rename it
    // over the target.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = HiddenTemporaryName(name_);
        if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return failOs(errno);
        }
        if (::renameat(dirFd_, name.c_str(), dirFd_, name_.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(dirFd_, name.c_str(), 0);
            return failOs(error);
        }
        return true;
    }
    return fail(AtomicFileError::IoError, EEXIST);
}

bool AtomicFile::commit() {
    if (fd_ < 0) {
        if (error_ == AtomicFileError::None) return fail(AtomicFileError::IoError, EBADF);
        return false;
    }
    // A file that replaces an earlier one is flushed to disk first, so that a power failure
    // cannot leave the earlier contents replaced by an empty file. A new file only has its
    // write-back started: a crash or a kill cannot show it partly written, nothing earlier can
    // be lost with it, and the flush at the end of the run (platform/filesystemflush.h) then
    // waits for little.
    if (replacing_) {
        if (::fdatasync(fd_) != 0) return failOs(errno);
    } else {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: failure changes nothing
    }

    // The target may have changed since open(): never put the file over the one to keep.
    struct stat st {};
    if (keep_.known && ::fstatat(dirFd_, name_.c_str(), &st, 0) == 0 && st.st_dev == keep_.device &&
        st.st_ino == keep_.inode) {
        return fail(AtomicFileError::SameFile, EEXIST);
    }

    if (tempName_.empty()) {
        if (!linkUnnamed()) return false;
    } else if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
        return failOs(errno);
    }
    tempName_.clear();
    written_ = std::make_shared<const WrittenFile>(WrittenFile{UniqueFd(fd_), begun_});
    fd_ = -1;
    ::close(dirFd_);
    dirFd_ = -1;
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
}

}  // namespace fw
