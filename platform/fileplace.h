#pragma once

#include <sys/types.h>

#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <utility>

namespace fw {

// What tells whether a folder compares file names without regard to case.
struct FolderNaming {
    bool examined = false;           // the folder's file system could be asked at all
    unsigned long fileSystem = 0;    // its type (statfs f_type)
    bool attributesRead = false;     // the folder's attributes could be read (FS_IOC_GETFLAGS)
    bool casefoldAttribute = false;  // ... and it carries the casefold one (FS_CASEFOLD_FL)
};

// Asks the operating system about `folder`.
FolderNaming ExamineFolderNaming(const QString& folder);

// Whether names that differ only in case name one file in a folder with these facts. Folding
// where a folder does not fold only makes two jobs wait for each other; not folding where it
// does lets two jobs write one file at once. So a folder folds unless its file system is
// known to compare names exactly and, where the file system can fold folder by folder (ext4,
// f2fs, tmpfs, bcachefs), the folder's attributes say it does not. FAT, exFAT, NTFS, HFS, SMB,
// and file systems whose rules cannot be seen from here (NFS, FUSE, 9p, unknown ones) fold.
bool FoldsCase(const FolderNaming& naming);

// The name as a folding folder compares it: canonical decomposition, then Unicode case folding.
// Folds at least as much as any such file system does.
QString FoldedName(const QString& name);

// Keys that are equal for two paths exactly when they name the same file, whatever their
// spelling: ".." and "." (resolved by the file system, not by text, so that ".." after a
// symbolic link goes where the system goes), doubled separators, a relative path, symbolic
// links to the folder or to the file itself, and names that differ only in case in a folder
// that folds case. A file is named by its folder's identity (device and inode) and its name
// in it, so a file that is not there yet has a key too. A path whose folder does not exist
// keys by its cleaned absolute text. The answer per folder is kept, so one object serves a
// run.
class FilePlaces {
  public:
    using Examiner = std::function<FolderNaming(const QString& folder)>;
    explicit FilePlaces(Examiner examiner = ExamineFolderNaming);

    QString keyOf(const QString& path);

  private:
    bool folds(dev_t device, ino_t inode, const QString& folder);

    Examiner examiner_;
    std::map<std::pair<dev_t, ino_t>, bool> folds_;
};

}  // namespace fw
