#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uniquefd.h"

namespace fw {

// Which file a path names on disk (device and inode), so that two spellings of one file, a
// symbolic link to it or a hard link to it compare equal.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;

    // The identity of the file the path leads to (symbolic links followed); unknown when it
    // cannot be examined.
    static FileIdentity Of(const QString& path);
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.known && b.known && a.device == b.device && a.inode == b.inode;
    }
};

// A file that AtomicFile put in place, still open, so that the flush at the end of a run can
// go through a descriptor of its file system that is known to work (platform/filesystemflush.h).
struct WrittenFile {
    UniqueFd fd;
    // When the file was begun, among the files this process writes: a flush through the first
    // one begun on a file system reports the write-back failures of every later one.
    std::uint64_t begun = 0;
};

// Why a file could not be put in place.
enum class AtomicFileError {
    None,
    FolderMissing,  // the target's folder does not exist (or a part of it is not a folder)
    AccessDenied,   // the folder may not be written
    ReadOnlyFile,   // the existing target may not be written
    DiskFull,       // no space or quota left
    InvalidName,    // the path names no file we can write (empty, a folder, a device, ...)
    OutOfMemory,
    SameFile,          // the target is the file that must be kept (the input)
    DanglingLink,      // the target is a symbolic link to nothing: it is not written through
    UnsafeLink,        // a symbolic link on the way that another user planted in a shared folder
    OtherHardLinks,    // the target has other names, which replacing it would part from it
    OwnerNotKept,      // the target's owner or group cannot be given to the new file
    AttributeNotKept,  // one of the target's extended attributes (or its ACL) cannot be kept
    IoError,           // any other failure of the operating system
};

// Writes a new file in place of `target` with no window in which a partial file can be seen:
// the data goes to a temporary file in the target's own folder, and only a complete file is
// renamed over the target. Until then the target keeps its previous contents; a
// failure, a crash or a kill leaves it untouched.
//
// Where the file system allows it, the temporary has no name at all (O_TMPFILE) and is linked
// into the folder when complete, so a kill leaves nothing behind, except in one case: a file
// that replaces another is linked under a hidden name first and then renamed over the target
// (no call links a file over an existing name), and a kill (or a crash) between those two
// steps leaves the complete file under its hidden name. Elsewhere (FUSE, some network file
// systems) the temporary is a hidden file beside the target from the start, removed on every
// failure path; a kill while it is written leaves it behind.
//
// A replaced file's owner, group, mode, extended attributes and ACL (an extended attribute,
// system.posix_acl_access) pass to the new file. The temporary starts open to its owner only
// and takes them before anything is written to it, so it is never open to more users than the
// result.
// A target whose properties cannot all be kept is left as it is and the write fails with the
// reason: one with other hard links (they would keep the old contents, parted from it), one
// whose owner or group the program may not give away (another user's file), one with an
// attribute the program may not set.
//
// The path is followed as platform/filelocation.h describes: a symbolic link that another user
// planted in a sticky, world-writable folder is not followed, and the write fails. A link that
// leads nowhere is refused, as `cp` refuses it: replacing it would leave the file it names
// missing, and creating that file would write somewhere the user never named.
class AtomicFile {
  public:
    enum class Temporary {
        Unnamed,  // O_TMPFILE when the folder's file system supports it, else Named
        Named,    // always a hidden named temporary
    };

    explicit AtomicFile(QString target);
    ~AtomicFile();  // discards a file that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the target and creates the temporary file. `keep` is a file that must never be
    // replaced (the input of a conversion). False on failure; error() says why.
    bool open(const FileIdentity& keep = {}, Temporary temporary = Temporary::Unnamed);
    // The temporary file, open for writing; -1 before open() or after commit().
    int fd() const { return fd_; }
    // Puts the temporary in place of the target, flushed to the disk first when it replaces a
    // file (a new file only has its write-back started). False on failure, with the target
    // unchanged.
    bool commit();
    // Drops the temporary; the target stays as it was.
    void discard();
    // After commit(): the file put in place, still open; null before.
    const std::shared_ptr<const WrittenFile>& written() const { return written_; }

    AtomicFileError error() const { return error_; }
    // The operating system's error number of the failure (0 when there was none).
    int osError() const { return osError_; }
    // True when the temporary is a named file (the fallback).
    bool namedTemporary() const { return !tempName_.empty(); }
    const QString& target() const { return target_; }

    // How an operating-system error number reads as a failure of this class.
    static AtomicFileError FromOsError(int error);

    // Why a write failed, in words a user can act on, naming the file: "%1" stands for the
    // target and "%2" for a second name where there is one (`files`), so that each is shown
    // as its reader needs (quoted on a terminal).
    struct Reason {
        QString text;
        QStringList files;
    };
    // The reason of the last failure.
    Reason reason() const { return Describe(target_, error_, osError_, errorDetail_); }
    // The reason of a failure to write `target` (a failed write() is FromOsError(its errno)).
    static Reason Describe(const QString& target, AtomicFileError error, int osError,
                           const std::string& detail = {});

  private:
    bool fail(AtomicFileError error, int osError);
    bool failOs(int osError) { return fail(FromOsError(osError), osError); }
    bool checkTarget(const FileIdentity& keep, bool throughLink);
    bool createUnnamed();
    bool createNamed();
    bool takeTargetProperties();
    bool linkUnnamed();

    QString target_;
    FileIdentity keep_;
    std::string name_;  // the target's name in its folder, as the operating system spells it
    int dirFd_ = -1;    // the target's folder (O_PATH)
    int fd_ = -1;
    bool replacing_ = false;  // the target exists: its properties below pass to the new file
    mode_t targetMode_ = 0;
    uid_t targetOwner_ = 0;
    gid_t targetGroup_ = 0;
    std::string tempName_;  // the named temporary, when there is one
    std::uint64_t begun_ = 0;
    std::shared_ptr<const WrittenFile> written_;
    AtomicFileError error_ = AtomicFileError::None;
    int osError_ = 0;
    std::string errorDetail_;  // what the failure concerns: a link, an attribute, an owner
};

}  // namespace fw
